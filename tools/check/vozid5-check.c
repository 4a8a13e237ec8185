/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* vozid5-check: why is my Big5 text garbled?  Checks, one line each, what
   the Big5 locale module needs, through the libX11 this program runs with,
   and says how to fix what is missing.  Exit status 0 when all is well.

   Each check looks at what this process really has: the objects mapped
   into it, the file whose procedures serve the Big5 locale's converters,
   what the registrar itself says it loaded.  The fixes name the commands
   of the installation this program belongs to: the build tree it was built
   in, a distribution's package, or an install by CMake.

   Run in a locale other than Big5 (and other than C), it also checks the
   whole session in that locale: the registrar's readers in front of
   libX11's, and the module reached through them.  With an X display, it
   warns when the font path names an ISO 10646 font as big5-0, which a
   font set then draws Big5 text with as other characters.  It speaks the
   user's language and converts nothing in the user's locale. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <link.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include "fonts.h"
#include "login.h"
#include "messages.h"
#include "xlc_client.h"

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
#ifndef VOZID5_BUG_ADDRESS
#define VOZID5_BUG_ADDRESS "vozid5@example.org"
#endif
#ifndef VOZID5_INSTALL_BINDIR
#define VOZID5_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef VOZID5_SESSION_CONFIG
#define VOZID5_SESSION_CONFIG "/usr/local/etc/vozid5/whole-session"
#endif

static const char program[] = "vozid5-check";
static int failures, warnings;

/* The status word, then the check's name in a column of its own, measured
   in the user's columns: a name in Chinese takes two a character.  The
   status words and "fix:" stay as they are in every language, for those
   who read the output with scripts. */
static void status_line(const char *status, const char *what, const char *detail)
{
    enum { name_columns = 36 };
    wchar_t wide[128];
    const size_t n = mbstowcs(wide, what, sizeof wide / sizeof *wide);
    int width = n == (size_t)-1 ? (int)strlen(what) : wcswidth(wide, n);
    if (width < 0)
        width = (int)strlen(what);
    printf("%-6s%s%*s %s\n", status, what, width < name_columns ? name_columns - width : 0, "", detail);
}

static void ok(const char *what, const char *detail)
{
    status_line("ok", _(what), detail);
}

static void fail(const char *what, const char *detail, const char *fix)
{
    status_line("FAIL", _(what), detail);
    printf("      fix: %s\n", fix);
    failures++;
}

static void warn(const char *what, const char *detail, const char *fix)
{
    status_line("warn", _(what), detail);
    printf("      fix: %s\n", fix);
    warnings++;
}

/* A detail or a fix: the translation of `format`, filled in. */
static const char *text(char *into, size_t size, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(into, size, _(format), ap);
    va_end(ap);
    return into;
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
    const char *build = own_build_tree();
    if (build != NULL) {
        snprintf(build_dir, sizeof build_dir, "%s", build);
        context = build_tree;
        return;
    }
    /* A distribution's package: built for one, and run as installed. */
    char path[PATH_MAX + 32];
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
    static char fix[PATH_MAX + 256];
    char command[PATH_MAX + 32];
    switch (context) {
    case build_tree:
        snprintf(command, sizeof command, "cmake --build %s", build_dir);
        return text(fix, sizeof fix, N_("build it: %s"), command);
    case package:
        return text(fix, sizeof fix, N_("reinstall the package: %s"), VOZID5_REINSTALL_COMMAND);
    case installed:
        break;
    }
    return text(fix, sizeof fix, N_("install it again: %s (as for the first install)"), "cmake --install BUILD-DIR");
}

/* How to have glibc's Big5 locale for the whole system in a way that
   lasts: Debian's own line for it in /etc/locale.gen, which locale-gen
   reads again at every upgrade of the locales package (a locale made by
   hand with localedef is lost then). */
