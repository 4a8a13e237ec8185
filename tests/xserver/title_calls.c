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
     many-mb TEXT, many-store TEXT, many-delete  the window's title call
                   (mb, store, delete) on each window of the last `many'
     many-destroy  XDestroyWindow on every second window of the last
                   `many', which the client then forgets
     threads-many N M TEXT  N threads, each with M new windows of its own,
                   retitling them in 50 rounds with mb, name, store and
                   delete in turn, mb last
     reopen        XCloseDisplay, then XOpenDisplay and a new window in
                   place of the first; prints its id, and whether the new
                   connection has the old one's address and the window the
                   old one's id ("same address", "same id")
     verify        prints "in step K of N windows": how many of the
                   windows this client made have the EWMH title the
                   registrar owes them: the program's own _NET_WM_NAME
                   where it wrote one (none where it removed it), else
                   the UTF-8 of WM_NAME as the locale reads it when that
                   is Compound Text read whole, else none
   With the argument "late" the client opens no locale of libX11's before
   its first title call (XSupportsLocale is left out).  Threads are
   initialised, as a threaded program does. */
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
static Atom net_wm_name, utf8_string;

/* Every window this client made, with what it wrote into its
   _NET_WM_NAME itself: the threads add theirs too. */
enum own_state { own_none, own_written, own_removed };
struct made {
    Window window;
    enum own_state own;
    char own_text[256];
};
static struct made *made;
static size_t made_count, made_room;
static pthread_mutex_t made_lock = PTHREAD_MUTEX_INITIALIZER;
/* The windows of the last `many'. */
static size_t many_first, many_count;

static struct made *made_window(Window w)
{
    for (size_t i = 0; i < made_count; i++)
        if (made[i].window == w)
            return &made[i];
    return NULL;
}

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
    const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 30, 0, 0, 0);
    pthread_mutex_lock(&made_lock);
    if (made_count == made_room) {
        made_room = made_room ? 2 * made_room : 64;
        made = realloc(made, made_room * sizeof *made);
        if (made == NULL)
            abort();
    }
    made[made_count++] = (struct made){.window = w};
    pthread_mutex_unlock(&made_lock);
    return w;
}

static void write_own(Window w, const char *text, size_t length)
{
    XChangeProperty(display, w, net_wm_name, utf8_string, 8, PropModeReplace, (const unsigned char *)text,
                    (int)length);
    pthread_mutex_lock(&made_lock);
    struct made *m = made_window(w);
    if (m != NULL) {
        m->own = own_written;
        snprintf(m->own_text, sizeof m->own_text, "%.*s", (int)length, text);
    }
    pthread_mutex_unlock(&made_lock);
}

static void remove_own(Window w)
{
    XDeleteProperty(display, w, net_wm_name);
    pthread_mutex_lock(&made_lock);
    struct made *m = made_window(w);
    if (m != NULL)
        m->own = own_removed;
    pthread_mutex_unlock(&made_lock);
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

struct many_worker {
    pthread_t thread;
    Window *own;
    int count;
    const char *text;
    int number;
};

static void *retitle_many(void *arg)
{
    struct many_worker *k = arg;
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < k->count; i++) {
            char title[512];
            snprintf(title, sizeof title, "%s %d.%d.%d", k->text, k->number, i, r);
            switch (r == rounds - 1 ? 0 : (r + i) % 4) {
            case 0: XmbSetWMProperties(display, k->own[i], title, title, NULL, 0, NULL, NULL, NULL); break;
            case 1: set_with(k->own[i], title, with_set_wm_name); break;
            case 2: XStoreName(display, k->own[i], "plain title"); break;
            case 3: XDeleteProperty(display, k->own[i], XA_WM_NAME); break;
            }
        }
    }
    return NULL;
}

static void run_threads_many(int n, int m, const char *text)
{
    struct many_worker workers[max_threads];
    if (n > max_threads)
        n = max_threads;
    for (int i = 0; i < n; i++) {
        workers[i] = (struct many_worker){.own = calloc((size_t)m, sizeof(Window)), .count = m, .text = text,
                                          .number = i};
        for (int j = 0; j < m; j++)
            workers[i].own[j] = new_window();
    }
    for (int i = 0; i < n; i++)
        pthread_create(&workers[i].thread, NULL, retitle_many, &workers[i]);
    for (int i = 0; i < n; i++) {
        pthread_join(workers[i].thread, NULL);
        free(workers[i].own);
    }
}

/* The EWMH title the registrar owes W: *expected, or 0 for none. */
static int owed_title(Window w, enum own_state own, const char *own_text, char *expected, size_t room)
{
    if (own == own_written) {
        snprintf(expected, room, "%s", own_text);
        return 1;
    }
    if (own == own_removed)
        return 0;
    XTextProperty p;
    char **list = NULL;
    int count = 0;
    if (!XGetWMName(display, w, &p))
        return 0;
    const int read = p.encoding == XInternAtom(display, "COMPOUND_TEXT", False) &&
                     XmbTextPropertyToTextList(display, &p, &list, &count) == Success && count == 1;
    XFree(p.value);
    if (read) {
        iconv_t cd = iconv_open("UTF-8", nl_langinfo(CODESET));
        char *in = list[0], *out = expected;
        size_t in_left = strlen(in), out_left = room - 1;
        iconv(cd, &in, &in_left, &out, &out_left);
        *out = '\0';
        iconv_close(cd);
    }
    if (list != NULL)
        XFreeStringList(list);
    return read;
}

