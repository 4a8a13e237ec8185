/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A client of the project's own that an input method types into: it opens
   the input method XMODIFIERS names, an input context of one style on a
   window of its own with the input focus, and prints, one line each, what
   a lookup function returns for every key that gives text and, with
   on-the-spot preedit, the preedit text after each change:

     vozid5-typing-client root|over|on LOOKUP...

   root: the root-window style (the server shows its preedit in a window of
   its own); over: over-the-spot (XIMPreeditPosition); on: on-the-spot
   (XIMPreeditCallbacks).  LOOKUP: mb, wc or utf8 (XmbLookupString,
   XwcLookupString, Xutf8LookupString); the first serves until the key F2
   comes through the input method unfiltered, the next until the next F2,
   and so on.  The lines:

     ready 0xWINDOW
     commit LOOKUP HEX UTF-8-TEXT   the bytes the lookup gave (for wc, the
                                    wide characters as the C library
                                    writes them in the locale), and their
                                    text
     preedit HEX UTF-8-TEXT         the whole preedit text after a change
                                    (a change whose text libX11 left out
                                    shows as U+FFFD)
     mark                           F2 came through: the next LOOKUP serves

   Text goes to UTF-8 through the C library (wcrtomb, iconv), never
   through libX11.  Since the input method hands keys back in the order
   they came, every commit of the keys before an F2 is printed before its
   "mark".  It runs until standard input closes; exit status 3 when the
   input method or the style is not there. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

enum lookup { lookup_mb, lookup_wc, lookup_utf8, lookup_none };
static const char *const lookup_names[] = {"mb", "wc", "utf8"};

static enum lookup lookup_named(const char *name)
{
    for (int i = 0; i < lookup_none; i++)
        if (strcmp(name, lookup_names[i]) == 0)
            return (enum lookup)i;
    return lookup_none;
}

static iconv_t to_utf8;

/* The locale's multibyte text LEN bytes long, printed as hex and as UTF-8. */
static void print_text(const char *what, const char *text, size_t len, int is_utf8)
{
    printf("%s ", what);
    for (size_t i = 0; i < len; i++)
        printf("%02X", (unsigned char)text[i]);
    if (len == 0)
        printf("-");
    char utf8[4096];
    char *in = (char *)text, *out = utf8;
    size_t in_left = len, out_left = sizeof utf8 - 1;
    if (is_utf8) {
        size_t n = len < out_left ? len : out_left;
        memcpy(utf8, text, n);
        out = utf8 + n;
    } else {
        iconv(to_utf8, NULL, NULL, NULL, NULL);
        if (iconv(to_utf8, &in, &in_left, &out, &out_left) == (size_t)-1)
            out += snprintf(out, out_left, "<not %s from byte %zu>", nl_langinfo(CODESET), len - in_left);
    }
    *out = '\0';
    printf(" %s\n", utf8);
    fflush(stdout);
}

/* Wide characters as the C library writes them in the locale. */
static size_t wide_to_multibyte(const wchar_t *wc, size_t n, char *mb, size_t room)
{
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t len = 0;
    for (size_t i = 0; i < n && len + MB_CUR_MAX < room; i++) {
        size_t k = wcrtomb(mb + len, wc[i], &state);
        if (k == (size_t)-1) {
            mb[len] = '?';
            k = 1;
        }
        len += k;
    }
    return len;
}

/* The preedit text, kept as wide characters so that the server's changes,
   counted in characters, apply directly. */
enum { preedit_room = 256 };
static wchar_t preedit[preedit_room];
static int preedit_length;
static char preedit_bytes[4096];
static size_t preedit_bytes_length;

static void preedit_start(XIC ic, XPointer client, XPointer call)
{
    (void)ic, (void)client, (void)call;
    preedit_length = 0;
}

static void preedit_done(XIC ic, XPointer client, XPointer call)
{
    (void)ic, (void)client, (void)call;
    preedit_length = 0;
}

