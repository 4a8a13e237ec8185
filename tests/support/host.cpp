// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "host.h"

#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

namespace vozid5::test {
namespace {

constexpr int xlc_head = 0;

void *module_handle()
{
    static void *handle = [] {
        void *h = dlopen(VOZID5_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
        if (h == nullptr) {
            fprintf(stderr, "cannot map the module: %s\n", dlerror());
            abort();
        }
        return h;
    }();
    return handle;
}

void register_module()
{
    static bool registered = [] {
        // The framework fills its default loader list only while the list
        // is empty, so it is filled first and the module put at its head.
        _XlcInitLoader();
        _XlcAddLoader(module_entry(), xlc_head);
        return true;
    }();
    (void)registered;
}

}  // namespace

XLCdLoadProc module_entry()
{
    void *entry = dlsym(module_handle(), "_VavIzu5Ravize");
    if (entry == nullptr) {
        fprintf(stderr, "the module has no entry point\n");
        abort();
    }
    return reinterpret_cast<XLCdLoadProc>(entry);
}

bool in_module(const void *address)
{
    Dl_info here{}, module{};
    void *entry = dlsym(module_handle(), "_VavIzu5Ravize");
    return dladdr(address, &here) != 0 && dladdr(entry, &module) != 0 &&
           here.dli_fbase == module.dli_fbase;
}

XLCd big5_lcd()
{
    register_module();
    if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr) {
        fprintf(stderr, "the glibc zh_TW.BIG5 locale is missing (LOCPATH=%s)\n",
                getenv("LOCPATH") ? getenv("LOCPATH") : "");
        abort();
    }
    static XLCd lcd = _XOpenLC(const_cast<char *>("zh_TW.BIG5"));
    return lcd;
}

XLCd lcd_for(const char *locale_name)
{
    register_module();
    return _XOpenLC(const_cast<char *>(locale_name));
}

std::string hex(const bytes &b)
{
    std::string s;
    char part[4];
    for (unsigned char c : b) {
        snprintf(part, sizeof part, "%02X ", c);
        s += part;
    }
    return s;
}

}  // namespace vozid5::test
