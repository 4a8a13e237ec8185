/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* vozid5-check: why is my Big5 text garbled?  Checks, one line each, what
   the Big5 locale module needs, through the libX11 this program runs with,
   and says how to fix what is missing.  Exit status 0 when all is well.

   Each check looks at what this process really has: the objects mapped
   into it, the file whose procedures serve the Big5 locale's converters,
   what the registrar itself says it loaded.  The fixes name the commands
   of the installation this program belongs to: the build tree it was built
   in, a distribution's package, or an install by CMake. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <link.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xlc_client.h"

#ifndef VOZID5_VERSION
#define VOZID5_VERSION "unknown"
#endif
#ifndef VOZID5_MODULE_INSTALL_PATH
#define VOZID5_MODULE_INSTALL_PATH "/usr/local/lib/X11/locale/zh_TW.BIG5/libs/vozid5.so.2"
#endif
#ifndef VOZID5_REGISTRAR_INSTALL_PATH
#define VOZID5_REGISTRAR_INSTALL_PATH "/usr/local/lib/vozid5/vozid5-registrar.so"
#endif
/* How to put back the files of a distribution's package, when this
   program was built for one (debian/rules sets it). */
#ifndef VOZID5_REINSTALL_COMMAND
#define VOZID5_REINSTALL_COMMAND ""
#endif
#ifndef VOZID5_INSTALL_BINDIR
#define VOZID5_INSTALL_BINDIR "/usr/local/bin"
#endif

static const char program[] = "vozid5-check";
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

/* ---------------------------------------------------------------------------
   Which installation this program belongs to */

static int same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static enum { build_tree, package, installed } context;
static char self[PATH_MAX], self_dir[PATH_MAX], build_dir[PATH_MAX];

static void find_context(void)
{
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    snprintf(self_dir, sizeof self_dir, "%s", self);
    char *slash = strrchr(self_dir, '/');
    if (slash)
        *slash = '\0';
    /* The build tree: BUILD/tools/vozid5-check beside BUILD/CMakeCache.txt. */
    char path[PATH_MAX + 32];
    snprintf(build_dir, sizeof build_dir, "%s", self_dir);
    slash = strrchr(build_dir, '/');
    if (slash)
        *slash = '\0';
    snprintf(path, sizeof path, "%s/CMakeCache.txt", build_dir);
    if (access(path, F_OK) == 0) {
        context = build_tree;
        return;
    }
    /* A distribution's package: built for one, and run as installed. */
    snprintf(path, sizeof path, "%s/vozid5-check", VOZID5_INSTALL_BINDIR);
    context = VOZID5_REINSTALL_COMMAND[0] != '\0' && same_file(self, path) ? package : installed;
}

/* How to run a program with the registrar, in this installation. */
static const char *run_command(void)
{
    static char command[PATH_MAX + 16];
    if (context == build_tree)
        snprintf(command, sizeof command, "%s/vozid5-run", self_dir);
    else
        snprintf(command, sizeof command, "vozid5-run");
    return command;
}

static const char *check_command(void)
{
    return context == build_tree ? self : "vozid5-check";
}

/* How to put back a file of this installation that is missing. */
static const char *restore_fix(void)
{
    static char fix[PATH_MAX + 64];
    switch (context) {
    case build_tree:
        snprintf(fix, sizeof fix, "build it: cmake --build %s", build_dir);
        break;
    case package:
        snprintf(fix, sizeof fix, "reinstall the package: %s", VOZID5_REINSTALL_COMMAND);
        break;
    case installed:
        snprintf(fix, sizeof fix, "install it again: cmake --install BUILD-DIR (as for the first install)");
        break;
    }
    return fix;
}

/* ---------------------------------------------------------------------------
   What this process has mapped */

struct found_object {
    const char *part;
    char path[PATH_MAX];
};