static void preedit_draw(XIC ic, XPointer client, XPointer call)
{
    (void)ic, (void)client;
    const XIMPreeditDrawCallbackStruct *d = (const XIMPreeditDrawCallbackStruct *)call;
    int first = d->chg_first < 0 ? 0 : d->chg_first;
    if (first > preedit_length)
        first = preedit_length;
    int removed = d->chg_length < 0 ? 0 : d->chg_length;
    if (first + removed > preedit_length)
        removed = preedit_length - first;
    wchar_t added[preedit_room];
    int added_length = 0;
    if (d->text != NULL && d->text->length > 0) {
        added_length = d->text->length < preedit_room ? d->text->length : preedit_room;
        if (d->text->encoding_is_wchar && d->text->string.wide_char != NULL) {
            wmemcpy(added, d->text->string.wide_char, (size_t)added_length);
        } else if (!d->text->encoding_is_wchar && d->text->string.multi_byte != NULL) {
            size_t n = mbstowcs(added, d->text->string.multi_byte, (size_t)added_length);
            added_length = n == (size_t)-1 ? 0 : (int)n;
        } else {
            for (int i = 0; i < added_length; i++)
                added[i] = 0xFFFD;
        }
    }
    if (preedit_length - removed + added_length > preedit_room)
        return;
    wmemmove(preedit + first + added_length, preedit + first + removed,
             (size_t)(preedit_length - first - removed));
    wmemcpy(preedit + first, added, (size_t)added_length);
    preedit_length += added_length - removed;
    preedit_bytes_length = wide_to_multibyte(preedit, (size_t)preedit_length, preedit_bytes, sizeof preedit_bytes);
    print_text("preedit", preedit_bytes, preedit_bytes_length, 0);
}

static void preedit_caret(XIC ic, XPointer client, XPointer call)
{
    (void)ic, (void)client, (void)call;
}

/* libX11 frees the input context itself when the server goes away. */
static int server_gone;

static void im_destroyed(XIM im, XPointer client, XPointer call)
{
    (void)im, (void)client, (void)call;
    server_gone = 1;
}

static XIMStyle style_named(const char *name)
{
    if (strcmp(name, "root") == 0)
        return XIMPreeditNothing | XIMStatusNothing;
    if (strcmp(name, "over") == 0)
        return XIMPreeditPosition | XIMStatusNothing;
    if (strcmp(name, "on") == 0)
        return XIMPreeditCallbacks | XIMStatusNothing;
    return 0;
}

static int offers_style(XIM im, XIMStyle style)
{
    XIMStyles *styles = NULL;
    if (XGetIMValues(im, XNQueryInputStyle, &styles, NULL) != NULL || styles == NULL)
        return 0;
    int found = 0;
    for (int i = 0; i < styles->count_styles; i++)
        found |= styles->supported_styles[i] == style;
    XFree(styles);
    return found;
}

static XIC create_context(XIM im, XIMStyle style, Window window, XFontSet font_set)
{
    if ((style & XIMPreeditPosition) != 0) {
        XPoint spot = {10, 30};
        XVaNestedList preedit_attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, XNFontSet, font_set, NULL);
        XIC ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                           XNPreeditAttributes, preedit_attributes, NULL);
        XFree(preedit_attributes);
        return ic;
    }
    if ((style & XIMPreeditCallbacks) != 0) {
        XIMCallback start = {NULL, (XIMProc)preedit_start}, done = {NULL, (XIMProc)preedit_done},
                    draw = {NULL, (XIMProc)preedit_draw}, caret = {NULL, (XIMProc)preedit_caret};
        XVaNestedList preedit_attributes =
            XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, NULL);
        XIC ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                           XNPreeditAttributes, preedit_attributes, NULL);
        XFree(preedit_attributes);
        return ic;
    }
    return XCreateIC(im, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window, NULL);
}

/* The text of one key press, printed when there is any; whether it was F2
   (no text). */
