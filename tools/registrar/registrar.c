/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registrar: preloaded into an X client whose libX11 cannot load
   locale modules itself (Debian's, and most distributions'), it maps the
   module and puts its entry point at the head of libX11's loader list,
   before the client opens its first locale.

   It serves only locales whose code set is exactly Big5; every other
   locale, Big5-HKSCS among them, keeps libX11's own loaders.  In a program
   without libX11 it does nothing.  The module is the installed one, or the
   one VOZID5_MODULE names (not for set-user-ID programs). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "xlc_host.h"

typedef void (*init_loader_proc)(void);
typedef Bool (*add_loader_proc)(XLCdLoadProc proc, int position);
typedef XLCd (*create_lc_proc)(const char *name, XLCdMethods methods);
typedef void (*destroy_lc_proc)(XLCd lcd);

enum { xlc_head = 0 };

/* What the registrar did, for vozid5-check to read: the module it loaded
   or tried to, and why that failed (null when it did not). */
__attribute__((visibility("default"))) const char *vozid5_registrar_module;
__attribute__((visibility("default"))) const char *vozid5_registrar_failure;
static char failure[512];

static XLCdLoadProc module_entry;
static create_lc_proc create_lc;
static destroy_lc_proc destroy_lc;
static XLCdMethods *generic_methods;

/* The locale's code set is looked at before the module is called, so that
   the module opens its conversions only for the locales it serves. */
static XLCd load_big5_only(const char *name)
{
    XLCd probe = create_lc(name, *generic_methods);
    if (probe == NULL)
        return NULL;
    const char *codeset = probe->core->pub.codeset;
    const int big5 = codeset != NULL && strcasecmp(codeset, "big5") == 0;
    destroy_lc(probe);
    return big5 ? module_entry(name) : NULL;
}

__attribute__((constructor)) static void register_module(void)
{
    init_loader_proc init_loader = (init_loader_proc)dlsym(RTLD_DEFAULT, "_XlcInitLoader");
    add_loader_proc add_loader = (add_loader_proc)dlsym(RTLD_DEFAULT, "_XlcAddLoader");
    create_lc = (create_lc_proc)dlsym(RTLD_DEFAULT, "_XlcCreateLC");
    destroy_lc = (destroy_lc_proc)dlsym(RTLD_DEFAULT, "_XlcDestroyLC");
    generic_methods = (XLCdMethods *)dlsym(RTLD_DEFAULT, "_XlcGenericMethods");
    if (init_loader == NULL || add_loader == NULL || create_lc == NULL || destroy_lc == NULL ||
        generic_methods == NULL)
        return;  /* no libX11 in this program */

    const char *path = secure_getenv("VOZID5_MODULE");
    if (path == NULL || *path == '\0')
        path = VOZID5_MODULE_INSTALL_PATH;
    vozid5_registrar_module = path;
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        snprintf(failure, sizeof failure, "%s", dlerror());
        vozid5_registrar_failure = failure;
        fprintf(stderr, "vozid5: cannot load the Big5 locale module: %s\n", failure);
        return;
    }
    module_entry = (XLCdLoadProc)dlsym(module, "_VavIzu5Ravize");
    if (module_entry == NULL) {
        snprintf(failure, sizeof failure, "%s has no entry point _VavIzu5Ravize", path);
        vozid5_registrar_failure = failure;
        fprintf(stderr, "vozid5: %s\n", failure);
        return;
    }
    /* libX11 fills its default loader list only while the list is empty, so
       it is filled first and the module put at its head. */
    init_loader();
    add_loader(load_big5_only, xlc_head);
}