static const char *system_locale_fix(void)
{
    static char fix[512];
    int commented = 0, active = 0;
    FILE *f = fopen("/etc/locale.gen", "r");
    char line[256];
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        const char *p = line;
        const int comment = *p == '#';
        p += strspn(p, "# \t");
        if (strncmp(p, "zh_TW BIG5", 10) == 0 && strspn(p + 10, " \t\n") == strlen(p + 10))
            *(comment ? &commented : &active) = 1;
    }
    if (f != NULL)
        fclose(f);
    if (active)
        return text(fix, sizeof fix, N_("/etc/locale.gen has the line zh_TW BIG5: run %s"), "sudo locale-gen");
    if (commented)
        return text(fix, sizeof fix, N_("uncomment Debian's line for it in /etc/locale.gen and make it: %s; or %s and choose %s"),
                    "sudo sed -i 's/^# *zh_TW BIG5$/zh_TW BIG5/' /etc/locale.gen && sudo locale-gen",
                    "sudo dpkg-reconfigure locales", "zh_TW BIG5");
    return text(fix, sizeof fix, N_("add the line zh_TW BIG5 to /etc/locale.gen and make it: %s; or %s and choose %s"),
                "echo 'zh_TW BIG5' | sudo tee -a /etc/locale.gen && sudo locale-gen", "sudo dpkg-reconfigure locales",
                "zh_TW BIG5");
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
            text(answer[which], sizeof answer[which], N_("%s from %s"), to_names[i], from_names[i]);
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

/* A Big5 text in the code set the user reads, else as UTF-8. */
static const char *shown(const char *big5, char *into, size_t size)
{
    const char *codesets[] = {nl_langinfo(CODESET), "UTF-8"};
    into[0] = '\0';
    for (int i = 0; i < 2; i++) {
        iconv_t cd = iconv_open(codesets[i], "BIG5");
        if (cd == (iconv_t)-1)
            continue;
        char *in = (char *)big5, *out = into;
        size_t in_left = strlen(big5), out_left = size - 1;
        const int whole = iconv(cd, &in, &in_left, &out, &out_left) != (size_t)-1 && in_left == 0;
        iconv_close(cd);
        *(whole ? out : into) = '\0';
        if (whole)
            break;
    }
    return into;
}

/* ---------------------------------------------------------------------------
   The whole session in the user's locale */

/* "中文" in Compound Text as the module writes it: CNS 11643 plane 1 in G1. */
static const char cns_sample[] = "\x1b$)G\xc4\xe3\xc5\xc6";

/* The registrar's readers in front of libX11's Compound Text reader of
   the locale. */
static void check_session_readers(const char *locale_name, XlcConv reader, const char *fix_above)
{
    char detail[PATH_MAX + 256];
    Dl_info where;
    const char *server = reader != NULL && dladdr((void *)reader->methods->convert, &where) != 0 &&
                                 where.dli_fname != NULL ? where.dli_fname : "";
    if (strstr(server, "vozid5-registrar") != NULL) {
        ok(N_("whole session: the readers"),
           text(detail, sizeof detail, N_("in front of libX11's in %s: %s"), locale_name, server));
        return;
    }
    text(detail, sizeof detail, N_("%s reads Compound Text in %s"), server[0] ? server : "libX11", locale_name);
    fail(N_("whole session: the readers"), detail,
         fix_above ? fix_above
                   : _("this libX11 does not export its loaders, which the readers need: the whole session "
                       "wants the libX11 of the distribution"));
}

/* "中文" in the code set of the user's locale, or "" when it has none. */
static void chinese_in_user_codeset(char *into, size_t size)
{
    into[0] = '\0';
    iconv_t cd = iconv_open(nl_langinfo(CODESET), "UTF-8");
    if (cd == (iconv_t)-1)
        return;
    char *in = (char *)"\xe4\xb8\xad\xe6\x96\x87", *out = into;
    size_t in_left = 6, out_left = size - 1;
    if (iconv(cd, &in, &in_left, &out, &out_left) == (size_t)-1)
        out = into;
    *out = '\0';
    iconv_close(cd);
}

/* The module reached through the readers: CNS 11643, which libX11's own
   locales other than zh_TW.eucTW cannot read. */
