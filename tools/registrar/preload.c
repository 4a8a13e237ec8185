/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registrar as LD_PRELOAD names it, in every program of a session:
   the procedures of libX11's that the registrar stands in front of, and
   nothing else.  A program that never calls them (every program without
   libX11, and many with it) maps this file and runs none of it: it has no
   constructor, links no library and names one procedure of the C
   library's, dlsym.

   libX11 calls each of them through its own procedure linkage table,
   where a preloaded definition comes first, in whatever scope libX11 was
   loaded: _XOpenLC, through which it opens every locale, the first of
   them before anything else of the registrar's is needed.  The first
   call of any maps the registrar's part for libX11 (parts.h), which
   registers the loader in that libX11 before it opens its first locale,
   and hands every call on to it.  Where that part cannot be mapped, it
   says so once on standard error, and the calls go to libX11's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <stddef.h>

#include "parts.h"

/* The one procedure of the C library the preload names, and so the one
   the dynamic loader binds when it maps it (at once where the preload is
   linked to have everything bound at once, as Debian's package links it):
   dlsym.  It looks the others up when they are needed. */
typedef void *(*dlopen_proc)(const char *file, int mode);
typedef int (*dlclose_proc)(void *handle);
typedef char *(*dlerror_proc)(void);
typedef int (*dprintf_proc)(int fd, const char *format, ...);
typedef int (*dladdr_proc)(const void *address, Dl_info *info);
typedef char *(*strrchr_proc)(const char *s, int c);
typedef int (*snprintf_proc)(char *s, size_t n, const char *format, ...);
typedef locale_t (*newlocale_proc)(int mask, const char *name, locale_t base);
typedef locale_t (*uselocale_proc)(locale_t locale);
typedef void (*freelocale_proc)(locale_t locale);

static void *c_library(const char *name) { return dlsym(RTLD_DEFAULT, name); }

static const struct registrar_parts *parts;
static int told;

/* Maps the part from beside this file: through dlopen's $ORIGIN, this
   file's directory; where a sanitizer's runtime stands in front of dlopen,
   $ORIGIN is the runtime's, and the part is named by the directory of
   this file's name as the dynamic loader keeps it (what LD_PRELOAD named,
   $LIB expanded).  Bound as the part is linked (lazily, but for a part
   linked to have everything bound at once, as Debian's package links it),
   and in the program's scope, so that the module and vozid5-check find
   what it says and does.  The one function with a buffer, which snprintf
   fills within its size (a name cut short is a file dlopen cannot open,
   and says so): it carries no stack canary, whose procedure every program
   would bind when it maps the preload. */
#ifdef __has_attribute
#if __has_attribute(no_stack_protector)
__attribute__((no_stack_protector))
#endif
#endif
static void *map_part(dlopen_proc open)
{
    void *part = open("$ORIGIN/" VOZID5_REGISTRAR_LIBX11_PART, RTLD_LAZY | RTLD_GLOBAL);
    if (part != NULL)
        return part;
    const dladdr_proc where = (dladdr_proc)c_library("dladdr");
    const strrchr_proc last = (strrchr_proc)c_library("strrchr");
    const snprintf_proc print = (snprintf_proc)c_library("snprintf");
    char file[4096] = VOZID5_REGISTRAR_LIBX11_PART;
    Dl_info self;
    const char *slash = where != NULL && where((const void *)map_part, &self) != 0 && self.dli_fname != NULL &&
                                last != NULL
                            ? last(self.dli_fname, '/')
                            : NULL;
    if (slash != NULL && print != NULL)
        print(file, sizeof file, "%.*s/%s", (int)(slash - self.dli_fname), self.dli_fname, VOZID5_REGISTRAR_LIBX11_PART);
    return open(file, RTLD_LAZY | RTLD_GLOBAL);
}

/* libX11's own definition of NAME: the next in the program's order, or,
   in a libX11 loaded outside that order (dlopen with RTLD_LOCAL), the one
   in libX11 itself. */
