/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Shows the module serving the Big5 locale inside the real libX11: the
   module is mapped by path, its entry point put at the head of libX11's
   loader list, and a line of Big5 text cut into charset segments by the
   converter libX11 opens for "multiByte" to "charSet". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "xlc_client.h"

static void print_as_utf8(iconv_t to_utf8, const char *big5, size_t n)
{
    char out[512];
    char *in = (char *)big5, *o = out;
    size_t in_left = n, out_left = sizeof out;
    iconv(to_utf8, &in, &in_left, &o, &out_left);
    printf("%.*s", (int)(o - out), out);
}

int main(int argc, char **argv)
{
    const char *module_path = argc > 1 ? argv[1] : VOZID5_MODULE_PATH;
    /* "Big5 中文測試：Hello 世界" */
    static const char text[] =
        "Big5 \xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5\xA1\x47Hello \xA5\x40\xAC\xC9";

    void *module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "cannot map the module: %s\n", dlerror());
        return 1;
    }
    XLCdLoadProc entry = (XLCdLoadProc)dlsym(module, "_VavIzu5Ravize");
    if (entry == NULL) {
        fprintf(stderr, "the module has no entry point _VavIzu5Ravize\n");
        return 1;
    }
    _XlcInitLoader();
    _XlcAddLoader(entry, 0);

    if (setlocale(LC_ALL, "zh_TW.BIG5") == NULL) {
        fprintf(stderr, "the glibc locale zh_TW.BIG5 is missing; generate it with\n"
                        "  localedef -i zh_TW -f BIG5 DIR/zh_TW.BIG5\n"
                        "and run with LOCPATH=DIR\n");
        return 1;
    }
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    XlcConv conv = lcd ? _XlcOpenConverter(lcd, "multiByte", lcd, "charSet") : NULL;
    if (conv == NULL) {
        fprintf(stderr, "libX11 has no zh_TW.big5 locale data (install libx11-data)\n");
        return 1;
    }
    Dl_info where;
    if (dladdr((void *)conv->methods->convert, &where) == 0)
        where.dli_fname = "?";

    iconv_t to_utf8 = iconv_open("UTF-8", "BIG5");
    printf("Module:  %s\n", module_path);
    printf("Locale:  zh_TW.BIG5, \"multiByte\" to \"charSet\" served by %s\n", where.dli_fname);
    printf("Text:    ");
    print_as_utf8(to_utf8, text, strlen(text));
    printf("\n\n  %-14s %-32s %s\n", "charset", "bytes", "text");

    XPointer from = (XPointer)text;
    int from_left = (int)strlen(text);
    while (from_left > 0) {
        char segment[256];
        XPointer to = segment;
        int to_left = (int)sizeof segment;
        XlcCharSet charset = NULL;
        XPointer args[1] = {(XPointer)&charset};
        if (_XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1) < 0)
            break;
        char hex[128] = "";
        for (char *p = segment; p < to && strlen(hex) + 4 < sizeof hex; p++)
            sprintf(hex + strlen(hex), "%02X ", (unsigned char)*p);
        printf("  %-14s %-32s \"", charset ? charset->name : "(none)", hex);
        print_as_utf8(to_utf8, segment, (size_t)(to - segment));
        printf("\"\n");
    }
    _XlcCloseConverter(conv);
    iconv_close(to_utf8);
    return 0;
}