static void check_session_module(const char *locale_name, XlcConv reader, const char *fix_above)
{
    char detail[PATH_MAX + 256], fix[PATH_MAX + 256];
    char expected[32], got[64];
    chinese_in_user_codeset(expected, sizeof expected);
    if (expected[0] == '\0') {
        ok(N_("whole session: the module"),
           text(detail, sizeof detail, N_("the code set %s has no Chinese to read"), nl_langinfo(CODESET)));
        return;
    }
    size_t got_length = 0;
    if (reader != NULL) {
        XPointer from = (XPointer)cns_sample, to = got;
        int from_left = (int)strlen(cns_sample), to_left = sizeof got;
        _XlcConvert(reader, &from, &from_left, &to, &to_left, NULL, 0);
        got_length = sizeof got - (size_t)to_left;
    }
    if (got_length == strlen(expected) && memcmp(got, expected, got_length) == 0) {
        ok(N_("whole session: the module"),
           text(detail, sizeof detail, N_("CNS 11643 read in %s through the module"), locale_name));
        return;
    }
    const char *const *module = dlsym(RTLD_DEFAULT, "vozid5_registrar_module");
    const char *const *failure = dlsym(RTLD_DEFAULT, "vozid5_registrar_failure");
    if (failure != NULL && *failure != NULL)
        text(detail, sizeof detail, N_("could not load %s: %s"), module && *module ? *module : "", *failure);
    else
        text(detail, sizeof detail, N_("CNS 11643 does not come through in %s"), locale_name);
    fail(N_("whole session: the module"), detail,
         fix_above ? fix_above
                   : text(fix, sizeof fix, N_("the module the registrar maps is missing or broken: %s"),
                          restore_fix()));
}

static void check_whole_session(const char *locale_name, int registrar_mapped)
{
    const char *fix_above = registrar_mapped ? NULL : _("fix the lines above first");
    XLCd lcd = _XOpenLC((char *)locale_name);
    XlcConv reader = lcd ? _XlcOpenConverter(lcd, "compoundText", lcd, "multiByte") : NULL;
    check_session_readers(locale_name, reader, fix_above);
    check_session_module(locale_name, reader, fix_above);
    if (reader != NULL)
        _XlcCloseConverter(reader);
}

/* ---------------------------------------------------------------------------
   Fonts */

static void check_fonts(void)
{
    char alias[512], font[512], detail[1280], fix[1024];
    const char *display = getenv("DISPLAY");
    const int count = iso10646_big5_font(alias, sizeof alias, font, sizeof font);
    if (count < 0)
        return;  /* no X display to ask */
    if (font[0] != '\0') {
        warn(N_("big5-0 fonts"), text(detail, sizeof detail, N_("%s is the ISO 10646 font %s"), alias, font),
             text(fix, sizeof fix,
                  N_("a font set with a wildcard picks it and draws Big5 text as other characters (Hangul): name a "
                     "Big5 font, such as %s from xfonts-intl-chinese, or take %s out of the font path"),
                  "-eten-fixed-medium-r-normal--16-*-*-*-*-*-big5-0", _("xfonts-wqy's big5-0 aliases")));
    } else if (count > 0) {
        ok(N_("big5-0 fonts"), text(detail, sizeof detail, N_("%d on %s, all of them Big5"), count, display));
    }
}

/* ---------------------------------------------------------------------------
   This login

   Its kind, and the whole session's switch as the session files read it:
   the user's, in ~/.xsessionrc, when it sets one, else the
   administrator's (in VOZID5_SYSCONFDIR, when set, as vozid5-session reads
   it).  A value neither yes nor no is warned of; so is a whole session
   that is on while this login does not have the registrar. */

