/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Titles for the window managers of today.

   A Big5 program writes its windows' titles (WM_NAME, WM_ICON_NAME) as
   Compound Text, which the module fills with CNS 11643.  Stock libX11's
   UTF-8 locales read none of that, and every EWMH window manager shows
   _NET_WM_NAME / _NET_WM_ICON_NAME (UTF8_STRING) when a window has them.
   So in a program the module serves, while its locale is Big5, each time
   it writes a title of a window of its own as Compound Text, the registrar
   writes the same text, read by the module's own decoder, into the
   matching EWMH title, right after the program's request.  It keeps that
   in step: a later title in another type, one the decoder cannot read
   whole, or the title's removal removes the EWMH title again, so that the
   window manager falls back to what the program wrote.  A window whose
   EWMH title the program writes or removes itself is the program's from
   then on: the registrar never touches that title of it again.  That is
   noted also before the module serves the program, while its locale is
   Big5: a program may write its _NET_WM_NAME before libX11 opens a locale
   of it.

   What another client writes into a window's WM_NAME reaches the
   program's connection only as an event the program selected, and only
   inside libX11's reading of events, where no request may be made: the
   registrar neither selects events nor opens a connection of its own, so
   its EWMH title stays as it was until the program's next title of that
   window.

   Every title call of Debian's libX11 ends in XChangeProperty through
   libX11's procedure linkage table (XStoreName, XSetIconName,
   XSetStandardProperties, XSetTextProperty and through it XSetWMName,
   XSetWMIconName, XSetWMProperties, XmbSetWMProperties,
   Xutf8SetWMProperties), and so do Xt's shells and xterm; a preloaded
   XChangeProperty and XDeleteProperty therefore see them all.  Both hand
   every call on unchanged and return its result; they add requests only
   for the titles of the program's own windows (those of its connection's
   resource base: not the root window, not a window of another program
   that it retitles), so a request of theirs fails only where the
   program's own did.

   The registrar's request goes out under the display's user lock
   (XLockDisplay, which its owner may take again), together with the
   program's own, so that no other thread's title comes between them.  The
   text is read before that lock is taken, by a decoder of the calling
   thread's own, and libX11 and the module are never called while a lock
   of the registrar's own is held: a thread holding the display's lock
   cannot then wait for one held by a thread waiting for the display, and
   fork finds no such lock held but the tables', which its handlers take.

   Heap: one decoder for each thread that writes a title, closed when the
   thread ends; a buffer for the call for a title whose UTF-8 may not fit
   the stack's room; the tables of the displays, freed as they close. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <langinfo.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "host.h"
#include "module.h"
#include "titles.h"

/* After host.h: libX11's headers take its Bool and XPointer as they are.
   Xlibint.h gives the connection's resource base. */
#include <X11/Xatom.h>
#include <X11/Xlibint.h>

typedef int (*change_property_proc)(Display *, Window, Atom, Atom, int, int, const unsigned char *, int);
typedef int (*delete_property_proc)(Display *, Window, Atom);
typedef int (*destroy_window_proc)(Display *, Window);
typedef Atom (*intern_atom_proc)(Display *, const char *, Bool);
typedef void (*display_lock_proc)(Display *);
typedef int (*close_display_proc)(Display *, XExtCodes *);
typedef XExtCodes *(*add_extension_proc)(Display *);
typedef close_display_proc (*set_close_display_proc)(Display *, int, close_display_proc);

/* libX11's procedures behind the registrar's three: looked up at their
   first call, since a program may map libX11 after the registrar. */
static void *next_change_property, *next_delete_property, *next_destroy_window;

/* What following a program's titles needs, found once. */
static struct {
    intern_atom_proc intern_atom;
    display_lock_proc lock_display, unlock_display;
    add_extension_proc add_extension;
    set_close_display_proc set_close_display;
} xlib;
static pthread_once_t xlib_once = PTHREAD_ONCE_INIT;
/* VOZID5_NET_WM_NAME=no; libX11's procedures found; the module serves a
   locale of the program. */
static int titles_off, xlib_found, following;

