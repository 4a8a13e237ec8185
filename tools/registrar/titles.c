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
   then on: the registrar never touches that title of it again.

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
   fork finds no such lock held but the table's, which its handlers take.

   Heap: one decoder for each thread that writes a title, closed when the
   thread ends; a buffer for the call for a title whose UTF-8 may not fit
   the stack's room; nothing else. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <langinfo.h>
#include <limits.h>
#include <pthread.h>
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
typedef Atom (*intern_atom_proc)(Display *, const char *, Bool);
typedef void (*display_lock_proc)(Display *);

/* libX11's procedures behind the registrar's two: looked up at their
   first call, since a program may map libX11 after the registrar. */
static void *next_change_property, *next_delete_property;

/* What following a program's titles needs, found once. */
static struct {
    intern_atom_proc intern_atom;
    display_lock_proc lock_display, unlock_display;
} xlib;
static pthread_once_t xlib_once = PTHREAD_ONCE_INIT;
static int titles_off, following;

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
    xlib.intern_atom = (intern_atom_proc)dlsym(RTLD_DEFAULT, "XInternAtom");
    xlib.lock_display = (display_lock_proc)dlsym(RTLD_DEFAULT, "XLockDisplay");
    xlib.unlock_display = (display_lock_proc)dlsym(RTLD_DEFAULT, "XUnlockDisplay");
    const int found = xlib.intern_atom && xlib.lock_display && xlib.unlock_display &&
                      resolved(&next_change_property, "XChangeProperty") &&
                      resolved(&next_delete_property, "XDeleteProperty") && host.open_converter && host.convert &&
                      host.reset && host.close;
    __atomic_store_n(&following, found, __ATOMIC_RELEASE);
}

void choose_titles(void)
{
    const char *setting = getenv("VOZID5_NET_WM_NAME");
    titles_off = setting != NULL && strcmp(setting, "no") == 0;
}

void follow_titles(void)
{
    if (!titles_off)
        pthread_once(&xlib_once, find_xlib);
}

/* Whether the program's titles are followed now: the module serves it and
   the calling thread's locale is Big5 (a program may switch). */
static int titles_followed(void)
{
    return __atomic_load_n(&following, __ATOMIC_ACQUIRE) && strcasecmp(nl_langinfo(CODESET), "BIG5") == 0;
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
   What the registrar wrote, per window

   A window stays in the table until its slot is wanted: windows are not
   followed to their end.  A slot goes first to a window whose EWMH titles
   the registrar writes, the one whose title changed longest ago; a window
   whose EWMH title is the program's own gives its slot up only when every
   slot holds such a window, and from then on a window not in the table is
   taken to be one whose EWMH titles the program writes. */

enum { window_slots = 64 };
struct window_titles {
    Display *display;
    Window window;
    unsigned long used;                  /* when a title of it last changed */
    unsigned char mirrored[title_count]; /* the registrar wrote the EWMH title */
    unsigned char own[title_count];      /* the program wrote or removed it itself */
};
static struct window_titles windows[window_slots];
static unsigned long title_clock;
static int strangers_may_be_own;

static struct window_titles *slot_of(Display *display, Window w)
{
    for (int i = 0; i < window_slots; i++)
        if (windows[i].display == display && windows[i].window == w)
            return &windows[i];
    return NULL;
}

static struct window_titles *new_slot(Display *display, Window w)
{
    struct window_titles *taken = NULL, *oldest = NULL;
    for (int i = 0; i < window_slots; i++) {
        struct window_titles *s = &windows[i];
        if (s->display == NULL) {
            taken = s;
            break;
        }
        if (!s->own[window_title] && !s->own[icon_title] && (taken == NULL || s->used < taken->used))
            taken = s;
        if (oldest == NULL || s->used < oldest->used)
            oldest = s;
    }
    if (taken == NULL) {
        taken = oldest;
        strangers_may_be_own = 1;
    }
    memset(taken, 0, sizeof *taken);
    taken->display = display;
    taken->window = w;
    return taken;
}

enum action { leave_alone, write_ewmh, remove_ewmh };

/* After the program wrote title T of W, read whole into UTF-8 (READ) or
   not: what becomes of the EWMH title. */
static enum action after_title(Display *display, Window w, enum title t, int read)
{
    lock_windows();
    enum action action = leave_alone;
    struct window_titles *s = slot_of(display, w);
    if (s != NULL && s->own[t]) {
        /* the program's */
    } else if (read) {
        if (s == NULL && !strangers_may_be_own)
            s = new_slot(display, w);
        if (s != NULL) {
            s->mirrored[t] = 1;
            s->used = ++title_clock;
            action = write_ewmh;
        }
    } else if (s != NULL && s->mirrored[t]) {
        s->mirrored[t] = 0;
        s->used = ++title_clock;
        action = remove_ewmh;
    }
    unlock_windows();
    return action;
}

/* The program wrote or removed the EWMH title T of W itself. */
static void after_own(Display *display, Window w, enum title t)
{
    lock_windows();
    struct window_titles *s = slot_of(display, w);
    if (s == NULL)
        s = new_slot(display, w);
    s->own[t] = 1;
    s->mirrored[t] = 0;
    s->used = ++title_clock;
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
    if (!titles_followed() || !created_by(display, w) || (t = title_of(display, property, &ewmh)) < 0)
        return change(display, w, property, type, format, mode, data, nelements);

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
    if (!titles_followed() || !created_by(display, w) || (t = title_of(display, property, &ewmh)) < 0)
        return delete(display, w, property);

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
