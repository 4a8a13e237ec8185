/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* vozid5-check: why is my Big5 text garbled?  Checks, one line each, what
   the Big5 locale module needs, through the libX11 this program runs with,
   and says how to fix what is missing.  Exit status 0 when all is well. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "xlc_client.h"

static int failures;

static void ok(const char *what, const char *detail)
{
    printf("ok    %-36s %s\n", what, detail);
}

static void fail(const char *what, const char *detail, const char *fix)
{
    printf("FAIL  %-36s %s\n      fix: %s\n", what, detail, fix);
    failures++;
}

/* "中文 Big5" in Big5. */
static const char sentence[] = "\xA4\xA4\xA4\xE5 Big5";

static const char *iconv_names(const char *to_names[], const char *from_names[], int n)
{
    for (int i = 0; i < n; i++) {
        iconv_t cd = iconv_open(to_names[i], from_names[i]);
        if (cd != (iconv_t)-1) {
            iconv_close(cd);
            static char answer[2][64];
            static int which;
            which ^= 1;
            snprintf(answer[which], sizeof answer[which], "%s from %s", to_names[i], from_names[i]);
            return answer[which];
        }
    }
    return NULL;
}

/* The X locale directories compiled into the libX11 file: XLOCALEDIR ends
   in share/X11/locale, XLOCALELIBDIR in lib.../X11/locale. */
