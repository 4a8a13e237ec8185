/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A libX11 that comes after the registrar: Python's GTK and Tk bindings,
   and toolkits loaded as plugins, load libX11 with dlopen once the
   program runs, often RTLD_LOCAL, so the registrar found no libX11 when
   it was mapped.

   libX11 opens every locale through _XOpenLC, which it calls through its
   own procedure linkage table.  A preloaded object comes before every
   other in the lookup of that call, whatever the scope libX11 was loaded
   in, so the registrar's _XOpenLC below is called instead: the first
   time, it looks libX11 up and, if the registrar has not registered yet,
   registers the loader in it, before that libX11's first locale is
   opened; every time, it hands the call on to libX11's own.

   Watching dlopen instead would make the registrar the caller of every
   dlopen in the program: the C library looks a bare file name up in the
   caller's RUNPATH, and a plugin that a library finds through its own
   RUNPATH would no longer be found. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>

#include "host.h"
#include "late.h"
#include "loader.h"
#include "xlc_client.h"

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
    /* Looked up through the handle: libX11's own, not this one. */
    libx11_open_lc = (open_lc_proc)dlsym(libx11, "_XOpenLC");
    if (!host.found)
        register_loader(libx11);
}

void *libx11_handle(void)
{
    pthread_once(&libx11_once, find_libx11);
    return libx11;
}

__attribute__((visibility("default"))) XLCd _XOpenLC(char *name)
{
    return libx11_handle() != NULL && libx11_open_lc != NULL ? libx11_open_lc(name) : NULL;
}
