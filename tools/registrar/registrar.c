/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registrar: preloaded into an X client whose libX11 cannot load
   locale modules itself (Debian's, and most distributions'), it puts its
   loader at the head of libX11's loader list before the client opens its
   first locale.

   For a locale whose code set is exactly Big5 the loader returns the
   module's locale data; the module is mapped then, the first time a Big5
   locale is opened, not before.  Every other locale, Big5-HKSCS among
   them, gets libX11's own locale data, built by libX11's own loaders in
   their own order, with one change: the readers of Compound Text
   (readers.c) stand in front of libX11's, so that such a client also
   reads the Chinese that the module and other peers write in forms its
   own locale cannot read.  A libX11 that does not export its loaders gets
   the module for Big5 and nothing else.  In a program without libX11 the
   registrar does nothing.  The module is the installed one, or the one
   VOZID5_MODULE names (not for set-user-ID programs). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "registrar.h"

typedef void (*init_loader_proc)(void);
typedef Bool (*add_loader_proc)(XLCdLoadProc proc, int position);
typedef XLCd (*create_lc_proc)(const char *name, XLCdMethods methods);

enum { xlc_head = 0 };

/* What the registrar did, for vozid5-check to read: the module it loaded
   or tried to (null until a locale needed it), and why that failed (null
   when it did not). */
__attribute__((visibility("default"))) const char *vozid5_registrar_module;
__attribute__((visibility("default"))) const char *vozid5_registrar_failure;
static char failure[512];

struct host host;
static create_lc_proc create_lc;
static XLCdMethods *generic_methods;

/* The module, mapped at most once, when a locale first needs it. */
static pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;
static const char *module_path;
static int module_tried, failure_is_mapping, failure_told;
static XLCdLoadProc module_entry;
static XLCd readers_lcd;
static int readers_lcd_tried;

/* Under module_lock.  Tells nothing: whether a failure is worth a line
   depends on who needed the module. */
static int map_module(void)
{
    if (!module_tried) {
        module_tried = 1;
        vozid5_registrar_module = module_path;
        void *module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
        if (module == NULL) {
            /* The client has set its locale by now; the line is the same
               in every locale, as the other messages of the project. */
            locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
            locale_t before = c != (locale_t)0 ? uselocale(c) : (locale_t)0;
            snprintf(failure, sizeof failure, "%s", dlerror());
            if (c != (locale_t)0) {
                uselocale(before);
                freelocale(c);
            }
            vozid5_registrar_failure = failure;
            failure_is_mapping = 1;
        } else if ((module_entry = (XLCdLoadProc)dlsym(module, "_VavIzu5Ravize")) == NULL) {
            snprintf(failure, sizeof failure, "%s has no entry point _VavIzu5Ravize", module_path);
            vozid5_registrar_failure = failure;
        }
    }
    return module_entry != NULL;
}

/* The module's locale data for a Big5 locale; without the module, one line
   on standard error the first time, and null so that libX11 goes on with
   its own loaders. */
static XLCd big5_from_module(const char *name)
{
    pthread_mutex_lock(&module_lock);
    const int mapped = map_module();
    if (!mapped && !failure_told) {
        failure_told = 1;
        fprintf(stderr, "vozid5: %s%s\n", failure_is_mapping ? "cannot load the Big5 locale module: " : "",
                failure);
    }
    pthread_mutex_unlock(&module_lock);
    return mapped ? module_entry(name) : NULL;
}

XLCd module_readers_locale(void)
{
    pthread_mutex_lock(&module_lock);
    if (!readers_lcd_tried) {
        readers_lcd_tried = 1;
        if (map_module())
            readers_lcd = module_entry("zh_TW.BIG5");
    }
    XLCd lcd = readers_lcd;
    pthread_mutex_unlock(&module_lock);
    return lcd;
}

static int is_big5(XLCd lcd)
{
    const char *codeset = lcd->core->pub.codeset;
    return codeset != NULL && strcasecmp(codeset, "big5") == 0;
}

XLCd host_locale(const char *name, int *generic)
{
    for (int i = 0; i < host.loader_count; i++) {
        XLCd lcd = host.loaders[i](name);
        if (lcd != NULL) {
            *generic = i != host.c_loader;
            return lcd;
        }
    }
    return NULL;
}

/* The loader at the head of libX11's list. */
static XLCd load_locale(const char *name)
{
    if (host.loader_count == 0) {
        /* Without libX11's loaders: the code set is looked at before the
           module is called, so that the module opens its conversions only
           for the locales it serves. */
        XLCd probe = create_lc(name, *generic_methods);
        if (probe == NULL)
            return NULL;
        const int big5 = is_big5(probe);
        host.destroy_lc(probe);
        return big5 ? big5_from_module(name) : NULL;
    }
    int generic = 0;
    XLCd lcd = host_locale(name, &generic);
    if (lcd == NULL)
        return NULL;
    if (is_big5(lcd)) {
        host.destroy_lc(lcd);
        return big5_from_module(name);
    }
    if (generic)
        add_readers(lcd);
    return lcd;
}

__attribute__((constructor)) static void register_loader(void)
{
    init_loader_proc init_loader = (init_loader_proc)dlsym(RTLD_DEFAULT, "_XlcInitLoader");
    add_loader_proc add_loader = (add_loader_proc)dlsym(RTLD_DEFAULT, "_XlcAddLoader");
    create_lc = (create_lc_proc)dlsym(RTLD_DEFAULT, "_XlcCreateLC");
    host.destroy_lc = (destroy_lc_proc)dlsym(RTLD_DEFAULT, "_XlcDestroyLC");
    generic_methods = (XLCdMethods *)dlsym(RTLD_DEFAULT, "_XlcGenericMethods");
    if (init_loader == NULL || add_loader == NULL || create_lc == NULL || host.destroy_lc == NULL ||
        generic_methods == NULL)
        return;  /* no libX11 in this program */

    module_path = secure_getenv("VOZID5_MODULE");
    if (module_path == NULL || *module_path == '\0')
        module_path = VOZID5_MODULE_INSTALL_PATH;

    /* libX11's default list, in its order: UTF-8 locales, the C locale,
       then every other locale. */
    static const char *const loader_names[] = {"_XlcUtf8Loader", "_XlcDefaultLoader", "_XlcGenericLoader"};
    int found = 0;
    for (int i = 0; i < 3; i++)
        found += (host.loaders[i] = (XLCdLoadProc)dlsym(RTLD_DEFAULT, loader_names[i])) != NULL;
    host.set_converter = (set_converter_proc)dlsym(RTLD_DEFAULT, "_XlcSetConverter");
    host.open_converter = (open_converter_proc)dlsym(RTLD_DEFAULT, "_XlcOpenConverter");
    host.convert = (convert_proc)dlsym(RTLD_DEFAULT, "_XlcConvert");
    host.reset = (converter_proc)dlsym(RTLD_DEFAULT, "_XlcResetConverter");
    host.close = (converter_proc)dlsym(RTLD_DEFAULT, "_XlcCloseConverter");
    if (found == 3 && host.set_converter && host.open_converter && host.convert && host.reset && host.close) {
        host.loader_count = 3;
        host.c_loader = 1;
    }

    /* libX11 fills its default loader list only while the list is empty, so
       it is filled first and the registrar's loader put at its head. */
    init_loader();
    add_loader(load_locale, xlc_head);
}
