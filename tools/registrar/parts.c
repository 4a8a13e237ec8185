/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The table through which the preload hands libX11's calls to this part
   (parts.h).  Each looks libX11 up, and registers the loader in it, before
   anything else: whichever call comes first, the loader is at the head of
   libX11's list before libX11 opens a locale. */
#include <stddef.h>

#include "late.h"
#include "parts.h"

/* The registrar's own, in readers.c, titles.c and servers.c, under
   libX11's names, which only this part sees. */
XlcConv _XlcOpenConverter(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type);
int XChangeProperty(struct _XDisplay *display, unsigned long w, unsigned long property, unsigned long type,
                    int format, int mode, const unsigned char *data, int n);
int XDeleteProperty(struct _XDisplay *display, unsigned long w, unsigned long property);
int XSetSelectionOwner(struct _XDisplay *display, unsigned long selection, unsigned long owner, unsigned long time);
int XDestroyWindow(struct _XDisplay *display, unsigned long w);

static XlcConv open_converter(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type)
{
    libx11_handle();
    return _XlcOpenConverter(from_lcd, from_type, to_lcd, to_type);
}

static int change_property(struct _XDisplay *display, unsigned long w, unsigned long property, unsigned long type,
                           int format, int mode, const unsigned char *data, int n)
{
    libx11_handle();
    return XChangeProperty(display, w, property, type, format, mode, data, n);
}

static int delete_property(struct _XDisplay *display, unsigned long w, unsigned long property)
{
    libx11_handle();
    return XDeleteProperty(display, w, property);
}

static int set_selection_owner(struct _XDisplay *display, unsigned long selection, unsigned long owner,
                               unsigned long time)
{
    libx11_handle();
    return XSetSelectionOwner(display, selection, owner, time);
}

static int destroy_window(struct _XDisplay *display, unsigned long w)
{
    libx11_handle();
    return XDestroyWindow(display, w);
}

__attribute__((visibility("default"))) const struct registrar_parts vozid5_registrar_parts = {
    .open_lc = open_libx11_locale,
    .open_converter = open_converter,
    .change_property = change_property,
    .delete_property = delete_property,
    .set_selection_owner = set_selection_owner,
    .destroy_window = destroy_window,
};