static int look_up(XIC ic, XKeyEvent *key, enum lookup lookup)
{
    char mb[8192];
    wchar_t wc[4096];
    KeySym keysym = NoSymbol;
    Status status = 0;
    char what[32];
    snprintf(what, sizeof what, "commit %s", lookup_names[lookup]);
    if (lookup == lookup_wc) {
        const int n = XwcLookupString(ic, key, wc, (int)(sizeof wc / sizeof wc[0]), &keysym, &status);
        if (status == XLookupChars || status == XLookupBoth) {
            char text[sizeof wc];
            print_text(what, text, wide_to_multibyte(wc, (size_t)n, text, sizeof text), 0);
        }
    } else {
        const int n = lookup == lookup_mb ? XmbLookupString(ic, key, mb, (int)sizeof mb, &keysym, &status)
                                          : Xutf8LookupString(ic, key, mb, (int)sizeof mb, &keysym, &status);
        if (status == XLookupChars || status == XLookupBoth)
            print_text(what, mb, (size_t)n, lookup == lookup_utf8);
    }
    return (status == XLookupKeySym || status == XLookupBoth) && keysym == XK_F2;
}

int main(int argc, char **argv)
{
    const XIMStyle style = argc >= 3 ? style_named(argv[1]) : 0;
    enum lookup lookups[16];
    int lookup_count = 0;
    for (int i = 2; i < argc && lookup_count < 16; i++)
        if ((lookups[lookup_count++] = lookup_named(argv[i])) == lookup_none)
            lookup_count = 0, i = argc;
    if (style == 0 || lookup_count == 0) {
        fprintf(stderr, "usage: %s root|over|on mb|wc|utf8...\n", argv[0]);
        return 2;
    }
    if (setlocale(LC_ALL, "") == NULL || !XSupportsLocale() || XSetLocaleModifiers("") == NULL) {
        fprintf(stderr, "the locale is not supported\n");
        return 1;
    }
    to_utf8 = iconv_open("UTF-8", nl_langinfo(CODESET));
    if (to_utf8 == (iconv_t)-1) {
        fprintf(stderr, "no conversion from %s to UTF-8\n", nl_langinfo(CODESET));
        return 1;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XIM im = XOpenIM(display, NULL, NULL, NULL);
    if (im == NULL) {
        fprintf(stderr, "no input method (XMODIFIERS=%s)\n", getenv("XMODIFIERS") ? getenv("XMODIFIERS") : "");
        return 3;
    }
    XIMCallback destroyed = {NULL, (XIMProc)im_destroyed};
    XSetIMValues(im, XNDestroyCallback, &destroyed, NULL);
    if (!offers_style(im, style)) {
        fprintf(stderr, "the input method does not offer the style %s\n", argv[1]);
        return 3;
    }
    char **missing = NULL, *default_string = NULL;
    int missing_count = 0;
    XFontSet font_set = XCreateFontSet(display, "-*-*-medium-r-normal--16-*-*-*-*-*-*-*,fixed", &missing,
                                       &missing_count, &default_string);
    XFreeStringList(missing);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 60, 0, 0, 0xFFFFFF);
    XIC ic = create_context(im, style, window, font_set);
    if (ic == NULL) {
        fprintf(stderr, "the input context cannot be created\n");
        return 1;
    }
    long filter_events = 0;
    XGetICValues(ic, XNFilterEvents, &filter_events, NULL);
    XSelectInput(display, window, ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | filter_events);
    XMapWindow(display, window);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == Expose)
            break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSetICFocus(ic);
    XSync(display, False);
    printf("ready 0x%lx\n", window);
    fflush(stdout);

    int current = 0;
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (XFilterEvent(&e, None) || e.type != KeyPress)
                continue;
            if (look_up(ic, &e.xkey, lookups[current])) {
                printf("mark\n");
                fflush(stdout);
                current = (current + 1) % lookup_count;
            }
        }
        if (poll(fds, 2, -1) < 0)
            break;
        if (fds[0].revents) {
            char c;
            if (read(0, &c, 1) <= 0)
                break;
        }
    }
    if (!server_gone) {
        XDestroyIC(ic);
        XCloseIM(im);
    }
    if (font_set != NULL)
        XFreeFontSet(display, font_set);
    XCloseDisplay(display);
    return 0;
}