/* The table of windows below. */
static pthread_mutex_t windows_lock = PTHREAD_MUTEX_INITIALIZER;
void lock_windows(void)
{
    pthread_mutex_lock(&windows_lock);
}
void unlock_windows(void)
{
    pthread_mutex_unlock(&windows_lock);
}

enum title { window_title, icon_title, title_count };
static const struct {
    Atom property;
    const char *ewmh;
} titles[title_count] = {{XA_WM_NAME, "_NET_WM_NAME"}, {XA_WM_ICON_NAME, "_NET_WM_ICON_NAME"}};

/* ---------------------------------------------------------------------------
   libX11's own procedures */

/* The next definition of NAME in the program's lookup order, or libX11's
   own when libX11 is not in that order (mapped with dlopen into a scope
   of its own, as Python's toolkits map it): the registrar's definition
   stands in front of it even there. */
static void *next_symbol(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (p == NULL) {
        void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (x11 != NULL) {
            p = dlsym(x11, name);
            dlclose(x11);
        }
    }
    return p;
}

static void *resolved(void **slot, const char *name)
{
    void *p = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (p == NULL) {
        p = next_symbol(name);
        __atomic_store_n(slot, p, __ATOMIC_RELEASE);
    }
    return p;
}

static void find_xlib(void)
{
    xlib.intern_atom = (intern_atom_proc)next_symbol("XInternAtom");
    xlib.lock_display = (display_lock_proc)next_symbol("XLockDisplay");
    xlib.unlock_display = (display_lock_proc)next_symbol("XUnlockDisplay");
    xlib.add_extension = (add_extension_proc)next_symbol("XAddExtension");
    xlib.set_close_display = (set_close_display_proc)next_symbol("XESetCloseDisplay");
    const int found = xlib.intern_atom && xlib.lock_display && xlib.unlock_display && xlib.add_extension &&
                      xlib.set_close_display && resolved(&next_change_property, "XChangeProperty") &&
                      resolved(&next_delete_property, "XDeleteProperty");
    __atomic_store_n(&xlib_found, found, __ATOMIC_RELEASE);
}

static int have_xlib(void)
{
    pthread_once(&xlib_once, find_xlib);
    return __atomic_load_n(&xlib_found, __ATOMIC_ACQUIRE);
}

void choose_titles(void)
{
    const char *setting = getenv("VOZID5_NET_WM_NAME");
    titles_off = setting != NULL && strcmp(setting, "no") == 0;
}

void follow_titles(void)
{
    if (!titles_off && have_xlib() && host.open_converter && host.convert && host.reset && host.close)
        __atomic_store_n(&following, 1, __ATOMIC_RELEASE);
}

static int big5_now(void)
{
    return strcasecmp(nl_langinfo(CODESET), "BIG5") == 0;
}

/* Whether the program's titles are followed now: the module serves it and
   the calling thread's locale is Big5 (a program may switch). */
static int titles_followed(void)
{
    return __atomic_load_n(&following, __ATOMIC_ACQUIRE) && big5_now();
}

/* Whether the program's own EWMH titles are noted now: once the module
   serves the program, or, before libX11 has opened a locale of it, while
   the calling thread's locale is Big5, in which the module will serve it
   (a program may write its _NET_WM_NAME before its first text call). */
static int own_titles_noted(void)
{
    return !titles_off && (__atomic_load_n(&following, __ATOMIC_ACQUIRE) || (big5_now() && have_xlib()));
}

static int created_by(Display *display, Window w)
{
    return (w & ~display->resource_mask) == display->resource_base;
}

/* Which title PROPERTY is, with *ewmh telling whether it is the EWMH
   one; -1 for any other property.  libX11 keeps the EWMH atoms once
   interned, so only the first call of a display asks the server. */
static int title_of(Display *display, Atom property, int *ewmh)
{
    for (int t = 0; t < title_count; t++) {
        if (property == titles[t].property) {
            *ewmh = 0;
            return t;
        }
    }
    if (property <= XA_LAST_PREDEFINED)
        return -1;
    for (int t = 0; t < title_count; t++) {
        if (property == xlib.intern_atom(display, titles[t].ewmh, False)) {
            *ewmh = 1;
            return t;
        }
    }
    return -1;
}

