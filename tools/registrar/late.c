/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 however it comes into the program.

   A program linked with libX11 has it from the start; Python's GTK and Tk
   bindings, and toolkits loaded as plugins, load it with dlopen once the
   program runs, often RTLD_LOCAL.  Either way libX11 opens every locale
   through _XOpenLC, which it calls through its own procedure linkage
   table, where the preloaded one comes first: this part is mapped at the
   first call the preload hands on, and each procedure of the table looks
   libX11 up, and registers the loader in it, before anything else, so
   that the loader is at the head of libX11's list before its first
   locale is opened.

   Watching dlopen instead would make the registrar the caller of every
   dlopen in the program: the C library looks a bare file name up in the
   caller's RUNPATH, and a plugin that a library finds through its own
   RUNPATH would no longer be found. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>

#include "late.h"
#include "loader.h"

typedef XLCd (*open_lc_proc)(char *name);

static pthread_once_t libx11_once = PTHREAD_ONCE_INIT;
static void *libx11;
static open_lc_proc libx11_open_lc;

static void find_libx11(void)
{
    /* Only a libX11 that is there; the reference taken keeps it mapped as
       long as the process runs, since it holds the loader. */
    libx11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (libx11 == NULL)
        return;
    libx11_open_lc = (open_lc_proc)dlsym(libx11, "_XOpenLC");
    /* A libX11 in the program's own order (linked with it) is looked up in
       that order, in which its calls are bound (a library preloaded in
       front of libX11 included); one outside it, through its handle
       only. */
    const int in_order = dlsym(RTLD_DEFAULT, "_XlcInitLoader") != NULL;
    register_loader(in_order ? RTLD_DEFAULT : libx11, libx11);
}

void *libx11_handle(void)
{
    pthread_once(&libx11_once, find_libx11);
    return libx11;
}

/* libX11's own _XOpenLC, after registering the loader in that libX11. */
XLCd open_libx11_locale(char *name)
{
    return libx11_handle() != NULL && libx11_open_lc != NULL ? libx11_open_lc(name) : NULL;
}
