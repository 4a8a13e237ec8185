/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The fonts of the X display that Big5 text is drawn with.  Apart from
   the checks of the locale framework: Xlib's own header and the module's
   declarations of libX11's records cannot meet in one file. */
#ifndef VOZID5_CHECK_FONTS_H
#define VOZID5_CHECK_FONTS_H

#include <stddef.h>

/* The fonts of $DISPLAY named *-big5-0, asked of the X server: how many,
   or -1 when there is no display to ask.  When one of them is an ISO
   10646 font under a big5-0 name (xfonts-wqy has such aliases: a font set
   that picks one draws each Big5 code as the Unicode character of the
   same number, Hangul for most Chinese), its big5-0 name goes to `alias`
   and its own name to `font`; `font` is empty otherwise. */
int iso10646_big5_font(char *alias, size_t alias_size, char *font, size_t font_size);

#endif
