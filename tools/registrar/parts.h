/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registrar's two files.  The preload (preload.c, vozid5-registrar.so)
   is what LD_PRELOAD names in every program of a session, most of which
   never use X: it defines only what must stand in front of libX11's own,
   and maps the rest, its part for libX11 (vozid5-registrar-libx11.so,
   beside it), the first time libX11 calls one of those.  That part holds
   everything else and hands the preload its procedures through one table,
   the one symbol of it the preload looks up.

   Xlib's types are spelled out (a Display is a struct _XDisplay; an Atom,
   a Window and a Time are unsigned long), since Xlib's headers and the
   module's declarations of libX11's locale records cannot meet in one
   file. */
#ifndef VOZID5_REGISTRAR_PARTS_H
#define VOZID5_REGISTRAR_PARTS_H

#include "xlc_host.h"

struct _XDisplay;

/* The part for libX11's file, found beside the preload, and its table. */
#define VOZID5_REGISTRAR_LIBX11_PART "vozid5-registrar-libx11.so"
#define VOZID5_REGISTRAR_PARTS_SYMBOL "vozid5_registrar_parts"

/* What the registrar stands in front of, as libX11 declares it. */
typedef XLCd (*open_lc_proc)(char *name);
typedef int (*change_property_proc)(struct _XDisplay *display, unsigned long w, unsigned long property,
                                    unsigned long type, int format, int mode, const unsigned char *data, int n);
typedef int (*delete_property_proc)(struct _XDisplay *display, unsigned long w, unsigned long property);
typedef int (*set_selection_owner_proc)(struct _XDisplay *display, unsigned long selection, unsigned long owner,
                                        unsigned long time);
typedef int (*destroy_window_proc)(struct _XDisplay *display, unsigned long w);

/* The part's procedures for them, in its table. */
struct registrar_parts {
    open_lc_proc open_lc;
    XlcOpenConverterProc open_converter;
    change_property_proc change_property;
    delete_property_proc delete_property;
    set_selection_owner_proc set_selection_owner;
    destroy_window_proc destroy_window;
};

#endif