static void check_login(int registrar_mapped)
{
    static const char *const kinds[] = {
        [login_wayland] = N_("Wayland"),
        [login_x11] = N_("X11"),
        [login_startx] = N_("X11 started with startx from a console login"),
        [login_console] = N_("a console or remote login"),
        [login_unknown] = N_("of a kind not known"),
    };
    char user_file[PATH_MAX], system_file[PATH_MAX], value[256] = "", detail[1024], fix[512];
    const char *home = getenv("HOME"), *sysconf = getenv("VOZID5_SYSCONFDIR"), *type = getenv("XDG_SESSION_TYPE");
    snprintf(user_file, sizeof user_file, "%s/.xsessionrc", home ? home : "");
    if (sysconf != NULL && *sysconf != '\0')
        snprintf(system_file, sizeof system_file, "%s/vozid5/whole-session", sysconf);
    else
        snprintf(system_file, sizeof system_file, "%s", VOZID5_SESSION_CONFIG);
    const char *by = user_file;
    enum session_switch said = switch_line(user_file, value, sizeof value) ? read_switch(value) : switch_none;
    if (said == switch_none) {
        by = system_file;
        said = switch_line(system_file, value, sizeof value) ? read_switch(value) : switch_none;
    }
    const char *kind = _(kinds[this_login()]);
    const char *shown_type = type != NULL && *type != '\0' ? type : "?";
    if (said == switch_unknown) {
        warn(N_("this login"),
             text(detail, sizeof detail,
                  N_("%s (XDG_SESSION_TYPE=%s): %s sets VOZID5_WHOLE_SESSION=%s, which is neither yes nor no: the "
                     "whole session is off while it does"),
                  kind, shown_type, by, value),
             text(fix, sizeof fix, N_("write yes or no there, or run %s or %s"), "vozid5-session on",
                  "vozid5-session off"));
    } else if (said == switch_on && !registrar_mapped) {
        warn(N_("this login"),
             text(detail, sizeof detail,
                  N_("%s (XDG_SESSION_TYPE=%s): the whole session is on, in %s, but the registrar is not in the "
                     "programs of this login"),
                  kind, shown_type, by),
             text(fix, sizeof fix, N_("%s says what would give it"), "vozid5-session status"));
    } else if (said == switch_on) {
        ok(N_("this login"),
           text(detail, sizeof detail, N_("%s (XDG_SESSION_TYPE=%s): the whole session is on, in %s"), kind,
                shown_type, by));
    } else {
        ok(N_("this login"),
           text(detail, sizeof detail, N_("%s (XDG_SESSION_TYPE=%s): the whole session is off"), kind, shown_type));
    }
}

/* ---------------------------------------------------------------------------
   The checks of the Big5 locale, in the order a user reads them */

/* What the checks find out and later checks need. */
struct findings {
    char libx11[PATH_MAX];             /* the file libX11's procedures are in */
    int records_differ;                /* the registrar found libX11's records laid out otherwise */
    int data_ok;                       /* libX11's zh_TW.big5 locale data is there */
    int registrar_mapped;              /* the dynamic loader mapped the registrar */
    int route_failed;                  /* the way the module reaches libX11 is broken */
    char expected_module[PATH_MAX + 64]; /* the module that should serve, or "" */
};

static void check_glibc_locale(void)
{
    char detail[PATH_MAX + 64], fix[PATH_MAX * 3 + 512];
    locale_t big5 = newlocale(LC_ALL_MASK, "zh_TW.BIG5", (locale_t)0);
    if (big5 != (locale_t)0) {
        freelocale(big5);
        ok(N_("glibc locale zh_TW.BIG5"), _("present"));
        return;
    }
    const char *locpath = secure_getenv("LOCPATH");
    if (locpath != NULL)
        text(detail, sizeof detail, N_("missing (not in LOCPATH=%s)"), locpath);
    else
        snprintf(detail, sizeof detail, "%s", _("missing"));
    if (context == build_tree) {
        char command[PATH_MAX * 2 + 64];
        snprintf(command, sizeof command, "LOCPATH=%s/locale %s %s", build_dir, run_command(), check_command());
        text(fix, sizeof fix, N_("the build makes it: %s; for the whole system, %s"), command, system_locale_fix());
    } else {
        snprintf(fix, sizeof fix, "%s", system_locale_fix());
    }
    fail(N_("glibc locale zh_TW.BIG5"), detail, fix);
}

/* The system's conversions between Big5 and EUC-TW, by the names the
   module asks for first and the names glibc knows. */
static void check_iconv(void)
{
    const char *to_euc[] = {"zh_TW-euc", "EUC-TW"}, *from_big5[] = {"zh_TW-big5", "BIG5"};
    const char *to_euc_names = iconv_names(to_euc, from_big5, 2);
    const char *to_big5_names = iconv_names(from_big5, to_euc, 2);
    if (to_euc_names && to_big5_names) {
        char detail[160];
        snprintf(detail, sizeof detail, "%s; %s", to_euc_names, to_big5_names);
        ok(N_("iconv Big5 and EUC-TW"), detail);
        return;
    }
    fail(N_("iconv Big5 and EUC-TW"), _("the system cannot convert between Big5 and EUC-TW"),
         _("install glibc's conversion modules (libc6; BIG5.so and EUC-TW.so in gconv)"));
}