/* ---------------------------------------------------------------------------
   What the registrar wrote, per display and window

   Each display of the program has a table of the windows whose EWMH
   titles the registrar wrote or the program wrote itself; a window whose
   titles are neither leaves it.  The table grows as needed, loses a window
   when the program destroys it (XDestroyWindow) and goes with its display:
   libX11 calls the registrar as it closes it (an extension record of the
   registrar's own on the display, which libX11 frees with it), so that a
   connection opened later at the same address, whose windows may have the
   same ids, starts with a table of its own.  When a window cannot be put
   into its display's table (no memory), the registrar writes no EWMH title
   for windows it does not know on that display from then on, so that it
   never overrides one the program wrote.

   The tables are open-addressed (linear probing, window None marks a free
   slot) and at most three quarters full. */

struct window_titles {
    Window window;
    unsigned char mirrored[title_count]; /* the registrar wrote the EWMH title */
    unsigned char own[title_count];      /* the program wrote or removed it itself */
};
struct display_titles {
    Display *display;
    struct display_titles *next;
    struct window_titles *slots;
    size_t used, room; /* room: 0, or a power of two */
    int strangers_may_be_own;
};
static struct display_titles *displays;

static struct display_titles *display_titles_of(Display *display)
{
    for (struct display_titles *d = displays; d != NULL; d = d->next)
        if (d->display == display)
            return d;
    return NULL;
}

static size_t home_of(Window w, size_t room)
{
    unsigned long long h = (unsigned long long)w * 0x9E3779B97F4A7C15ull;
    return (size_t)(h ^ (h >> 29)) & (room - 1);
}

static struct window_titles *slot_of(const struct display_titles *d, Window w)
{
    if (d == NULL || d->room == 0)
        return NULL;
    for (size_t i = home_of(w, d->room);; i = (i + 1) & (d->room - 1)) {
        if (d->slots[i].window == w)
            return &d->slots[i];
        if (d->slots[i].window == None)
            return NULL;
    }
}

/* W's new, empty slot; null when the table cannot grow. */
static struct window_titles *new_slot(struct display_titles *d, Window w)
{
    if (4 * (d->used + 1) > 3 * d->room) {
        const size_t room = d->room ? 2 * d->room : 16;
        struct window_titles *slots = room <= SIZE_MAX / sizeof *slots ? calloc(room, sizeof *slots) : NULL;
        if (slots == NULL) {
            d->strangers_may_be_own = 1;
            return NULL;
        }
        for (size_t i = 0; i < d->room; i++) {
            if (d->slots[i].window == None)
                continue;
            size_t j = home_of(d->slots[i].window, room);
            while (slots[j].window != None)
                j = (j + 1) & (room - 1);
            slots[j] = d->slots[i];
        }
        free(d->slots);
        d->slots = slots;
        d->room = room;
    }
    size_t i = home_of(w, d->room);
    while (d->slots[i].window != None)
        i = (i + 1) & (d->room - 1);
    d->used++;
    d->slots[i] = (struct window_titles){.window = w};
    return &d->slots[i];
}

/* Frees slot S, moving back each later slot of its run that may then be
   found at it, so that every lookup still ends at a free slot. */
static void free_slot(struct display_titles *d, struct window_titles *s)
{
    const size_t mask = d->room - 1;
    size_t hole = (size_t)(s - d->slots);
    for (size_t i = (hole + 1) & mask; d->slots[i].window != None; i = (i + 1) & mask) {
        const size_t home = home_of(d->slots[i].window, d->room);
        /* Slot i may move to the hole when its home is not in (hole, i]. */
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            d->slots[hole] = d->slots[i];
            hole = i;
        }
    }
    d->slots[hole].window = None;
    d->used--;
}

static void free_slot_if_unused(struct display_titles *d, struct window_titles *s)
{
    for (int t = 0; t < title_count; t++)
        if (s->mirrored[t] || s->own[t])
            return;
    free_slot(d, s);
}