static int find_object(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    struct found_object *found = data;
    const char *base = strrchr(info->dlpi_name, '/');
    base = base ? base + 1 : info->dlpi_name;
    if (found->path[0] == '\0' && strstr(base, found->part) != NULL)
        snprintf(found->path, sizeof found->path, "%s", info->dlpi_name);
    return 0;
}

/* The path of a mapped object whose file name holds `part`, or "". */
static const char *mapped(const char *part)
{
    static struct found_object found;
    found.part = part;
    found.path[0] = '\0';
    dl_iterate_phdr(find_object, &found);
    return found.path;
}

/* The entry of LD_PRELOAD that names the registrar, or "". */
static const char *preloaded_registrar(void)
{
    static char entry[PATH_MAX];
    entry[0] = '\0';
    const char *preload = getenv("LD_PRELOAD");
    if (preload == NULL)
        return entry;
    const char *p = preload;
    while (*p) {
        const size_t n = strcspn(p, ": ");
        if (n > 0 && n < sizeof entry && memmem(p, n, "vozid5-registrar", 16) != NULL) {
            memcpy(entry, p, n);
            entry[n] = '\0';
            return entry;
        }
        p += n;
        p += strspn(p, ": ");
    }
    return entry;
}

/* ---------------------------------------------------------------------------
   libX11 */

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
   in share/X11/locale, XLOCALELIBDIR in lib.../X11/locale.  libX11 reads
   its locale data from $XLOCALEDIR instead when that is set. */
static void locale_dirs_of(const char *libx11, char *data_dir, char *lib_dir, size_t size)
{
    data_dir[0] = lib_dir[0] = '\0';
    int fd = open(libx11, O_RDONLY);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        const char *map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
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
    }
    if (fd >= 0)
        close(fd);
    const char *env = secure_getenv("XLOCALEDIR");
    if (env != NULL && *env != '\0')
        snprintf(data_dir, size, "%.*s", (int)strcspn(env, ":"), env);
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

static int usage_or_version(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("Usage: %s [--help | --version]\n"
               "Check, one line each, what the Big5 locale module vozid5 needs, through the\n"
               "libX11 this program runs with, and print the fix for what is missing.\n"
               "\n"
               "Run it the way X clients are run: as vozid5-run vozid5-check with a libX11\n"
               "that cannot load locale modules (Debian's), or alone with one that can.\n"
               "\n"
               "Exit status: 0 when all is well, 1 when something is missing, 2 on a usage\n"
               "error.\n", program);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s (vozid5) %s\n", program, VOZID5_VERSION);
        return 0;
    }
    fprintf(stderr, "%s: unexpected argument %s\nUsage: %s [--help | --version]\n", program, argv[1], program);
    return 2;
}

