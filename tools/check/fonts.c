/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#define _GNU_SOURCE
#include "fonts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* Whether a font's own name (its FONT property) ends in an ISO 10646
   charset registry and encoding. */
static int is_iso10646(const char *xlfd)
{
    int dashes = 0;
    const char *p = xlfd + strlen(xlfd);
    while (p > xlfd && dashes < 2)
        if (*--p == '-')
            dashes++;
    return dashes == 2 && strncasecmp(p, "-iso10646", 9) == 0;
}

int iso10646_big5_font(char *alias, size_t alias_size, char *font, size_t font_size)
{
    font[0] = alias[0] = '\0';
    const char *display = getenv("DISPLAY");
    if (display == NULL || display[0] == '\0')
        return -1;
    Display *d = XOpenDisplay(NULL);
    if (d == NULL)
        return -1;
    enum { most = 500 };
    int count = 0, info_count = 0;
    /* Names as the font path gives them, and, in the same order, the fonts
       they stand for, with their properties. */
    char **names = XListFonts(d, "*-big5-0", most, &count);
    XFontStruct *info = NULL;
    char **resolved = XListFontsWithInfo(d, "*-big5-0", most, &info_count, &info);
    for (int i = 0; i < info_count && font[0] == '\0'; i++)
        for (int k = 0; k < info[i].n_properties; k++) {
            if (info[i].properties[k].name != XA_FONT)
                continue;
            char *own = XGetAtomName(d, info[i].properties[k].card32);
            if (own != NULL && is_iso10646(own)) {
                snprintf(font, font_size, "%s", own);
                snprintf(alias, alias_size, "%s", i < count ? names[i] : "*-big5-0");
            }
            XFree(own);
        }
    if (resolved != NULL)
        XFreeFontInfo(resolved, info, info_count);
    if (names != NULL)
        XFreeFontNames(names);
    XCloseDisplay(d);
    return count;
}