/* The version of the Debian package that holds libX11, or "". */
static const char *libx11_package_version(void)
{
    static char version[128];
    version[0] = '\0';
    FILE *p = popen("dpkg-query -W -f='${Version}' libx11-6 2>/dev/null", "r");
    if (p == NULL)
        return version;
    if (fgets(version, sizeof version, p) == NULL)
        version[0] = '\0';
    version[strcspn(version, "\n")] = '\0';
    pclose(p);
    return version;
}

/* What gives a vozid5 that knows this libX11, in this installation. */
static const char *records_fix(char *fix, size_t size)
{
    char libx11[160], command[PATH_MAX * 2 + 64];
    const char *version = libx11_package_version();
    if (version[0] != '\0')
        snprintf(libx11, sizeof libx11, "libx11-6 %s", version);
    else
        snprintf(libx11, sizeof libx11, "libX11");
    switch (context) {
    case build_tree:
        snprintf(command, sizeof command, "cmake %s && cmake --build %s", build_dir, build_dir);
        break;
    case package:
        snprintf(command, sizeof command, "sudo apt-get install vozid5");
        break;
    case installed:
        snprintf(command, sizeof command, "cmake BUILD-DIR && cmake --build BUILD-DIR && sudo cmake --install BUILD-DIR");
        break;
    }
    return text(fix, size,
                N_("a vozid5 built for this libX11 (%s) is needed: %s; until then the registrar steps aside, and "
                   "Big5 clients get libX11's own locale (if there is none yet, report it to <%s> with the line "
                   "above)"),
                libx11, command, VOZID5_BUG_ADDRESS);
}

/* A libX11 of another build whose records the registrar found laid out
   otherwise (an upgrade of libx11-6): said first, since every check that
   reads them would misread them.  The registrar has stepped aside. */
static void check_records(struct findings *f)
{
    char fix[PATH_MAX * 2 + 512];
    const char *const *records = dlsym(RTLD_DEFAULT, "vozid5_registrar_records");
    if (records == NULL || *records == NULL)
        return;  /* they fit, or no registrar: said with the registrar's line */
    f->records_differ = 1;
    fail(N_("libX11's records are as built for"), *records, records_fix(fix, sizeof fix));
}

static void check_locale_data(struct findings *f)
{
    char detail[512];
    if (f->records_differ)
        return;  /* read as declared, they would read wrong */
    XLCd data = _XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods);
    if (data != NULL && data->core->pub.codeset != NULL && data->core->gen.codeset_num >= 2) {
        const XLCdGenericPart *gen = &data->core->gen;
        text(detail, sizeof detail, N_("code set %s, charsets %s and %s"), data->core->pub.codeset,
             gen->codeset_list[0]->charset_list[0]->name, gen->codeset_list[1]->charset_list[0]->name);
        ok(N_("libX11 zh_TW.big5 locale data"), detail);
        f->data_ok = 1;
    } else {
        fail(N_("libX11 zh_TW.big5 locale data"), _("missing or without its code sets"),
             "sudo apt-get install libx11-data");
    }
    if (data != NULL)
        _XlcDestroyLC(data);
}

/* The fix for a module the registrar could not load: VOZID5_MODULE when
   that named it, else the installation's own. */
static const char *module_fix(char *fix, size_t size)
{
    const char *env = secure_getenv("VOZID5_MODULE");
    if (env == NULL || *env == '\0') {
        snprintf(fix, size, "%s", restore_fix());
        return fix;
    }
    char own[PATH_MAX + 64] = "";
    if (context == build_tree)
        snprintf(own, sizeof own, "%s/lib/locale/zh_TW.BIG5/libs/vozid5.so.2", build_dir);
    return text(fix, size,
                own[0] ? N_("VOZID5_MODULE=%s names the module to load: unset it, or name a module that "
                            "exists (this build's: %s)")
                       : N_("VOZID5_MODULE=%s names the module to load: unset it, or name a module that "
                            "exists"),
                env, own);
}

/* The registrar, mapped: what it says of libX11's records and of the
   module it loaded. */
