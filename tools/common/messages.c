/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#define _GNU_SOURCE
#include "messages.h"

#include <errno.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

#ifndef VOZID5_VERSION
#define VOZID5_VERSION "unknown"
#endif
#ifndef VOZID5_LOCALEDIR
#define VOZID5_LOCALEDIR "/usr/local/share/locale"
#endif
#ifndef VOZID5_BUG_ADDRESS
#define VOZID5_BUG_ADDRESS "vozid5@example.org"
#endif

static const char domain[] = "vozid5";

/* Returns the directory two levels above the running executable if it holds CMakeCache.txt,
   otherwise NULL: /b/tools/prog gives /b. The answer, even a negative one, is worked out once and
   kept in static storage, so callers must not free it. */
const char *own_build_tree(void)
{
    static char dir[PATH_MAX];
    static int known;
    if (!known) {
        known = 1;
        /* readlink writes no terminator, hence the byte held back; a failure returns -1 and leaves
           an empty string. */
        ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
        dir[n > 0 ? n : 0] = '\0';
        for (int up = 0; up < 2; up++) {
            char *slash = strrchr(dir, '/');
            if (slash != NULL)
                *slash = '\0';
        }
        char cache[PATH_MAX + 32];
        snprintf(cache, sizeof cache, "%s/CMakeCache.txt", dir);
        /* An empty dir must not pass, or the test would look at /CMakeCache.txt in the root. */
        if (dir[0] == '\0' || access(cache, F_OK) != 0)
            dir[0] = '\0';
    }
    return dir[0] != '\0' ? dir : NULL;
}

void open_messages(void)
{
    /* Must come first: nl_langinfo below reports the character set of the locale chosen here. */
    setlocale(LC_ALL, "");
    const char *build = own_build_tree();
    if (build != NULL) {
        char dir[PATH_MAX + 16];
        snprintf(dir, sizeof dir, "%s/messages", build);
        bindtextdomain(domain, dir);
    } else {
        bindtextdomain(domain, VOZID5_LOCALEDIR);
    }
    bind_textdomain_codeset(domain, nl_langinfo(CODESET));
    textdomain(domain);
}

/* Returns 0 or 1, which print_version passes on. */
int finish_stdout(const char *program)
{
    /* Flushing brings out errors still hidden by buffering, while ferror remembers those of
       earlier writes. */
    if (fflush(stdout) == 0 && !ferror(stdout))
        return 0;
    /* errno can be zero if only an earlier write failed, so EIO stands in. */
    const int error = errno ? errno : EIO;
    fprintf(stderr, "%s: %s: %s\n", program, _("cannot write to standard output"), strerror(error));
    return 1;
}

/* The same lines as the shell commands' print_version, message for
   message, so that one translation serves both. */
int print_version(const char *program)
{
    printf("%s (vozid5) %s\n", program, VOZID5_VERSION);
    printf(_("Copyright (C) %s %s"), "2026", _("The vozid5 developers"));
    printf("\n%s\n%s\n%s\n", _("License MIT: <https://opensource.org/licenses/MIT>"),
           _("This is free software: you are free to change and redistribute it."),
           _("There is NO WARRANTY, to the extent permitted by law."));
    return finish_stdout(program);
}

void print_bug_address(FILE *f)
{
    fputc('\n', f);
    fprintf(f, _("Report bugs to: <%s>"), VOZID5_BUG_ADDRESS);
    fputc('\n', f);
}
