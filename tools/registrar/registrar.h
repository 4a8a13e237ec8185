/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* What the registrar's two parts share: the loader and the module's
   mapping (registrar.c), and the readers of Compound Text it puts into
   every other locale (readers.c).  libX11 is reached only through the
   procedures looked up here, never linked: a program without libX11 must
   not get it by preloading the registrar. */
#ifndef VOZID5_REGISTRAR_H
#define VOZID5_REGISTRAR_H

#include "xlc_host.h"

typedef Bool (*set_converter_proc)(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type,
                                   XlcOpenConverterProc opener);
typedef XlcConv (*open_converter_proc)(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type);
typedef int (*convert_proc)(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                            XPointer *args, int num_args);
typedef void (*converter_proc)(XlcConv conv);
typedef void (*destroy_lc_proc)(XLCd lcd);

/* libX11's own loaders, in the order of its default list, and the calls
   the readers make on converters.  `loader_count` is 0 when this libX11
   does not export its loaders (one built with loadable locale modules):
   the readers are then not available. */
struct host {
    XLCdLoadProc loaders[3];
    int loader_count;
    int c_loader;  /* the one for the C locale; the others make generic locale data */
    destroy_lc_proc destroy_lc;
    set_converter_proc set_converter;
    open_converter_proc open_converter;
    convert_proc convert;
    converter_proc reset;
    converter_proc close;
};
extern struct host host;

/* libX11's own locale data for NAME, built again by its own loaders in
   their order; null when none serves the name.  *generic tells whether a
   loader of generic locale data (UTF-8 or generic, not the C locale's)
   made it. */
XLCd host_locale(const char *name, int *generic);

/* The module's Big5 locale data, for its Compound Text decoders, obtained
   once through its entry point; null when the module cannot be mapped
   (quietly: only a Big5 locale says so). */
XLCd module_readers_locale(void);

/* Puts the registrar's readers of Compound Text in front of libX11's own
   on LCD, locale data that libX11's loaders made for a locale other than
   Big5. */
void add_readers(XLCd lcd);

#endif