static void check_mapped_registrar(struct findings *f, const char *registrar)
{
    char detail[PATH_MAX * 2 + 64], fix[PATH_MAX * 2 + 512];
    ok(N_("the registrar is mapped"), registrar);
    if (f->records_differ)
        return;  /* it stepped aside, as said above */
    const char *const *module = dlsym(RTLD_DEFAULT, "vozid5_registrar_module");
    const char *const *failure = dlsym(RTLD_DEFAULT, "vozid5_registrar_failure");
    if (module == NULL || *module == NULL) {
        fail(N_("the registrar loaded the module"), _("it tried no module: is libX11 in this program?"),
             _("fix the lines above first"));
    } else if (failure != NULL && *failure != NULL) {
        text(detail, sizeof detail, N_("could not load %s: %s"), *module, *failure);
        fail(N_("the registrar loaded the module"), detail, module_fix(fix, sizeof fix));
    } else {
        ok(N_("libX11's records are as built for"), f->libx11);
        ok(N_("the registrar loaded the module"), *module);
        snprintf(f->expected_module, sizeof f->expected_module, "%s", *module);
    }
}

/* LD_PRELOAD names a registrar that the dynamic loader did not map. */
static void check_unmapped_registrar(const char *named)
{
    char detail[PATH_MAX + 256], fix[PATH_MAX * 2 + 512];
    struct stat st;
    if (stat(named, &st) != 0)
        text(detail, sizeof detail, N_("LD_PRELOAD names %s, which does not exist"), named);
    else
        text(detail, sizeof detail,
             N_("LD_PRELOAD names %s, but the dynamic loader did not map it (LD_DEBUG=files shows why)"), named);
    char own[PATH_MAX + 64];
    if (context == build_tree)
        snprintf(own, sizeof own, "%s/vozid5-registrar.so", self_dir);
    else
        snprintf(own, sizeof own, "%s", VOZID5_REGISTRAR_INSTALL_PATH);
    if (strcmp(named, own) == 0)
        snprintf(fix, sizeof fix, "%s", restore_fix());
    else
        text(fix, sizeof fix,
             N_("LD_PRELOAD names another file than this installation's registrar %s: run X clients with "
                "%s PROGRAM, which names it"),
             own, run_command());
    fail(N_("the registrar is mapped"), detail, fix);
}

/* A libX11 that loads locale modules: the module where it looks, and its
   line first in XI18N_OBJS. */
static void check_module_installed(const char *lib_dir, const char *expected_module)
{
    char fix[PATH_MAX * 3 + 512];
    if (access(expected_module, R_OK) == 0) {
        ok(N_("the module is installed"), expected_module);
        return;
    }
    if (context == build_tree)
        text(fix, sizeof fix,
             N_("install this build where that libX11 looks: cmake --install %s with -DVOZID5_X_LOCALE_LIBDIR=%s"),
             build_dir, lib_dir);
    else if (context == package)
        text(fix, sizeof fix, N_("the package installed it as %s, for the libX11 of Debian: link it there, sudo ln -s %s %s"),
             VOZID5_MODULE_INSTALL_PATH, VOZID5_MODULE_INSTALL_PATH, expected_module);
    else
        text(fix, sizeof fix,
             N_("install it where that libX11 looks: configure with -DVOZID5_X_LOCALE_LIBDIR=%s and run "
                "cmake --install"),
             lib_dir);
    fail(N_("the module is installed"), expected_module, fix);
}

static void check_xi18n_objs(const char *data_dir)
{
    char path[PATH_MAX + 32], line[512], detail[PATH_MAX + 640], fix[PATH_MAX * 3 + 512];
    snprintf(path, sizeof path, "%s/zh_TW.big5/XI18N_OBJS", data_dir);
    first_xlc_line(path, line, sizeof line);
    if (strstr(line, "zh_TW.BIG5/libs/vozid5") && strstr(line, "_VavIzu5Ravize")) {
        ok(N_("XI18N_OBJS lists the module first"), path);
        return;
    }
    text(detail, sizeof detail, N_("%s: first XLC line is \"%s\""), path, line);
    if (context == package) {
        /* The package has no vozid5-xlc-register: Debian's libX11 needs
           none, and the package edits no file of another. */
        text(fix, sizeof fix,
             N_("put the line of %s first among the XLC lines of %s (again after each upgrade of libX11's locale data)"),
             "/usr/share/vozid5/XI18N_OBJS.zh_TW.big5", path);
    } else {
        char command[PATH_MAX * 2 + 64];
        snprintf(command, sizeof command, "%s%s%s %s", access(path, W_OK) == 0 ? "" : "sudo ",
                 context == build_tree ? self_dir : "",
                 context == build_tree ? "/vozid5-xlc-register" : "vozid5-xlc-register", data_dir);
        text(fix, sizeof fix, N_("%s (again after each upgrade of libX11's locale data)"), command);
    }
    fail(N_("XI18N_OBJS lists the module first"), detail, fix);
}

