/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "module.h"

/* What the registrar did, for vozid5-check to read: the module it loaded
   or tried to (null until a locale needed it), and why that failed (null
   when it did not). */
__attribute__((visibility("default"))) const char *vozid5_registrar_module;
__attribute__((visibility("default"))) const char *vozid5_registrar_failure;
static char failure[512];

static pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;
static const char *module_path;
static int module_tried, failure_is_mapping, failure_told;
static XLCdLoadProc module_entry;
static XLCd readers_lcd;
static int readers_lcd_tried;

/* The module's file, chosen when it is first needed. */
static void choose_module(void)
{
    module_path = secure_getenv("VOZID5_MODULE");
    if (module_path == NULL || *module_path == '\0')
        module_path = VOZID5_MODULE_INSTALL_PATH;
}

/* The message of dlerror, in the C locale: the client has set its locale
   by now, and the line is the same in every locale, as the other messages
   of the project. */
static void keep_mapping_failure(void)
{
    locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    locale_t before = c != (locale_t)0 ? uselocale(c) : (locale_t)0;
    snprintf(failure, sizeof failure, "%s", dlerror());
    if (c != (locale_t)0) {
        uselocale(before);
        freelocale(c);
    }
    vozid5_registrar_failure = failure;
    failure_is_mapping = 1;
}

/* Under module_lock.  Tells nothing: whether a failure is worth a line
   depends on who needed the module. */
static int map_module(void)
{
    if (!module_tried) {
        module_tried = 1;
        choose_module();
        vozid5_registrar_module = module_path;
        void *module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
        if (module == NULL) {
            keep_mapping_failure();
        } else if ((module_entry = (XLCdLoadProc)dlsym(module, "_VavIzu5Ravize")) == NULL) {
            snprintf(failure, sizeof failure, "%s has no entry point _VavIzu5Ravize", module_path);
            vozid5_registrar_failure = failure;
        }
    }
    return module_entry != NULL;
}

XLCd module_locale(const char *name)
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

void lock_module(void) { pthread_mutex_lock(&module_lock); }
void unlock_module(void) { pthread_mutex_unlock(&module_lock); }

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