int main(int argc, char **argv)
{
    if (argc > 1)
        return usage_or_version(argc, argv);
    char detail[PATH_MAX * 2 + 256], fix[PATH_MAX * 2 + 256];
    find_context();

    /* The glibc locale. */
    if (setlocale(LC_ALL, "zh_TW.BIG5") != NULL) {
        ok("glibc locale zh_TW.BIG5", "present");
    } else {
        const char *locpath = secure_getenv("LOCPATH");
        if (locpath != NULL)
            snprintf(detail, sizeof detail, "missing (not in LOCPATH=%s)", locpath);
        else
            snprintf(detail, sizeof detail, "missing");
        if (context == build_tree)
            snprintf(fix, sizeof fix,
                     "the build makes it: LOCPATH=%s/locale %s %s; for the whole system, "
                     "sudo localedef -i zh_TW -f BIG5 zh_TW.BIG5", build_dir, run_command(), check_command());
        else
            snprintf(fix, sizeof fix,
                     "sudo localedef -i zh_TW -f BIG5 zh_TW.BIG5 (from the locales package), "
                     "or add \"zh_TW.BIG5 BIG5\" to /etc/locale.gen and run sudo locale-gen");
        fail("glibc locale zh_TW.BIG5", detail, fix);
    }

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
    int data_ok = 0;
    XLCd data = _XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods);
    if (data != NULL && data->core->pub.codeset != NULL && data->core->gen.codeset_num >= 2) {
        const XLCdGenericPart *gen = &data->core->gen;
        snprintf(detail, sizeof detail, "code set %s, charsets %s and %s", data->core->pub.codeset,
                 gen->codeset_list[0]->charset_list[0]->name, gen->codeset_list[1]->charset_list[0]->name);
        ok("libX11 zh_TW.big5 locale data", detail);
        data_ok = 1;
    } else {
        fail("libX11 zh_TW.big5 locale data", "missing or without its code sets",
             "sudo apt-get install libx11-data");
    }
    if (data != NULL)
        _XlcDestroyLC(data);

    /* How the module reaches libX11: through the registrar, mapped into
       this process, or through libX11's own loading of locale modules. */
    const int failures_before = failures;
    const char *named = preloaded_registrar();
    char registrar[PATH_MAX];
    snprintf(registrar, sizeof registrar, "%s", mapped("vozid5-registrar"));
    const int loadable = dlsym(RTLD_DEFAULT, "_XInitDynamicOM") != NULL;
    char expected_module[PATH_MAX + 64] = "";
    char data_dir[PATH_MAX], lib_dir[PATH_MAX];
    locale_dirs_of(x11.dli_fname, data_dir, lib_dir, sizeof data_dir);
    /* The registrar maps the module when a Big5 locale is first opened. */
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    if (registrar[0] != '\0' || named[0] != '\0') {
        if (registrar[0] != '\0') {
            ok("the registrar is mapped", registrar);
            const char *const *module = dlsym(RTLD_DEFAULT, "vozid5_registrar_module");
            const char *const *failure = dlsym(RTLD_DEFAULT, "vozid5_registrar_failure");
            const char *env = secure_getenv("VOZID5_MODULE");
            if (module == NULL || *module == NULL) {
                fail("the registrar loaded the module", "it tried no module: is libX11 in this program?",
                     "fix the lines above first");
            } else if (failure != NULL && *failure != NULL) {
                snprintf(detail, sizeof detail, "could not load %s: %s", *module, *failure);
                if (env != NULL && *env != '\0')
                    snprintf(fix, sizeof fix,
                             "VOZID5_MODULE=%s names the module to load: unset it, or name a module "
                             "that exists%s%s/lib/locale/zh_TW.BIG5/libs/vozid5.so.2%s", env,
                             context == build_tree ? " (this build's: " : "",
                             context == build_tree ? build_dir : "", context == build_tree ? ")" : "");
                else
                    snprintf(fix, sizeof fix, "%s", restore_fix());
                fail("the registrar loaded the module", detail, fix);
            } else {
                ok("the registrar loaded the module", *module);
                snprintf(expected_module, sizeof expected_module, "%s", *module);
            }
        } else {
            struct stat st;
            if (stat(named, &st) != 0)
                snprintf(detail, sizeof detail, "LD_PRELOAD names %s, which does not exist", named);
            else
                snprintf(detail, sizeof detail,
                         "LD_PRELOAD names %s, but the dynamic loader did not map it "
                         "(LD_DEBUG=files shows why)", named);
            char own[PATH_MAX + 64];
            if (context == build_tree)
                snprintf(own, sizeof own, "%s/vozid5-registrar.so", self_dir);
            else
                snprintf(own, sizeof own, "%s", VOZID5_REGISTRAR_INSTALL_PATH);
            if (strcmp(named, own) == 0)
                snprintf(fix, sizeof fix, "%s", restore_fix());
            else
                snprintf(fix, sizeof fix, "LD_PRELOAD names another file than this installation's registrar %s: "
                         "run X clients with %s PROGRAM, which names it", own, run_command());
            fail("the registrar is mapped", detail, fix);
        }
    } else if (loadable) {
        snprintf(detail, sizeof detail, "%s loads them from %s", x11.dli_fname, lib_dir);
        ok("libX11 loads locale modules", detail);
        char line[512];
        snprintf(expected_module, sizeof expected_module, "%s/zh_TW.BIG5/libs/vozid5.so.2", lib_dir);
        if (access(expected_module, R_OK) == 0) {
            ok("the module is installed", expected_module);
        } else {
            if (context == build_tree)
                snprintf(fix, sizeof fix, "install this build where that libX11 looks: cmake --install %s "
                         "with -DVOZID5_X_LOCALE_LIBDIR=%s", build_dir, lib_dir);
            else if (context == package)
                snprintf(fix, sizeof fix, "the package installed it as %s, for Debian's libX11: link it "
                         "there, sudo ln -s %s %s", VOZID5_MODULE_INSTALL_PATH, VOZID5_MODULE_INSTALL_PATH,
                         expected_module);
            else
                snprintf(fix, sizeof fix, "install it where that libX11 looks: configure with "
                         "-DVOZID5_X_LOCALE_LIBDIR=%s and run cmake --install", lib_dir);
            fail("the module is installed", expected_module, fix);
        }
        char path[PATH_MAX + 32];
        snprintf(path, sizeof path, "%s/zh_TW.big5/XI18N_OBJS", data_dir);
        first_xlc_line(path, line, sizeof line);
        if (strstr(line, "zh_TW.BIG5/libs/vozid5") && strstr(line, "_VavIzu5Ravize")) {
            ok("XI18N_OBJS lists the module first", path);
        } else {
            snprintf(detail, sizeof detail, "%s: first XLC line is \"%s\"", path, line);
            char sibling[PATH_MAX + 32];
            snprintf(sibling, sizeof sibling, "%s/vozid5-xlc-register", self_dir);
            const char *register_command = context == build_tree ? sibling : "vozid5-xlc-register";
            snprintf(fix, sizeof fix, "%s%s %s (again after each upgrade of libX11's locale data)",
                     access(path, W_OK) == 0 ? "" : "sudo ", register_command, data_dir);
            fail("XI18N_OBJS lists the module first", detail, fix);
        }
    } else {
        snprintf(detail, sizeof detail, "no: %s cannot load locale modules, and no registrar is mapped",
                 x11.dli_fname);
        snprintf(fix, sizeof fix, "run X clients with the registrar: %s PROGRAM (here: %s %s)", run_command(),
                 run_command(), check_command());
        fail("libX11 loads locale modules", detail, fix);
    }

    /* What libX11 itself opens for the Big5 locale, and which file's
       procedure serves it. */
    XlcConv encoder = lcd ? _XlcOpenConverter(lcd, "multiByte", lcd, "compoundText") : NULL;
    XlcConv decoder = lcd ? _XlcOpenConverter(lcd, "compoundText", lcd, "multiByte") : NULL;
    Dl_info where;
    const char *server = encoder != NULL && dladdr((void *)encoder->methods->convert, &where) != 0 &&
                                 where.dli_fname != NULL ? where.dli_fname : "";
    const int by_module = strstr(server, "vozid5.so.2") != NULL;
    const char *fix_above = failures > failures_before || !data_ok ? "fix the lines above first" : NULL;
    if (by_module && (expected_module[0] == '\0' || same_file(server, expected_module))) {
        ok("libX11 uses the module's converters", server);
    } else if (by_module) {
        snprintf(detail, sizeof detail, "served by %s, not by %s", server, expected_module);
        fail("libX11 uses the module's converters", detail,
             fix_above ? fix_above : "remove the other copy, or unset VOZID5_MODULE");
    } else {
        snprintf(detail, sizeof detail, "the Big5 locale is served by %s",
                 server[0] ? server : "no converter at all");
        fail("libX11 uses the module's converters", detail,
             fix_above ? fix_above
                       : "the module was loaded but did not take the locale: run LD_DEBUG=files "
                         "vozid5-check and see the README's troubleshooting table");
    }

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
             failures > 0 ? "fix the lines above first" : "the module's converters answered wrongly: report it");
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