/* Whether W's _NET_WM_NAME is what the registrar owes it. */
static int in_step_with(Window w, enum own_state own, const char *own_text)
{
    char expected[2048] = "";
    const int owed = owed_title(w, own, own_text, expected, sizeof expected);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *value = NULL;
    if (XGetWindowProperty(display, w, net_wm_name, 0, 512, False, AnyPropertyType, &type, &format, &items, &after,
                           &value) != Success)
        return 0;
    const int same = owed ? type == utf8_string && items == strlen(expected) && memcmp(value, expected, items) == 0
                          : type == None;
    if (value != NULL)
        XFree(value);
    return same;
}

static void verify(void)
{
    size_t kept = 0, windows = 0;
    for (size_t i = 0; i < made_count; i++) {
        if (made[i].window == None)
            continue;
        windows++;
        kept += (size_t)in_step_with(made[i].window, made[i].own, made[i].own_text);
    }
    printf("in step %zu of %zu windows\n", kept, windows);
}

static void run_threads(int n, const char *text)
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
        kept += in_step_with(shared, own_none, "");
    }
    for (int i = 0; i < n; i++)
        pthread_join(workers[i].thread, NULL);
    pthread_barrier_destroy(&round_start);
    pthread_barrier_destroy(&round_end);
    printf("in step %d of %d rounds\n", kept, rounds);
}

static void open_display(void)
{
    if ((display = XOpenDisplay(NULL)) == NULL) {
        fprintf(stderr, "cannot open the display\n");
        exit(1);
    }
    net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    made_count = many_first = many_count = 0;
    shared = new_window();
    XSync(display, False);
}

/* A new connection in place of the first, the way a program closes its
   display and opens another. */
static void reopen(void)
{
    const Display *old_display = display;
    const Window old_shared = shared;
    XCloseDisplay(display);
    open_display();
    printf("0x%lx %s address, %s id\n", shared, display == old_display ? "same" : "other",
           shared == old_shared ? "same" : "other");
}

int main(int argc, char **argv)
{
    const int late = argc > 1 && strcmp(argv[1], "late") == 0;
    if (setlocale(LC_ALL, "") == NULL || (!late && !XSupportsLocale())) {
        fprintf(stderr, "the locale is not supported\n");
        return 1;
    }
    XInitThreads();
    open_display();
    printf("0x%lx\n", shared);
    fflush(stdout);

    char line[4096], text[2048];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16] = "", hex[4096] = "";
        int count = 0;
        char own[4096] = "";
        unsigned long id = 0;
        int per_thread = 0;
        if (sscanf(line, "threads %d %4095s", &count, hex) == 2) {
            from_hex(hex, text, sizeof text);
            run_threads(count, text);
        } else if (sscanf(line, "threads-many %d %d %4095s", &count, &per_thread, hex) == 3) {
            from_hex(hex, text, sizeof text);
            run_threads_many(count, per_thread, text);
        } else if (sscanf(line, "many %d %4095s %4095s", &count, hex, own) >= 2) {
            from_hex(hex, text, sizeof text);
            char own_text[2048];
            const size_t own_length = from_hex(own, own_text, sizeof own_text);
            many_first = made_count;
            many_count = (size_t)count;
            for (int i = 0; i < count; i++) {
                const Window w = new_window();
                if (own_length > 0)
                    write_own(w, own_text, own_length);
                XmbSetWMProperties(display, w, text, text, NULL, 0, NULL, NULL, NULL);
                printf("0x%lx\n", w);
            }
        } else if (sscanf(line, "retitle %lx %4095s", &id, hex) == 2) {
            from_hex(hex, text, sizeof text);
            XmbSetWMProperties(display, (Window)id, text, text, NULL, 0, NULL, NULL, NULL);
        } else if (strncmp(line, "many-", 5) == 0) {
            sscanf(line, "%15s %4095s", command, hex);
            from_hex(hex, text, sizeof text);
            for (size_t i = many_first; i < many_first + many_count; i++) {
                if (made[i].window == None)
                    continue;
                if (strcmp(command, "many-destroy") == 0) {
                    if ((i - many_first) % 2 == 0) {
                        XDestroyWindow(display, made[i].window);
                        made[i].window = None;
                    }
                } else if (strcmp(command, "many-mb") == 0)
                    XmbSetWMProperties(display, made[i].window, text, text, NULL, 0, NULL, NULL, NULL);
                else if (strcmp(command, "many-store") == 0)
                    XStoreName(display, made[i].window, text);
                else
                    XDeleteProperty(display, made[i].window, XA_WM_NAME);
            }
        } else if (strcmp(line, "reopen\n") == 0) {
            reopen();
        } else if (strcmp(line, "verify\n") == 0) {
            verify();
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
                write_own(shared, text, length);
            } else if (strcmp(command, "unown") == 0) {
                remove_own(shared);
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
