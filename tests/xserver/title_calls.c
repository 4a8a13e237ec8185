/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A client of the project's own that retitles its window with each of
   libX11's title calls, one command a line on standard input (TEXT in
   hexadecimal: in the locale's encoding, or UTF-8 where the call takes
   UTF-8).  It prints its window's id first and "ok" after each command,
   once the server has done it.
     mb TEXT       XmbSetWMProperties, window and icon title
     utf8 TEXT     Xutf8SetWMProperties (UTF-8), window and icon title
     wc TEXT       XwcTextListToTextProperty, then XSetWMName (libX11 has
                   no XwcSetWMProperties)
     name TEXT     XmbTextListToTextProperty (XCompoundTextStyle), then
                   XSetWMName
     icon TEXT     the same, then XSetWMIconName
     text TEXT     the same, then XSetTextProperty on WM_NAME
     store TEXT    XStoreName (STRING)
     own TEXT      XChangeProperty of _NET_WM_NAME, UTF8_STRING (UTF-8),
                   as a program that writes its own writes it
     unown         XDeleteProperty of _NET_WM_NAME
     delete        XDeleteProperty of WM_NAME
     map           XMapWindow, for a window manager to manage it
     threads N TEXT  N threads in 50 rounds: in each they wait for one
                   another, then each retitles a window of its own and the
                   shared window (TEXT, its number and the round's); after
                   each round the shared window's _NET_WM_NAME is compared
                   with its WM_NAME read through the locale.  Prints the
                   threads' windows, then "in step K of 50 rounds"
     many N TEXT [OWN]  N new windows, each titled with XmbSetWMProperties,
                   after its own _NET_WM_NAME OWN (UTF-8) when given;
                   prints their ids
     retitle ID TEXT  XmbSetWMProperties on window ID
   Threads are initialised, as a threaded program does. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { rounds = 50, max_threads = 16 };

static Display *display;
static Window shared;

static size_t from_hex(const char *hex, char *out, size_t room)
{
    size_t n = 0;
    unsigned byte;
    while (n + 1 < room && sscanf(hex, "%2x", &byte) == 1) {
        out[n++] = (char)byte;
        hex += 2;
    }
    out[n] = '\0';
    return n;
}

static Window new_window(void)
{
    return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 30, 0, 0, 0);
}

/* TEXT as Compound Text, stored with one of libX11's calls. */
enum setter { with_set_wm_name, with_set_wm_icon_name, with_set_text_property };
static void set_with(Window w, char *text, enum setter setter)
{
    XTextProperty p;
    if (XmbTextListToTextProperty(display, &text, 1, XCompoundTextStyle, &p) < 0)
        return;
    switch (setter) {
    case with_set_wm_name: XSetWMName(display, w, &p); break;
    case with_set_wm_icon_name: XSetWMIconName(display, w, &p); break;
    case with_set_text_property: XSetTextProperty(display, w, &p, XA_WM_NAME); break;
    }
    XFree(p.value);
}

static pthread_barrier_t round_start, round_end;

struct worker {
    pthread_t thread;
    Window own;
    const char *text;
    int number;
};

static void *retitle(void *arg)
{
    struct worker *k = arg;
    for (int r = 0; r < rounds; r++) {
        char title[512];
        snprintf(title, sizeof title, "%s %d.%d", k->text, k->number, r);
        pthread_barrier_wait(&round_start);
        XmbSetWMProperties(display, k->own, title, title, NULL, 0, NULL, NULL, NULL);
        set_with(shared, title, with_set_wm_name);
        pthread_barrier_wait(&round_end);
    }
    return NULL;
}

/* Whether W's _NET_WM_NAME is the UTF-8 of its WM_NAME as the locale
   reads it. */
static int in_step(Window w, Atom net_wm_name, Atom utf8_string)
{
    XTextProperty p;
    char **list = NULL;
    int count = 0;
    if (!XGetWMName(display, w, &p))
        return 0;
    const int read = XmbTextPropertyToTextList(display, &p, &list, &count) == Success && count == 1;
    XFree(p.value);
    char utf8[2048] = "";
    if (read) {
        iconv_t cd = iconv_open("UTF-8", nl_langinfo(CODESET));
        char *in = list[0], *out = utf8;
        size_t in_left = strlen(in), out_left = sizeof utf8 - 1;
        iconv(cd, &in, &in_left, &out, &out_left);
        *out = '\0';
        iconv_close(cd);
    }
    if (list != NULL)
        XFreeStringList(list);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *value = NULL;
    if (XGetWindowProperty(display, w, net_wm_name, 0, 512, False, AnyPropertyType, &type, &format, &items, &after,
                           &value) != Success)
        return 0;
    const int same = read && type == utf8_string && items == strlen(utf8) && memcmp(value, utf8, items) == 0;
    XFree(value);
    return same;
}

