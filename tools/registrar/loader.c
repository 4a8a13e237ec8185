/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registrar: preloaded into an X client whose libX11 cannot load
   locale modules itself (Debian's, and most distributions'), it puts its
   loader at the head of libX11's loader list before the client opens its
   first locale, or, in a program that loads libX11 later, before that
   libX11 opens its first locale.

   For a locale whose code set is exactly Big5 the loader returns the
   module's locale data; the module is mapped then, the first time a Big5
   locale is opened, not before.  Every other locale, Big5-HKSCS among
   them, gets libX11's own locale data, built by libX11's own loaders in
   their own order; the readers of Compound Text (readers.c) stand around
   libX11's own converters of such a locale, so that such a client also
   reads the Chinese that the module and other peers write in forms its
   own locale cannot read.  A libX11 that does not export its loaders gets
   the module for Big5 and the readers.  In a program without libX11 the
   registrar does nothing: what LD_PRELOAD names is only the preload
   (preload.c), which maps the rest, this part for libX11, at libX11's
   first call of a procedure it stands in front of (parts.h).

   The part's rooms, each importing only those below it: host.c (libX11
   as the program has it), conversions.c (the system's conversions, opened under
   one lock), module.c (the module's mapping), readers.c (the
   readers, reached through libX11's _XlcOpenConverter, which the registrar
   stands in for), titles.c (the titles of the programs the module serves,
   through libX11's XChangeProperty and XDeleteProperty, which it stands in
   for as well), fork.c (the locks held across fork), this file, the
   loader and its registration, late.c (libX11 however it came into the
   program, found at the first call the preload hands on, and the table
   of those calls) and
   servers.c (input-method servers, which write Compound Text as stock
   libX11 does: its XSetSelectionOwner, which the registrar stands in
   for). */
#include <stddef.h>
#include <string.h>
#include <strings.h>

#include "fork.h"
#include "host.h"
#include "loader.h"
#include "module.h"
#include "records.h"
#include "titles.h"

/* The module's locale data for NAME, if its code set is exactly Big5:
   the module serves every code set whose name begins with "big5", and
   Big5-HKSCS is libX11's own. */
static XLCd module_served(const char *name)
{
    XLCd lcd = module_locale(name);
    if (lcd != NULL && !is_big5_locale(lcd)) {
        host.destroy_lc(lcd);
        lcd = NULL;
    }
    if (lcd != NULL)
        follow_titles();
    return lcd;
}

/* Whether NAME's code set, between its dot and any modifier, is named
   Big5 in any case ("zh_TW.BIG5", "zh_TW.Big5@euro"): what a Big5 program
   most often names its locale.  Only a guess of which way to read the
   locale first; the locale data decides. */
static int named_big5(const char *name)
{
    const char *dot = strchr(name, '.');
    if (dot == NULL)
        return 0;
    const char *end = strchr(dot, '@');
    const size_t n = end != NULL ? (size_t)(end - dot - 1) : strlen(dot + 1);
    return n == 4 && strncasecmp(dot + 1, "big5", 4) == 0;
}

/* The loader at the head of libX11's list.  libX11's own loaders each read
   the locale's description (XLC_LOCALE) again, three times for a Big5
   locale: a locale named Big5 goes to the module first, which reads it
   once.  For any other, libX11's own loaders run as they would without
   the registrar; a Big5 locale named otherwise ("zh_TW", an alias) gets
   the module's locale data instead of theirs, made while theirs is still
   held, so that libX11 reads the description from what it has kept of it
   rather than from the file again.  Without the module, it keeps theirs. */
static XLCd load_locale(const char *name)
{
    if (named_big5(name)) {
        XLCd lcd = module_served(name);
        if (lcd != NULL)
            return lcd;
    }
    if (host.loader_count == 0) {
        /* Without libX11's loaders: the code set is looked at before the
           module is called, so that the module is mapped only for the
           locales it serves. */
        XLCd probe = host.create_lc(name, *host.generic_methods);
        if (probe == NULL)
            return NULL;
        XLCd lcd = is_big5_locale(probe) ? module_served(name) : NULL;
        host.destroy_lc(probe);
        return lcd;
    }
    int generic = 0;
    XLCd lcd = host_locale(name, &generic);
    if (lcd == NULL)
        return NULL;
    (void)generic;
    if (is_big5_locale(lcd)) {
        XLCd module_lcd = module_served(name);
        if (module_lcd != NULL) {
            host.destroy_lc(lcd);
            return module_lcd;
        }
    }
    return lcd;
}

void register_loader(void *libx11, void *own)
{
    find_host(libx11, own);
    if (!host.found)
        return;  /* no libX11 there */
    if (!host_records_fit()) {
        host.records_differ = 1;
        return;  /* another libX11's records: it has said so */
    }
    choose_titles();
    hold_locks_across_fork();
    /* libX11 fills its default loader list only while the list is empty, so
       it is filled first and the registrar's loader put at its head. */
    host.init_loader();
    host.add_loader(load_locale, xlc_head);
}
