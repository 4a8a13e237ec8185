/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* What opening a locale costs a program with the registrar preloaded,
   beside the same program without it, each locale in a process of its
   own: how often libX11's locale description is read (each locale data
   made reads it, whoever makes it: libX11's loaders, the registrar, the
   module), whether the module serves the locale, and whether the system's
   conversions between Big5 and CNS 11643 are mapped once the locale is
   open (they must not be) and after its first conversion of Chinese.

     locale_reads REGISTRAR MODULE   (every locale, with and without)
     locale_reads --child NAME       (one locale, in this process)

   The program links libX11 as clients do; its own
   _XlcCreateLocaleDataBase, which libX11 calls through its procedure
   linkage table for each locale data it makes, stands in front of
   libX11's and counts the reads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

typedef void *XLCd;
typedef void *XlcConv;
typedef char *XPointer;

extern char **environ;
extern int XSupportsLocale(void);
extern XLCd _XOpenLC(char *name);
extern XlcConv _XlcOpenConverter(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type);
extern int _XlcConvert(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                       int num_args);
extern void _XlcCloseConverter(XlcConv conv);

static int reads;

XPointer _XlcCreateLocaleDataBase(XLCd lcd)
{
    static XPointer (*next)(XLCd);
    if (next == NULL)
        next = (XPointer(*)(XLCd))dlsym(RTLD_NEXT, "_XlcCreateLocaleDataBase");
    __atomic_add_fetch(&reads, 1, __ATOMIC_RELAXED);
    return next(lcd);
}

/* Whether a file whose name holds NAME is mapped. */
static int mapped(const char *name)
{
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    while (maps != NULL && !found && fgets(line, sizeof line, maps) != NULL) {
        const char *path = strchr(line, '/');
        found = path != NULL && strstr(path, name) != NULL;
    }
    if (maps != NULL)
        fclose(maps);
    return found;
}

/* The system's conversions between Big5 and EUC-TW, with CNS 11643's
   tables. */
static int conversions_mapped(void)
{
    return mapped("/gconv/BIG5.so") + mapped("/gconv/EUC-TW.so") + mapped("/gconv/libCNS.so");
}

/* One locale, opened as a program opens it: through setlocale and
   XSupportsLocale where the C library has the locale, else by name.
   Prints "READS MODULE BEFORE CNS AFTER PART": the reads, whether the
   module is mapped, the conversions mapped once the locale is open,
   whether 中文 in Big5 comes out as CNS 11643, the conversions mapped
   then, and whether the registrar's part for libX11 is mapped. */
static int child(char *name)
{
    XLCd lcd;
    if (setlocale(LC_ALL, name) != NULL)
        lcd = XSupportsLocale() ? _XOpenLC(NULL) : NULL;
    else
        lcd = _XOpenLC(name);
    if (lcd == NULL) {
        printf("no locale data\n");
        return 1;
    }
    const int opened = reads, before = conversions_mapped(), module = mapped("vozid5.so.2");
    int cns = 0;
    XlcConv conv = _XlcOpenConverter(lcd, "multiByte", lcd, "compoundText");
    if (conv != NULL) {
        static const char big5[] = "\xA4\xA4\xA4\xE5";
        static const char cns_form[] = "\x1B$)G\xC4\xE3\xC5\xC6";
        char ct[64];
        XPointer from = (XPointer)big5, to = ct;
        int from_left = (int)strlen(big5), to_left = (int)sizeof ct;
        _XlcConvert(conv, &from, &from_left, &to, &to_left, NULL, 0);
        cns = (int)sizeof ct - to_left == (int)strlen(cns_form) && memcmp(ct, cns_form, strlen(cns_form)) == 0;
        _XlcCloseConverter(conv);
    }
    printf("%d %d %d %d %d %d\n", opened, module, before, cns, conversions_mapped(),
           mapped("/vozid5-registrar-libx11.so"));
    return 0;
}

struct figures {
    int reads, module, before, cns, after, part;
};

/* Runs this program for one locale, with the registrar preloaded or not. */
static int run_child(const char *self, const char *name, const char *registrar, const char *module,
                     struct figures *f)
{
    char preload[4096], module_var[4096];
    char *env[256];
    size_t n = 0;
    for (char **e = environ; *e != NULL && n < 250; e++)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "VOZID5_MODULE=", 14) != 0 &&
            strncmp(*e, "LC_", 3) != 0 && strncmp(*e, "LANG=", 5) != 0)
            env[n++] = *e;
    if (registrar != NULL) {
        snprintf(preload, sizeof preload, "LD_PRELOAD=%s", registrar);
        snprintf(module_var, sizeof module_var, "VOZID5_MODULE=%s", module);
        env[n++] = preload;
        env[n++] = module_var;
    }
    env[n] = NULL;
    int out[2];
    if (pipe(out) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char *argv[] = {(char *)self, "--child", (char *)name, NULL};
    pid_t pid;
    const int spawned = posix_spawn(&pid, self, &actions, NULL, argv, env) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[256] = "";
    FILE *from = fdopen(out[0], "r");
    if (from != NULL) {
        if (fgets(line, sizeof line, from) == NULL)
            line[0] = '\0';
        fclose(from);
    }
    int status = 1;
    if (spawned)
        waitpid(pid, &status, 0);
    return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           sscanf(line, "%d %d %d %d %d %d", &f->reads, &f->module, &f->before, &f->cns, &f->after, &f->part) == 6;
}

static int failures;

static void check(const char *name, const char *what, int ok)
{
    printf("%s: %s: %s\n", ok ? "PASS" : "FAIL", name, what);
    failures += !ok;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--child") == 0)
        return child(argv[2]);
    if (argc != 3) {
        fprintf(stderr, "usage: %s REGISTRAR MODULE\n", argv[0]);
        return 2;
    }
    /* The locales, by name: named Big5, so that the module reads the
       description once; a Big5 locale by an alias, which libX11's loaders
       read first; and locales the module does not serve, which cost what
       they cost without the registrar. */
    static const struct {
        char *name;
        int big5;
        int named_big5;
    } rows[] = {
        {"zh_TW.BIG5", 1, 1}, {"zh_TW.Big5", 1, 1},       {"zh_TW", 1, 0},       {"zh_TW.UTF-8", 0, 0},
        {"zh_TW.EUC-TW", 0, 0}, {"zh_HK.BIG5-HKSCS", 0, 0}, {"en_US.UTF-8", 0, 0}, {"C", 0, 0},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const char *name = rows[i].name;
        struct figures with, without;
        if (!run_child(argv[0], name, argv[1], argv[2], &with) || !run_child(argv[0], name, NULL, NULL, &without)) {
            check(name, "the locale opens with and without the registrar", 0);
            continue;
        }
        printf("%s: reads %d with the registrar, %d without\n", name, with.reads, without.reads);
        check(name, "without the registrar, stock: no module, no CNS 11643", !without.module && !without.cns);
        check(name, "libX11's first call maps the registrar's part for it", with.part && !without.part);
        if (rows[i].big5) {
            check(name, "the module serves it", with.module && with.cns);
            check(name,
                  rows[i].named_big5 ? "its description is read once" : "at most once more than without the registrar",
                  rows[i].named_big5 ? with.reads == 1 : with.reads <= without.reads + 1);
            check(name, "no conversion of the system mapped until the first conversion", with.before == 0);
            check(name, "the first conversion of Chinese maps them", with.after > 0);
        } else {
            check(name, "the module is not mapped", !with.module && !with.cns);
            check(name, "read as often as without the registrar", with.reads == without.reads);
        }
    }
    return failures != 0;
}
