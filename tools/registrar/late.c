/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 however it comes into the program.  A program linked with it has
   it when the registrar is mapped, and the loader is registered then,
   before the program runs.  Python's GTK and Tk bindings, and toolkits
   loaded as plugins, load libX11 with dlopen once the program runs, often
   RTLD_LOCAL.

   libX11 opens every locale through _XOpenLC, which it calls through its
   own procedure linkage table.  A preloaded object comes before every
   other in the lookup of that call, whatever the scope libX11 was loaded
   in, so the registrar's _XOpenLC below is called instead: the first
   time, it registers the loader in that libX11, before its first locale
   is opened; every time, it hands the call on to libX11's own, found
   through libX11's handle.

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
#include "xlc_client.h"

typedef XLCd (*open_lc_proc)(char *name);

static pthread_once_t libx11_once = PTHREAD_ONCE_INIT;
static void *libx11;
static open_lc_proc libx11_open_lc;
static int linked;  /* libX11 was there when the registrar was mapped */

static void find_libx11(void)
{
    /* Only a libX11 that is there; the reference taken keeps it mapped as
       long as the process runs, since it holds the loader. */
    libx11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (libx11 == NULL)
        return;
    libx11_open_lc = (open_lc_proc)dlsym(libx11, "_XOpenLC");
    /* A libX11 linked with the program is looked up in the program's own
       order, in which its calls are bound (a library preloaded in front of
       libX11 included); one that came later, through its handle only. */
    register_loader(linked ? RTLD_DEFAULT : libx11);
}

void *libx11_handle(void)
{
    pthread_once(&libx11_once, find_libx11);
    return libx11;
}

/* Only when libX11 is there: in a program without it yet, the first look
   is left to libX11's own first call. */
__attribute__((constructor)) static void find_libx11_at_start(void)
{
    void *there = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (there == NULL)
        return;
    dlclose(there);
    linked = 1;
    libx11_handle();
}

__attribute__((visibility("default"))) XLCd _XOpenLC(char *name)
{
    return libx11_handle() != NULL && libx11_open_lc != NULL ? libx11_open_lc(name) : NULL;
}
