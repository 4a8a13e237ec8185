/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A libX11 of another build, as an upgrade brings one: preloaded, its
   _XlcCreateLC is the first the registrar finds, in an object whose build
   ID is not the one the registrar was built against.  With
   VOZID5_TEST_RECORDS=same it hands out libX11's own locale data; with
   =shifted, to every caller outside libX11 (the registrar's probe,
   vozid5-check), the locale data laid out as by a libX11 whose core
   record has one more field before the public part.  libX11's own calls,
   and everything else, are left to libX11. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "xlc_host.h"

typedef XLCd (*create_proc)(const char *name, XLCdMethods methods);
typedef void (*destroy_proc)(XLCd lcd);

struct shifted {
    XLCdRec record;
    struct {
        XLCdCorePart core;
        void *added;
        XLCdPublicPart pub;
        XLCdGenericPart gen;
    } core;
    XLCd own;  /* libX11's, destroyed with it */
    struct shifted *next;
};
static struct shifted *handed_out;

static int called_from_libx11(const void *caller)
{
    Dl_info where;
    return dladdr(caller, &where) != 0 && where.dli_fname != NULL && strstr(where.dli_fname, "libX11") != NULL;
}

XLCd _XlcCreateLC(const char *name, XLCdMethods methods)
{
    const create_proc create = (create_proc)dlsym(RTLD_NEXT, "_XlcCreateLC");
    XLCd lcd = create(name, methods);
    const char *mode = getenv("VOZID5_TEST_RECORDS");
    if (lcd == NULL || mode == NULL || strcmp(mode, "shifted") != 0 || called_from_libx11(__builtin_return_address(0)))
        return lcd;
    struct shifted *s = calloc(1, sizeof *s);
    if (s == NULL)
        return lcd;
    s->record = *lcd;
    s->record.core = (XLCdGenericCore *)(void *)&s->core;
    s->core.core = lcd->core->core;
    s->core.pub = lcd->core->pub;
    s->core.gen = lcd->core->gen;
    s->own = lcd;
    s->next = handed_out;
    handed_out = s;
    return &s->record;
}

void _XlcDestroyLC(XLCd lcd)
{
    const destroy_proc destroy = (destroy_proc)dlsym(RTLD_NEXT, "_XlcDestroyLC");
    for (struct shifted **p = &handed_out; *p != NULL; p = &(*p)->next) {
        if (lcd == &(*p)->record) {
            struct shifted *s = *p;
            *p = s->next;
            destroy(s->own);
            free(s);
            return;
        }
    }
    destroy(lcd);
}
