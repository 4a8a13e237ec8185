/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A program without libX11 that loads it itself once it runs, RTLD_LOCAL,
   as Python's GTK 3 and Tk bindings do, and then opens the Big5 locale
   from eight threads at once and writes Chinese into Compound Text:

     late_libx11 module|stock

   module: the registrar is preloaded, and the Big5 locale must be the
   module's (CNS 11643 written), the module mapped once; stock: nothing is
   preloaded, and libX11's own big5-0 segment comes out (the control).
   Nothing of libX11 is linked; its calls are looked up in its handle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

typedef void *XLCd;
typedef void *XlcConv;
typedef char *XPointer;

static int (*init_threads)(void);
static int (*supports_locale)(void);
static XLCd (*current_lc)(void);
static XlcConv (*open_converter)(XLCd, const char *, XLCd, const char *);
static int (*convert)(XlcConv, XPointer *, int *, XPointer *, int *, XPointer *, int);
static void (*close_converter)(XlcConv);

/* 中文 in Big5, and the forms of its Compound Text. */
static const char chinese[] = "\xA4\xA4\xA4\xE5";
static const char module_form[] = "\x1B$)G\xC4\xE3\xC5\xC6";
static const char stock_form[] = "\x1B%/2\x80\x8B" "big5-0\x02\xA4\xA4\xA4\xE5";

struct result {
    char ct[64];
    int length;
};

static void *write_chinese(void *arg)
{
    struct result *r = arg;
    r->length = -1;
    if (!supports_locale())
        return NULL;
    XLCd lcd = current_lc();
    XlcConv conv = lcd != NULL ? open_converter(lcd, "multiByte", lcd, "compoundText") : NULL;
    if (conv == NULL)
        return NULL;
    XPointer from = (XPointer)chinese, to = r->ct;
    int from_left = (int)strlen(chinese), to_left = (int)sizeof r->ct;
    if (convert(conv, &from, &from_left, &to, &to_left, NULL, 0) == 0 && from_left == 0)
        r->length = (int)sizeof r->ct - to_left;
    close_converter(conv);
    return NULL;
}

/* How many distinct mappings of files whose names hold NAME. */
static int mapped(const char *name)
{
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096], last[4096] = "";
    int count = 0;
    while (maps != NULL && fgets(line, sizeof line, maps) != NULL) {
        const char *path = strchr(line, '/');
        if (path == NULL || strstr(path, name) == NULL || strcmp(path, last) == 0)
            continue;
        snprintf(last, sizeof last, "%s", path);
        count++;
    }
    if (maps != NULL)
        fclose(maps);
    return count;
}

static int failures;

static void check(const char *name, int ok)
{
    printf("%s: %s\n", ok ? "PASS" : "FAIL", name);
    failures += !ok;
}

int main(int argc, char **argv)
{
    const int module = argc == 2 && strcmp(argv[1], "module") == 0;
    if (argc != 2 || (!module && strcmp(argv[1], "stock") != 0)) {
        fprintf(stderr, "usage: %s module|stock\n", argv[0]);
        return 2;
    }
    check("libX11 is not there before the program loads it", dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD) == NULL);
    check(module ? "the registrar is preloaded" : "nothing is preloaded", (mapped("vozid5-registrar") == 1) == module);
    void *libx11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (libx11 == NULL) {
        printf("FAIL: %s\n", dlerror());
        return 1;
    }
    check("libX11 is loaded RTLD_LOCAL", dlsym(RTLD_DEFAULT, "XOpenDisplay") == NULL);
    init_threads = (int (*)(void))dlsym(libx11, "XInitThreads");
    supports_locale = (int (*)(void))dlsym(libx11, "XSupportsLocale");
    current_lc = (XLCd(*)(void))dlsym(libx11, "_XlcCurrentLC");
    open_converter = (XlcConv(*)(XLCd, const char *, XLCd, const char *))dlsym(libx11, "_XlcOpenConverter");
    convert = (int (*)(XlcConv, XPointer *, int *, XPointer *, int *, XPointer *, int))dlsym(libx11, "_XlcConvert");
    close_converter = (void (*)(XlcConv))dlsym(libx11, "_XlcCloseConverter");
    if (!init_threads || !supports_locale || !current_lc || !open_converter || !convert || !close_converter) {
        printf("FAIL: libX11 lacks its locale framework's calls\n");
        return 1;
    }
    if (setlocale(LC_ALL, "zh_TW.BIG5") == NULL) {
        printf("FAIL: no glibc locale zh_TW.BIG5 (LOCPATH)\n");
        return 1;
    }
    init_threads();

    enum { thread_count = 8 };
    pthread_t threads[thread_count];
    struct result results[thread_count];
    for (int i = 0; i < thread_count; i++)
        pthread_create(&threads[i], NULL, write_chinese, &results[i]);
    for (int i = 0; i < thread_count; i++)
        pthread_join(threads[i], NULL);

    const char *form = module ? module_form : stock_form;
    int same = 1;
    for (int i = 0; i < thread_count; i++)
        same &= results[i].length == (int)strlen(form) && memcmp(results[i].ct, form, strlen(form)) == 0;
    printf("Compound Text of the first thread:");
    for (int i = 0; i < results[0].length; i++)
        printf(" %02X", (unsigned char)results[0].ct[i]);
    printf("\n");
    check(module ? "every thread writes CNS 11643: the module serves the locale"
                 : "every thread writes a big5-0 segment: libX11's own locale",
          same);
    check(module ? "the module is mapped once" : "the module is not mapped",
          mapped("vozid5.so.2") == (module ? 1 : 0));
    return failures != 0;
}