static void check_loadable_libx11(struct findings *f)
{
    char detail[PATH_MAX * 2 + 64], data_dir[PATH_MAX], lib_dir[PATH_MAX];
    locale_dirs_of(f->libx11, data_dir, lib_dir, sizeof data_dir);
    ok(N_("libX11 loads locale modules"), text(detail, sizeof detail, N_("%s loads them from %s"), f->libx11, lib_dir));
    snprintf(f->expected_module, sizeof f->expected_module, "%s/zh_TW.BIG5/libs/vozid5.so.2", lib_dir);
    check_module_installed(lib_dir, f->expected_module);
    check_xi18n_objs(data_dir);
}

/* Neither a registrar nor a libX11 that loads locale modules. */
static void check_no_way_in(const struct findings *f)
{
    char detail[PATH_MAX + 128], fix[PATH_MAX * 3 + 128], here[PATH_MAX * 2 + 64];
    text(detail, sizeof detail, N_("no: %s cannot load locale modules, and no registrar is mapped"), f->libx11);
    snprintf(here, sizeof here, "%s %s", run_command(), check_command());
    text(fix, sizeof fix, N_("run X clients with the registrar: %s PROGRAM (here: %s)"), run_command(), here);
    fail(N_("libX11 loads locale modules"), detail, fix);
}

/* How the module reaches libX11: through the registrar, mapped into this
   process, or through libX11's own loading of locale modules.  Run after
   the Big5 locale is first opened, when the registrar maps the module. */
static void check_way_in(struct findings *f)
{
    const int failures_before = failures;
    const char *named = preloaded_registrar();
    char registrar[PATH_MAX];
    snprintf(registrar, sizeof registrar, "%s", mapped("vozid5-registrar"));
    f->registrar_mapped = registrar[0] != '\0';
    if (f->registrar_mapped)
        check_mapped_registrar(f, registrar);
    else if (named[0] != '\0')
        check_unmapped_registrar(named);
    else if (dlsym(RTLD_DEFAULT, "_XInitDynamicOM") != NULL)
        check_loadable_libx11(f);
    else
        check_no_way_in(f);
    f->route_failed = failures > failures_before;
}

/* Which file's procedure serves the Big5 locale's Compound Text encoder,
   as libX11 itself opens it. */
static void check_served_by_module(const struct findings *f, XlcConv encoder)
{
    char detail[PATH_MAX * 2 + 64];
    Dl_info where;
    const char *server = encoder != NULL && dladdr((void *)encoder->methods->convert, &where) != 0 &&
                                 where.dli_fname != NULL ? where.dli_fname : "";
    const int by_module = strstr(server, "vozid5.so.2") != NULL;
    const char *fix_above = f->route_failed || !f->data_ok ? _("fix the lines above first") : NULL;
    if (by_module && (f->expected_module[0] == '\0' || same_file(server, f->expected_module))) {
        ok(N_("libX11 uses the module's converters"), server);
    } else if (by_module) {
        text(detail, sizeof detail, N_("served by %s, not by %s"), server, f->expected_module);
        fail(N_("libX11 uses the module's converters"), detail,
             fix_above ? fix_above : _("remove the other copy, or unset VOZID5_MODULE"));
    } else {
        text(detail, sizeof detail, N_("the Big5 locale is served by %s"), server[0] ? server : _("no converter at all"));
        fail(N_("libX11 uses the module's converters"), detail,
             fix_above ? fix_above
                       : _("the module was loaded but did not take the locale: run LD_DEBUG=files "
                           "vozid5-check and see the README's troubleshooting table"));
    }
}

