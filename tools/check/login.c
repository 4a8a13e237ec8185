/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#include "login.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* S without the blanks around it, in place. */
static char *trimmed(char *s)
{
    /* The cast matters: isspace is undefined for a negative char, which a byte above 0x7F can be. */
    while (isspace((unsigned char)*s))
        s++;
    size_t n = strlen(s);
    while (n > 0 && isspace((unsigned char)s[n - 1]))
        s[--n] = '\0';
    return s;
}

enum session_switch read_switch(const char *value)
{
    static const char *const on[] = {"yes", "true", "on", "1"}, *const off[] = {"no", "false", "off", "0"};
    char copy[256];
    /* trimmed writes into its argument, so it works on a copy, cut at 255 bytes. */
    snprintf(copy, sizeof copy, "%s", value);
    const char *v = trimmed(copy);
    if (*v == '\0')
        return switch_none;
    /* One index walks both lists, so they must stay the same length. */
    for (size_t i = 0; i < sizeof on / sizeof *on; i++) {
        if (strcasecmp(v, on[i]) == 0)
            return switch_on;
        if (strcasecmp(v, off[i]) == 0)
            return switch_off;
    }
    return switch_unknown;
}

int switch_line(const char *path, char *value, size_t size)
{
    static const char name[] = "VOZID5_WHOLE_SESSION=";
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return 0;
    char line[1024];
    int found = 0;
    while (fgets(line, sizeof line, file) != NULL) {
        char *s = trimmed(line);
        if (strncmp(s, "export", 6) == 0 && isspace((unsigned char)s[6]))
            s = trimmed(s + 6);
        if (strncmp(s, name, sizeof name - 1) != 0)
            continue;
        s += sizeof name - 1;
        /* A comment after blanks. */
        for (char *c = s; *c != '\0'; c++) {
            /* Only a # after a blank starts a comment: "yes # note" gives "yes ", while "yes#note"
               stays whole. */
            if (isspace((unsigned char)c[0]) && c[1] == '#') {
                *c = '\0';
                break;
            }
        }
        s = trimmed(s);
        size_t n = strlen(s);
        /* s and n move together so that s[n - 1] is still the last character; a lone quote leaves
           n at 0, which the next test must check first. */
        if (*s == '"' || *s == '\'')
            s++, n--;
        if (n > 0 && (s[n - 1] == '"' || s[n - 1] == '\''))
            s[--n] = '\0';
        /* The loop goes on, so a later line overwrites this value. An empty one still counts as
           found, and read_switch makes it switch_none. */
        snprintf(value, size, "%s", s);
        found = 1;
    }
    fclose(file);
    return found;
}

static int set(const char *name)
{
    const char *v = getenv(name);
    return v != NULL && *v != '\0';
}

enum login_kind this_login(void)
{
    const char *type = getenv("XDG_SESSION_TYPE");
    if (type != NULL && strcmp(type, "wayland") == 0)
        return login_wayland;
    if (type != NULL && strcmp(type, "x11") == 0)
        return login_x11;
    if (type != NULL && strcmp(type, "tty") == 0)
        return set("DISPLAY") ? login_startx : login_console;
    /* Tested before DISPLAY, since a Wayland session with Xwayland sets both. */
    if (set("WAYLAND_DISPLAY"))
        return login_wayland;
    return set("DISPLAY") ? login_x11 : login_unknown;
}