static void run_threads(int n, const char *text, Atom net_wm_name, Atom utf8_string)
{
    struct worker workers[max_threads];
    if (n > max_threads)
        n = max_threads;
    pthread_barrier_init(&round_start, NULL, (unsigned)n + 1);
    pthread_barrier_init(&round_end, NULL, (unsigned)n + 1);
    for (int i = 0; i < n; i++) {
        workers[i] = (struct worker){.own = new_window(), .text = text, .number = i};
        printf("0x%lx\n", workers[i].own);
    }
    for (int i = 0; i < n; i++)
        pthread_create(&workers[i].thread, NULL, retitle, &workers[i]);
    int kept = 0;
    for (int r = 0; r < rounds; r++) {
        pthread_barrier_wait(&round_start);
        pthread_barrier_wait(&round_end);
        XSync(display, False);
        kept += in_step(shared, net_wm_name, utf8_string);
    }
    for (int i = 0; i < n; i++)
        pthread_join(workers[i].thread, NULL);
    pthread_barrier_destroy(&round_start);
    pthread_barrier_destroy(&round_end);
    printf("in step %d of %d rounds\n", kept, rounds);
}

int main(void)
{
    if (setlocale(LC_ALL, "") == NULL || !XSupportsLocale()) {
        fprintf(stderr, "the locale is not supported\n");
        return 1;
    }
    XInitThreads();
    if ((display = XOpenDisplay(NULL)) == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    shared = new_window();
    printf("0x%lx\n", shared);
    fflush(stdout);
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);

    char line[4096], text[2048];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16] = "", hex[4096] = "";
        int count = 0;
        char own[4096] = "";
        unsigned long id = 0;
        if (sscanf(line, "threads %d %4095s", &count, hex) == 2) {
            from_hex(hex, text, sizeof text);
            run_threads(count, text, net_wm_name, utf8_string);
        } else if (sscanf(line, "many %d %4095s %4095s", &count, hex, own) >= 2) {
            from_hex(hex, text, sizeof text);
            char own_text[2048];
            const size_t own_length = from_hex(own, own_text, sizeof own_text);
            for (int i = 0; i < count; i++) {
                const Window w = new_window();
                if (own_length > 0)
                    XChangeProperty(display, w, net_wm_name, utf8_string, 8, PropModeReplace,
                                    (unsigned char *)own_text, (int)own_length);
                XmbSetWMProperties(display, w, text, text, NULL, 0, NULL, NULL, NULL);
                printf("0x%lx\n", w);
            }
        } else if (sscanf(line, "retitle %lx %4095s", &id, hex) == 2) {
            from_hex(hex, text, sizeof text);
            XmbSetWMProperties(display, (Window)id, text, text, NULL, 0, NULL, NULL, NULL);
        } else {
            sscanf(line, "%15s %4095s", command, hex);
            const size_t length = from_hex(hex, text, sizeof text);
            if (strcmp(command, "mb") == 0) {
                XmbSetWMProperties(display, shared, text, text, NULL, 0, NULL, NULL, NULL);
            } else if (strcmp(command, "utf8") == 0) {
                Xutf8SetWMProperties(display, shared, text, text, NULL, 0, NULL, NULL, NULL);
            } else if (strcmp(command, "wc") == 0) {
                wchar_t wide[1024];
                wchar_t *list[] = {wide};
                XTextProperty p;
                if (mbstowcs(wide, text, 1024) != (size_t)-1 &&
                    XwcTextListToTextProperty(display, list, 1, XCompoundTextStyle, &p) >= 0) {
                    XSetWMName(display, shared, &p);
                    XFree(p.value);
                }
            } else if (strcmp(command, "name") == 0) {
                set_with(shared, text, with_set_wm_name);
            } else if (strcmp(command, "icon") == 0) {
                set_with(shared, text, with_set_wm_icon_name);
            } else if (strcmp(command, "text") == 0) {
                set_with(shared, text, with_set_text_property);
            } else if (strcmp(command, "store") == 0) {
                XStoreName(display, shared, text);
            } else if (strcmp(command, "own") == 0) {
                XChangeProperty(display, shared, net_wm_name, utf8_string, 8, PropModeReplace,
                                (unsigned char *)text, (int)length);
            } else if (strcmp(command, "unown") == 0) {
                XDeleteProperty(display, shared, net_wm_name);
            } else if (strcmp(command, "delete") == 0) {
                XDeleteProperty(display, shared, XA_WM_NAME);
            } else if (strcmp(command, "map") == 0) {
                XMapWindow(display, shared);
            } else {
                fprintf(stderr, "unknown command: %s", line);
                return 2;
            }
        }
        XSync(display, False);
        printf("ok\n");
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