static void locale_dirs_of(const char *libx11, char *data_dir, char *lib_dir, size_t size)
{
    data_dir[0] = lib_dir[0] = '\0';
    int fd = open(libx11, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return;
    const char *map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    const char *end = map + st.st_size;
    for (const char *p = map; p < end; p += strnlen(p, (size_t)(end - p)) + 1) {
        size_t n = strnlen(p, (size_t)(end - p));
        if (p[0] != '/' || n < 12 || n >= size || strcmp(p + n - 11, "/X11/locale") != 0)
            continue;
        char *target = strstr(p, "/share/") ? data_dir : lib_dir;
        if (target[0] == '\0')
            memcpy(target, p, n + 1);
    }
    munmap((void *)map, (size_t)st.st_size);
}

/* The first XLC line of an XI18N_OBJS file, or "". */
static void first_xlc_line(const char *path, char *line, size_t size)
{
    line[0] = '\0';
    FILE *f = fopen(path, "r");
    if (f == NULL)
        return;
    while (fgets(line, (int)size, f))
        if (strncmp(line, "XLC", 3) == 0)
            break;
        else
            line[0] = '\0';
    fclose(f);
    line[strcspn(line, "\n")] = '\0';
}

int main(void)
{
    char detail[512];

    /* The glibc locale. */
    if (setlocale(LC_ALL, "zh_TW.BIG5") != NULL)
        ok("glibc locale zh_TW.BIG5", "present");
    else
        fail("glibc locale zh_TW.BIG5", "missing",
             "sudo localedef -i zh_TW -f BIG5 zh_TW.BIG5 (from the locales package), "
             "or add \"zh_TW.BIG5 BIG5\" to /etc/locale.gen and run sudo locale-gen");

    /* The system's conversions. */
    const char *to_euc[] = {"zh_TW-euc", "EUC-TW"}, *from_big5[] = {"zh_TW-big5", "BIG5"};
    const char *to_euc_names = iconv_names(to_euc, from_big5, 2);
    const char *to_big5_names = iconv_names(from_big5, to_euc, 2);
    if (to_euc_names && to_big5_names) {
        snprintf(detail, sizeof detail, "%s; %s", to_euc_names, to_big5_names);
        ok("iconv Big5 and EUC-TW", detail);
    } else {
        fail("iconv Big5 and EUC-TW", "the system cannot convert between Big5 and EUC-TW",
             "install glibc's conversion modules (libc6; BIG5.so and EUC-TW.so in gconv)");
    }

    /* libX11 and its locale data. */
    Dl_info x11;
    if (dladdr((void *)_XlcCreateLC, &x11) == 0)
        x11.dli_fname = "libX11";
    XLCd data = _XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods);
    if (data != NULL && data->core->pub.codeset != NULL && data->core->gen.codeset_num >= 2) {
        const XLCdGenericPart *gen = &data->core->gen;
        snprintf(detail, sizeof detail, "code set %s, charsets %s and %s", data->core->pub.codeset,
                 gen->codeset_list[0]->charset_list[0]->name, gen->codeset_list[1]->charset_list[0]->name);
        ok("libX11 zh_TW.big5 locale data", detail);
    } else {
        fail("libX11 zh_TW.big5 locale data", "missing or without its code sets",
             "sudo apt-get install libx11-data");
    }
    if (data != NULL)
        _XlcDestroyLC(data);

    /* How the module reaches libX11. */
    const char *preload = getenv("LD_PRELOAD");
    const int registrar = preload != NULL && strstr(preload, "vozid5-registrar") != NULL;
    const int loadable = dlsym(RTLD_DEFAULT, "_XInitDynamicOM") != NULL;
    char data_dir[512], lib_dir[512];
    locale_dirs_of(x11.dli_fname, data_dir, lib_dir, sizeof data_dir);
    if (loadable) {
        snprintf(detail, sizeof detail, "%s loads them from %s", x11.dli_fname, lib_dir);
        ok("libX11 loads locale modules", detail);
        char path[1200], line[512];
        snprintf(path, sizeof path, "%s/zh_TW.BIG5/libs/vozid5.so.2", lib_dir);
        if (access(path, R_OK) == 0)
            ok("the module is installed", path);
        else
            fail("the module is installed", path,
                 "cmake --install with -DVOZID5_X_LOCALE_LIBDIR set to libX11's locale library directory");
        snprintf(path, sizeof path, "%s/zh_TW.big5/XI18N_OBJS", data_dir);
        first_xlc_line(path, line, sizeof line);
        if (strstr(line, "zh_TW.BIG5/libs/vozid5") && strstr(line, "_VavIzu5Ravize"))
            ok("XI18N_OBJS lists the module first", path);
        else {
            snprintf(detail, sizeof detail, "%s: first XLC line is \"%s\"", path, line);
            char fix[700];
            snprintf(fix, sizeof fix, "sudo vozid5-xlc-register %s", data_dir);
            fail("XI18N_OBJS lists the module first", detail, fix);
        }
    } else if (registrar) {
        ok("libX11 loads locale modules", "no, but the registrar is preloaded");
    } else {
        snprintf(detail, sizeof detail, "no: %s cannot load locale modules, and the registrar is not preloaded",
                 x11.dli_fname);
        fail("libX11 loads locale modules", detail,
             "run X clients with the registrar: vozid5-run PROGRAM (or vozid5-run vozid5-check)");
    }

    /* What libX11 itself opens for the Big5 locale. */
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    XlcConv encoder = lcd ? _XlcOpenConverter(lcd, "multiByte", lcd, "compoundText") : NULL;
    XlcConv decoder = lcd ? _XlcOpenConverter(lcd, "compoundText", lcd, "multiByte") : NULL;
    Dl_info where;
    const int served = encoder != NULL && dladdr((void *)encoder->methods->convert, &where) != 0 &&
                       strstr(where.dli_fname, "vozid5.so.2") != NULL;
    if (served)
        ok("libX11 uses the module's converters", where.dli_fname);
    else
        fail("libX11 uses the module's converters", "the Big5 locale is served by libX11's own loader",
             "install and register the module as above, or use vozid5-run");

    /* A round trip of a sentence. */
    char ct[64], back[64];
    int round_trip = 0;
    if (encoder != NULL && decoder != NULL) {
        XPointer from = (XPointer)sentence, to = ct;
        int from_left = (int)strlen(sentence), to_left = sizeof ct;
        _XlcConvert(encoder, &from, &from_left, &to, &to_left, NULL, 0);
        const int ct_length = (int)(sizeof ct - (size_t)to_left);
        from = ct, from_left = ct_length, to = back, to_left = sizeof back;
        _XlcConvert(decoder, &from, &from_left, &to, &to_left, NULL, 0);
        round_trip = sizeof back - (size_t)to_left == strlen(sentence) &&
                     memcmp(back, sentence, strlen(sentence)) == 0 &&
                     memmem(ct, (size_t)ct_length, "\x1b$)G", 4) != NULL;
    }
    if (round_trip)
        ok("round trip through Compound Text", "\"中文 Big5\" as CNS 11643 and back");
    else
        fail("round trip through Compound Text", "the sentence does not come back as CNS 11643",
             "fix the lines above first");
    if (encoder)
        _XlcCloseConverter(encoder);
    if (decoder)
        _XlcCloseConverter(decoder);

    if (failures == 0) {
        printf("\nAll is well: Big5 clients can exchange Chinese with EUC-TW clients.\n");
        return 0;
    }
    printf("\n%d problem%s found.\n", failures, failures == 1 ? "" : "s");
    return 1;
}
