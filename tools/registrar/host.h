/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 as the registrar finds it in the program: the procedures it
   calls, looked up once, never linked (a program without libX11 must not
   get it by preloading the registrar), and libX11's own locale data built
   again by its own loaders. */
#ifndef VOZID5_REGISTRAR_HOST_H
#define VOZID5_REGISTRAR_HOST_H

#include "xlc_host.h"

typedef XlcConv (*open_converter_proc)(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type);
typedef int (*convert_proc)(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                            XPointer *args, int num_args);
typedef void (*converter_proc)(XlcConv conv);
typedef void (*destroy_lc_proc)(XLCd lcd);
typedef void (*init_loader_proc)(void);
typedef Bool (*add_loader_proc)(XLCdLoadProc proc, int position);
typedef XLCd (*create_lc_proc)(const char *name, XLCdMethods methods);

/* The position of the head of libX11's loader list. */
enum { xlc_head = 0 };

/* libX11's locale framework as this program has it.  `found` is 0 in a
   program without libX11.  `loader_count` is 0 when this libX11 does not
   export its loaders (one built with loadable locale modules): the
   registrar's loader cannot hand other locales to libX11's own then. */
struct host {
    int found;
    /* Set when this libX11 lays its locale records out otherwise than
       they are declared: the registrar then reads none of them. */
    int records_differ;
    init_loader_proc init_loader;
    add_loader_proc add_loader;
    create_lc_proc create_lc;
    XLCdMethods *generic_methods;
    destroy_lc_proc destroy_lc;
    /* libX11's own loaders, in the order of its default list. */
    XLCdLoadProc loaders[3];
    int loader_count;
    int c_loader;  /* the one for the C locale; the others make generic locale data */
    /* The calls on converters; open_converter is libX11's own, past the
       registrar's, which stands in for it. */
    open_converter_proc open_converter;
    convert_proc convert;
    converter_proc reset;
    converter_proc close;
};
extern struct host host;

/* Looks libX11's procedures up through LIBX11, a handle for dlsym: the
   program's own order (RTLD_DEFAULT) for a libX11 linked with it, or
   libX11's handle for one loaded later, perhaps RTLD_LOCAL; those the
   registrar stands in front of through OWN, libX11's handle always. */
void find_host(void *libx11, void *own);

/* Whether LCD's code set is exactly Big5, the locales the module serves. */
int is_big5_locale(XLCd lcd);

/* libX11's own locale data for NAME, built again by its own loaders in
   their order; null when none serves the name.  *generic tells whether a
   loader of generic locale data (UTF-8 or generic, not the C locale's)
   made it. */
XLCd host_locale(const char *name, int *generic);

#endif
