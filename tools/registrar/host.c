/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <strings.h>

#include "host.h"

struct host host;

void find_host(void *libx11, void *own)
{
    host.init_loader = (init_loader_proc)dlsym(libx11, "_XlcInitLoader");
    host.add_loader = (add_loader_proc)dlsym(libx11, "_XlcAddLoader");
    host.create_lc = (create_lc_proc)dlsym(libx11, "_XlcCreateLC");
    host.destroy_lc = (destroy_lc_proc)dlsym(libx11, "_XlcDestroyLC");
    host.generic_methods = (XLCdMethods *)dlsym(libx11, "_XlcGenericMethods");
    host.found = host.init_loader && host.add_loader && host.create_lc && host.destroy_lc && host.generic_methods;
    if (!host.found)
        return;

    /* libX11's default list, in its order: UTF-8 locales, the C locale,
       then every other locale. */
    static const char *const loader_names[] = {"_XlcUtf8Loader", "_XlcDefaultLoader", "_XlcGenericLoader"};
    int loaders = 0;
    for (int i = 0; i < 3; i++)
        loaders += (host.loaders[i] = (XLCdLoadProc)dlsym(libx11, loader_names[i])) != NULL;
    /* libX11's own, not the registrar's, which stands in for it wherever
       libX11 was loaded: through libX11's handle. */
    host.open_converter = (open_converter_proc)dlsym(own, "_XlcOpenConverter");
    host.convert = (convert_proc)dlsym(libx11, "_XlcConvert");
    host.reset = (converter_proc)dlsym(libx11, "_XlcResetConverter");
    host.close = (converter_proc)dlsym(libx11, "_XlcCloseConverter");
    if (loaders == 3) {
        host.loader_count = 3;
        host.c_loader = 1;
    }
}

int is_big5_locale(XLCd lcd)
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