/* libX11 closes DISPLAY: its table goes. */
static int display_closed(Display *display, XExtCodes *codes)
{
    (void)codes;
    lock_windows();
    for (struct display_titles **p = &displays; *p != NULL; p = &(*p)->next) {
        if ((*p)->display == display) {
            struct display_titles *d = *p;
            *p = d->next;
            free(d->slots);
            free(d);
            break;
        }
    }
    unlock_windows();
    return 0;
}

/* Makes sure DISPLAY has a table, and libX11 calls display_closed when it
   closes it.  Called outside the table's lock: it calls libX11, which
   takes the display's. */
static void know_display(Display *display)
{
    lock_windows();
    const int known = display_titles_of(display) != NULL;
    unlock_windows();
    if (known)
        return;
    XExtCodes *codes = xlib.add_extension(display);
    if (codes == NULL)
        return;
    xlib.set_close_display(display, codes->extension, display_closed);
    struct display_titles *d = calloc(1, sizeof *d);
    if (d == NULL)
        return;
    d->display = display;
    lock_windows();
    if (display_titles_of(display) == NULL) {
        d->next = displays;
        displays = d;
        d = NULL;
    }
    unlock_windows();
    free(d);
}

enum action { leave_alone, write_ewmh, remove_ewmh };

/* After the program wrote title T of W, read whole into UTF-8 (READ) or
   not: what becomes of the EWMH title. */
static enum action after_title(Display *display, Window w, enum title t, int read)
{
    lock_windows();
    enum action action = leave_alone;
    struct display_titles *d = display_titles_of(display);
    struct window_titles *s = slot_of(d, w);
    if (s != NULL && s->own[t]) {
        /* the program's */
    } else if (read) {
        if (s == NULL && d != NULL && !d->strangers_may_be_own)
            s = new_slot(d, w);
        if (s != NULL) {
            s->mirrored[t] = 1;
            action = write_ewmh;
        }
    } else if (s != NULL && s->mirrored[t]) {
        s->mirrored[t] = 0;
        free_slot_if_unused(d, s);
        action = remove_ewmh;
    }
    unlock_windows();
    return action;
}

/* The program wrote or removed the EWMH title T of W itself. */
static void after_own(Display *display, Window w, enum title t)
{
    lock_windows();
    struct display_titles *d = display_titles_of(display);
    struct window_titles *s = slot_of(d, w);
    if (s == NULL && d != NULL)
        s = new_slot(d, w);
    if (s != NULL) {
        s->own[t] = 1;
        s->mirrored[t] = 0;
    }
    unlock_windows();
}

/* The program destroyed W. */
static void after_destroy(Display *display, Window w)
{
    lock_windows();
    struct display_titles *d = display_titles_of(display);
    struct window_titles *s = slot_of(d, w);
    if (s != NULL)
        free_slot(d, s);
    unlock_windows();
}

/* ---------------------------------------------------------------------------
   Reading a title */

/* One Compound Text byte gives at most two of UTF-8: a right-half Latin-1
   byte gives two, a two-byte character at most four, an escape none. */
enum { utf8_per_ct_byte = 2, stack_room = 1024 };

/* The calling thread's decoder of Compound Text into UTF-8, the module's,
   on the module's own Big5 locale data: a converter keeps state and is not
   for two threads at once. */
static pthread_key_t reader_key;
static pthread_once_t reader_key_once = PTHREAD_ONCE_INIT;
static int reader_key_made;

static void close_reader(void *reader)
{
    host.close((XlcConv)reader);
}

static void make_reader_key(void)
{
    reader_key_made = pthread_key_create(&reader_key, close_reader) == 0;
}

static XlcConv thread_reader(void)
{
    pthread_once(&reader_key_once, make_reader_key);
    if (!reader_key_made)
        return NULL;
    XlcConv reader = pthread_getspecific(reader_key);
    if (reader == NULL) {
        XLCd big5 = module_readers_locale();
        if (big5 != NULL && (reader = host.open_converter(big5, "compoundText", big5, "utf8String")) != NULL &&
            pthread_setspecific(reader_key, reader) != 0) {
            host.close(reader);
            reader = NULL;
        }
    }
    return reader;
}