/* A sentence to CNS 11643 and back. */
static void check_round_trip(XlcConv encoder, XlcConv decoder)
{
    char ct[64], back[64], detail[256], sentence_shown[64];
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
        ok(N_("round trip through Compound Text"),
           text(detail, sizeof detail, N_("\"%s\" as CNS 11643 and back"), shown(sentence, sentence_shown, sizeof sentence_shown)));
    else
        fail(N_("round trip through Compound Text"), _("the sentence does not come back as CNS 11643"),
             failures > 0 ? _("fix the lines above first") : _("the module's converters answered wrongly: report it"));
}

/* The converters libX11 opens for the Big5 locale: whose they are, and
   whether a sentence comes back through them. */
static void check_converters(const struct findings *f, XLCd lcd)
{
    XlcConv encoder = lcd ? _XlcOpenConverter(lcd, "multiByte", lcd, "compoundText") : NULL;
    XlcConv decoder = lcd ? _XlcOpenConverter(lcd, "compoundText", lcd, "multiByte") : NULL;
    check_served_by_module(f, encoder);
    check_round_trip(encoder, decoder);
    if (encoder)
        _XlcCloseConverter(encoder);
    if (decoder)
        _XlcCloseConverter(decoder);
}

/* ---------------------------------------------------------------------------
   The command */

static int usage_or_version(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf(_("Usage: %s [--help | --version]\n"
                 "Check, one line each, what the Big5 locale module vozid5 needs, through the\n"
                 "libX11 this program runs with, and print the fix for what is missing.  In a\n"
                 "locale other than Big5, check the whole session in that locale too; with an\n"
                 "X display, the fonts that Big5 text is drawn with.\n"
                 "\n"
                 "Run it the way X clients are run: as vozid5-run vozid5-check with a libX11\n"
                 "that cannot load locale modules (Debian's), or alone with one that can, or\n"
                 "in a terminal of a whole session.\n"
                 "\n"
                 "Exit status: 0 when all is well, 1 when something is missing, 2 on a usage\n"
                 "error.\n"),
               program);
        print_bug_address(stdout);
        return finish_stdout(program);
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
        return print_version(program);
    fprintf(stderr, _("%s: unexpected argument %s\nUsage: %s [--help | --version]\n"), program, argv[1], program);
    return 2;
}

/* The user's locale, in which the whole session is checked, or null when
   it is not checked: Big5 is what the module serves, and C's locale data
   libX11 makes with its own loader, which the readers leave alone. */
static const char *whole_session_locale(char *into, size_t size)
{
    const char *user_ctype = setlocale(LC_CTYPE, NULL);
    snprintf(into, size, "%s", user_ctype ? user_ctype : "C");
    if (strcasecmp(nl_langinfo(CODESET), "BIG5") == 0 || strcmp(into, "C") == 0 || strcmp(into, "POSIX") == 0)
        return NULL;
    return into;
}

/* The last lines, and the exit status. */
static int summary(const char *session_locale)
{
    if (failures > 0) {
        printf(ngettext("\n%d problem found.\n", "\n%d problems found.\n", (unsigned long)failures), failures);
        return 1;
    }
    if (session_locale != NULL)
        printf(_("\nAll is well: Big5 clients can exchange Chinese with EUC-TW clients, and clients in %s read it.\n"),
               session_locale);
    else
        printf("%s", _("\nAll is well: Big5 clients can exchange Chinese with EUC-TW clients.\n"));
    if (warnings > 0)
        printf(ngettext("See the warning above.\n", "See the warnings above.\n", (unsigned long)warnings));
    return 0;
}

int main(int argc, char **argv)
{
    open_messages();
    if (argc > 1)
        return usage_or_version(argc, argv);
    find_context();
    char user_locale[128];
    const char *session_locale = whole_session_locale(user_locale, sizeof user_locale);
    struct findings f = {.libx11 = "libX11"};
    Dl_info x11;
    if (dladdr((void *)_XlcCreateLC, &x11) != 0 && x11.dli_fname != NULL)
        snprintf(f.libx11, sizeof f.libx11, "%s", x11.dli_fname);

    check_glibc_locale();
    check_iconv();
    check_records(&f);
    check_locale_data(&f);
    /* The registrar maps the module when a Big5 locale is first opened. */
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    check_way_in(&f);
    check_converters(&f, lcd);
    if (session_locale != NULL)
        check_whole_session(session_locale, f.registrar_mapped && !f.records_differ);
    check_fonts();
    check_login(f.registrar_mapped);
    return summary(session_locale);
}