static void *libx11_own(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    const dlopen_proc open = p == NULL ? (dlopen_proc)c_library("dlopen") : NULL;
    void *libx11 = open != NULL ? open("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD) : NULL;
    if (libx11 != NULL) {
        p = dlsym(libx11, name);
        ((dlclose_proc)c_library("dlclose"))(libx11);
    }
    return p;
}

/* The part for libX11, mapped at the first call.  Threads that meet here
   together each map it (the dynamic loader maps it once) and find the
   same table.  Where it cannot be mapped, that is said once, in the C
   locale, as the project's other lines are (the program has set its own
   by now): the procedures that says it with are looked up first, and the
   part asked for again, since a dlsym that finds what it looks for clears
   dlopen's message. */
static const struct registrar_parts *libx11_part(void)
{
    const struct registrar_parts *p = __atomic_load_n(&parts, __ATOMIC_ACQUIRE);
    if (p != NULL || __atomic_load_n(&told, __ATOMIC_RELAXED))
        return p;
    const dlopen_proc open = (dlopen_proc)c_library("dlopen");
    void *part = open != NULL ? map_part(open) : NULL;
    if (part == NULL && open != NULL) {
        const dlerror_proc error = (dlerror_proc)c_library("dlerror");
        const newlocale_proc new_locale = (newlocale_proc)c_library("newlocale");
        const uselocale_proc use_locale = (uselocale_proc)c_library("uselocale");
        const freelocale_proc free_locale = (freelocale_proc)c_library("freelocale");
        const dprintf_proc print = (dprintf_proc)c_library("dprintf");
        if (error == NULL || new_locale == NULL || use_locale == NULL || free_locale == NULL || print == NULL)
            return NULL;
        const locale_t c = new_locale(LC_ALL_MASK, "C", (locale_t)0);
        const locale_t before = c != (locale_t)0 ? use_locale(c) : (locale_t)0;
        part = map_part(open);
        if (part == NULL && __atomic_exchange_n(&told, 1, __ATOMIC_RELAXED) == 0) {
            const char *why = error();
            print(2, "vozid5: cannot load the registrar's part for libX11: %s\n", why != NULL ? why : "");
        }
        if (c != (locale_t)0) {
            use_locale(before);
            free_locale(c);
        }
    }
    p = part != NULL ? (const struct registrar_parts *)dlsym(part, VOZID5_REGISTRAR_PARTS_SYMBOL) : NULL;
    if (p != NULL) {
        __atomic_store_n(&parts, p, __ATOMIC_RELEASE);
    } else if (part != NULL && __atomic_exchange_n(&told, 1, __ATOMIC_RELAXED) == 0) {
        const dprintf_proc print = (dprintf_proc)c_library("dprintf");
        if (print != NULL)
            print(2, "vozid5: cannot load the registrar's part for libX11: it has no " VOZID5_REGISTRAR_PARTS_SYMBOL
                     "\n");
    }
    return p;
}

__attribute__((visibility("default"))) XLCd _XOpenLC(char *name)
{
    const struct registrar_parts *p = libx11_part();
    if (p != NULL)
        return p->open_lc(name);
    const open_lc_proc own = (open_lc_proc)libx11_own("_XOpenLC");
    return own != NULL ? own(name) : NULL;
}

__attribute__((visibility("default"))) XlcConv _XlcOpenConverter(XLCd from_lcd, const char *from_type,
                                                                 XLCd to_lcd, const char *to_type)
{
    const struct registrar_parts *p = libx11_part();
    if (p != NULL)
        return p->open_converter(from_lcd, from_type, to_lcd, to_type);
    const XlcOpenConverterProc own = (XlcOpenConverterProc)libx11_own("_XlcOpenConverter");
    return own != NULL ? own(from_lcd, from_type, to_lcd, to_type) : NULL;
}

__attribute__((visibility("default"))) int XChangeProperty(struct _XDisplay *display, unsigned long w,
                                                           unsigned long property, unsigned long type, int format,
                                                           int mode, const unsigned char *data, int n)
{
    const struct registrar_parts *p = libx11_part();
    if (p != NULL)
        return p->change_property(display, w, property, type, format, mode, data, n);
    const change_property_proc own = (change_property_proc)libx11_own("XChangeProperty");
    return own != NULL ? own(display, w, property, type, format, mode, data, n) : 0;
}

__attribute__((visibility("default"))) int XDeleteProperty(struct _XDisplay *display, unsigned long w,
                                                           unsigned long property)
{
    const struct registrar_parts *p = libx11_part();
    if (p != NULL)
        return p->delete_property(display, w, property);
    const delete_property_proc own = (delete_property_proc)libx11_own("XDeleteProperty");
    return own != NULL ? own(display, w, property) : 0;
}

__attribute__((visibility("default"))) int XSetSelectionOwner(struct _XDisplay *display, unsigned long selection,
                                                              unsigned long owner, unsigned long time)
{
    const struct registrar_parts *p = libx11_part();
    if (p != NULL)
        return p->set_selection_owner(display, selection, owner, time);
    const set_selection_owner_proc own = (set_selection_owner_proc)libx11_own("XSetSelectionOwner");
    return own != NULL ? own(display, selection, owner, time) : 0;
}

/* A window the program destroys leaves the titles' table.  Before the
   part is mapped no title has gone through it, so nothing is mapped for
   this call alone. */
__attribute__((visibility("default"))) int XDestroyWindow(struct _XDisplay *display, unsigned long w)
{
    const struct registrar_parts *p = __atomic_load_n(&parts, __ATOMIC_ACQUIRE);
    if (p != NULL)
        return p->destroy_window(display, w);
    const destroy_window_proc own = (destroy_window_proc)libx11_own("XDestroyWindow");
    return own != NULL ? own(display, w) : 0;
}