/* The UTF-8 of the Compound Text CT: its length, or -1 when the decoder
   does not read the whole text, so that a window manager is never shown
   less than the program's own title holds. */
static int read_title(const unsigned char *ct, int length, char *utf8, int room)
{
    XlcConv reader = thread_reader();
    if (reader == NULL)
        return -1;
    XPointer from = (XPointer)ct, to = utf8;
    int from_left = length, to_left = room;
    host.reset(reader);
    if (host.convert(reader, &from, &from_left, &to, &to_left, NULL, 0) != 0 || from_left != 0)
        return -1;
    return room - to_left;
}

/* ---------------------------------------------------------------------------
   libX11's calls, as the program makes them */

__attribute__((visibility("default"))) int XChangeProperty(Display *display, Window w, Atom property, Atom type,
                                                           int format, int mode, const unsigned char *data,
                                                           int nelements)
{
    const change_property_proc change = (change_property_proc)resolved(&next_change_property, "XChangeProperty");
    if (change == NULL)
        return 0;
    int ewmh = 0, t = -1;
    if (!own_titles_noted() || !created_by(display, w) || (t = title_of(display, property, &ewmh)) < 0 ||
        (!ewmh && !titles_followed()))
        return change(display, w, property, type, format, mode, data, nelements);

    know_display(display);
    if (ewmh) {
        xlib.lock_display(display);
        const int result = change(display, w, property, type, format, mode, data, nelements);
        after_own(display, w, (enum title)t);
        xlib.unlock_display(display);
        return result;
    }

    char stack[stack_room], *utf8 = NULL;
    int utf8_length = -1;
    if (format == 8 && mode == PropModeReplace && nelements >= 0 &&
        type == xlib.intern_atom(display, "COMPOUND_TEXT", False)) {
        const size_t room = utf8_per_ct_byte * (size_t)nelements;
        utf8 = room <= sizeof stack ? stack : room <= INT_MAX ? malloc(room) : NULL;
        if (utf8 != NULL)
            utf8_length = read_title(data, nelements, utf8, (int)room);
    }
    const Atom ewmh_title = xlib.intern_atom(display, titles[t].ewmh, False);
    const Atom utf8_string = xlib.intern_atom(display, "UTF8_STRING", False);
    xlib.lock_display(display);
    const int result = change(display, w, property, type, format, mode, data, nelements);
    switch (after_title(display, w, (enum title)t, utf8_length >= 0)) {
    case write_ewmh:
        change(display, w, ewmh_title, utf8_string, 8, PropModeReplace, (const unsigned char *)utf8, utf8_length);
        break;
    case remove_ewmh:
        ((delete_property_proc)next_delete_property)(display, w, ewmh_title);
        break;
    case leave_alone:
        break;
    }
    xlib.unlock_display(display);
    if (utf8 != stack)
        free(utf8);
    return result;
}

__attribute__((visibility("default"))) int XDeleteProperty(Display *display, Window w, Atom property)
{
    const delete_property_proc delete = (delete_property_proc)resolved(&next_delete_property, "XDeleteProperty");
    if (delete == NULL)
        return 0;
    int ewmh = 0, t = -1;
    if (!own_titles_noted() || !created_by(display, w) || (t = title_of(display, property, &ewmh)) < 0 ||
        (!ewmh && !titles_followed()))
        return delete(display, w, property);

    know_display(display);
    const Atom ewmh_title = xlib.intern_atom(display, titles[t].ewmh, False);
    xlib.lock_display(display);
    const int result = delete(display, w, property);
    if (ewmh)
        after_own(display, w, (enum title)t);
    else if (after_title(display, w, (enum title)t, 0) == remove_ewmh)
        delete(display, w, ewmh_title);
    xlib.unlock_display(display);
    return result;
}

__attribute__((visibility("default"))) int XDestroyWindow(Display *display, Window w)
{
    const destroy_window_proc destroy = (destroy_window_proc)resolved(&next_destroy_window, "XDestroyWindow");
    if (destroy == NULL)
        return 0;
    const int result = destroy(display, w);
    if (__atomic_load_n(&xlib_found, __ATOMIC_ACQUIRE))
        after_destroy(display, w);
    return result;
}
