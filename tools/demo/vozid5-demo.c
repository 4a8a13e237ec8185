/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* An X client in whatever locale it is started in, for the demonstration
   and the tests: it sets and reads window titles, owns and requests the
   PRIMARY selection as COMPOUND_TEXT, and draws text with a font set.
   Text comes and goes in the locale's own encoding; the Compound Text on
   the wire is printed on standard error twice: as "wire: <hex bytes>" and
   as "readable: <the text in the notation of vozid5-conv -r>".

     vozid5-demo title TEXT        set a window's title; print its id; keep
                                   the window until standard input closes
     vozid5-demo window TEXT       the same with the window shown at the
                                   top left of the screen, for a window
                                   manager to draw its title bar
     vozid5-demo read-title ID     print the title of window ID
     vozid5-demo own TEXT          own PRIMARY, serve it until standard
                                   input closes
     vozid5-demo request           print the text of PRIMARY
     vozid5-demo draw TEXT [DUMP]  draw TEXT with XmbDrawString and, as wide
                                   characters, XwcDrawString; print the
                                   window's id and both escapements; write
                                   the drawn pixels to DUMP; keep the window
                                   until standard input closes
     vozid5-demo draw-reference UTF8-TEXT DUMP
                                   draw the same without any locale: ASCII
                                   with the font "fixed", everything else with
                                   the Unicode font, by code point */
#include <X11/Xatom.h>
#include <iconv.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ct_notation.h"

static const char font_names[] = "-wenquanyi-*-medium-r-normal--16-*-*-*-*-*-*-*,fixed";
static const char unicode_font[] = "-wenquanyi-*-medium-r-normal--16-*-*-*-*-*-iso10646-1";
enum { width = 560, height = 72, first_baseline = 28, second_baseline = 60 };

static void print_wire(const XTextProperty *p)
{
    fprintf(stderr, "wire:");
    for (unsigned long i = 0; i < p->nitems; i++)
        fprintf(stderr, " %02X", p->value[i]);
    fprintf(stderr, "\nreadable: ");
    struct ct_notation notation = {.out = stderr};
    ct_notation_write(&notation, p->value, p->nitems);
    ct_notation_end(&notation);
    fprintf(stderr, "\n");
}

static int print_text_of(Display *d, XTextProperty *p)
{
    print_wire(p);
    char **list = NULL;
    int count = 0;
    if (XmbTextPropertyToTextList(d, p, &list, &count) < 0) {
        fprintf(stderr, "the text cannot be converted\n");
        return 1;
    }
    for (int i = 0; i < count; i++)
        printf("%s", list[i]);
    printf("\n");
    XFreeStringList(list);
    return 0;
}

/* Waits until standard input closes, handling the display's events. */
static void serve_until_stdin_closes(Display *d, void (*handle)(Display *, XEvent *))
{
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (handle)
                handle(d, &e);
        }
        if (poll(fds, 2, -1) < 0)
            return;
        if (fds[0].revents) {
            char c;
            if (read(0, &c, 1) <= 0)
                return;
        }
    }
}

static Window make_window(Display *d, int width, int height)
{
    int s = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, (unsigned)width, (unsigned)height, 0,
                                   BlackPixel(d, s), WhitePixel(d, s));
    XSelectInput(d, w, ExposureMask | PropertyChangeMask);
    return w;
}

static int set_title(Display *d, const char *text, int shown)
{
    Window w = make_window(d, 320, 40);
    /* Where the user would have put it: window managers keep it there. */
    XSizeHints where = {.flags = USPosition | USSize, .x = 12, .y = 36, .width = 420, .height = 24};
    XmbSetWMProperties(d, w, text, text, NULL, 0, shown ? &where : NULL, NULL, NULL);
    if (shown) {
        XMoveResizeWindow(d, w, where.x, where.y, (unsigned)where.width, (unsigned)where.height);
        XMapWindow(d, w);
    }
    XTextProperty p;
    if (XGetWMName(d, w, &p))
        print_wire(&p);
    XSync(d, False);
    printf("0x%lx\n", w);
    fflush(stdout);
    serve_until_stdin_closes(d, NULL);
    return 0;
}

static int read_title(Display *d, const char *id)
{
    XTextProperty p;
    if (!XGetWMName(d, (Window)strtoul(id, NULL, 0), &p)) {
        fprintf(stderr, "window %s has no title\n", id);
        return 1;
    }
    return print_text_of(d, &p);
}

static const char *owned_text;
static Atom compound_text, targets;

static void answer_request(Display *d, XEvent *e)
{
    if (e->type != SelectionRequest)
        return;
    XSelectionRequestEvent *r = &e->xselectionrequest;
    XSelectionEvent reply = {SelectionNotify, 0, True, d, r->requestor, r->selection, r->target, None, r->time};
    Atom property = r->property != None ? r->property : r->target;
    if (r->target == targets) {
        Atom offered[] = {targets, compound_text};
        XChangeProperty(d, r->requestor, property, XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)offered, 2);
        reply.property = property;
    } else if (r->target == compound_text) {
        XTextProperty p;
        char *list[] = {(char *)owned_text};
        if (XmbTextListToTextProperty(d, list, 1, XCompoundTextStyle, &p) >= 0) {
            print_wire(&p);
            XChangeProperty(d, r->requestor, property, p.encoding, p.format, PropModeReplace, p.value,
                            (int)p.nitems);
            XFree(p.value);
            reply.property = property;
        }
    }
    XSendEvent(d, r->requestor, False, 0, (XEvent *)&reply);
    XFlush(d);
}

static int own(Display *d, const char *text)
{
    owned_text = text;
    Window w = make_window(d, 10, 10);
    XSetSelectionOwner(d, XA_PRIMARY, w, CurrentTime);
    if (XGetSelectionOwner(d, XA_PRIMARY) != w) {
        fprintf(stderr, "cannot own PRIMARY\n");
        return 1;
    }
    printf("owner\n");
    fflush(stdout);
    serve_until_stdin_closes(d, answer_request);
    return 0;
}

static int request(Display *d)
{
    Window w = make_window(d, 10, 10);
    Atom property = XInternAtom(d, "VOZID5_SELECTION", False);
    XConvertSelection(d, XA_PRIMARY, compound_text, property, w, CurrentTime);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionNotify)
            continue;
        if (e.xselection.property == None) {
            fprintf(stderr, "the owner did not convert PRIMARY to COMPOUND_TEXT\n");
            return 1;
        }
        XTextProperty p;
        if (!XGetTextProperty(d, w, &p, property))
            return 1;
        return print_text_of(d, &p);
    }
}

static Window show_window(Display *d, GC *gc)
{
    Window w = make_window(d, width, height);
    XStoreName(d, w, "vozid5");
    XMapWindow(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose)
            break;
    }
    *gc = XCreateGC(d, w, 0, NULL);
    XSetForeground(d, *gc, BlackPixel(d, DefaultScreen(d)));
    return w;
}

/* The window's pixels, '#' for ink and '.' for paper. */
static int dump_pixels(Display *d, Window w, const char *dump)
{
    XSync(d, False);
    XImage *image = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    FILE *f = fopen(dump, "wb");
    if (image == NULL || f == NULL)
        return 1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            fputc(XGetPixel(image, x, y) == WhitePixel(d, DefaultScreen(d)) ? '.' : '#', f);
    fclose(f);
    XDestroyImage(image);
    return 0;
}

static int draw(Display *d, const char *text, const char *dump)
{
    char **missing = NULL, *default_string = NULL;
    int missing_count = 0;
    XFontSet fs = XCreateFontSet(d, font_names, &missing, &missing_count, &default_string);
    if (fs == NULL) {
        fprintf(stderr, "no font set for %s\n", font_names);
        return 1;
    }
    for (int i = 0; i < missing_count; i++)
        fprintf(stderr, "no font for charset %s\n", missing[i]);
    XFreeStringList(missing);

    size_t n = strlen(text);
    wchar_t *wide = calloc(n + 1, sizeof *wide);
    int wide_count = (int)mbstowcs(wide, text, n + 1);
    if (wide_count < 0) {
        fprintf(stderr, "the text is not in the locale's encoding\n");
        return 1;
    }
    GC gc;
    Window w = show_window(d, &gc);
    XmbDrawString(d, w, fs, gc, 10, first_baseline, text, (int)n);
    XwcDrawString(d, w, fs, gc, 10, second_baseline, wide, wide_count);
    XSync(d, False);
    printf("0x%lx\nescapement mb=%d wc=%d\n", w, XmbTextEscapement(fs, text, (int)n),
           XwcTextEscapement(fs, wide, wide_count));
    fflush(stdout);
    if (dump && dump_pixels(d, w, dump) != 0)
        return 1;
    serve_until_stdin_closes(d, NULL);
    return 0;
}

static int draw_reference(Display *d, const char *utf8, const char *dump)
{
    XFontStruct *ascii = XLoadQueryFont(d, "fixed"), *unicode = XLoadQueryFont(d, unicode_font);
    iconv_t to_ucs2 = iconv_open("UCS-2BE", "UTF-8");
    if (ascii == NULL || unicode == NULL || to_ucs2 == (iconv_t)-1) {
        fprintf(stderr, "the fonts \"fixed\" and %s are needed\n", unicode_font);
        return 1;
    }
    GC gc;
    Window w = show_window(d, &gc);
    int x = 10;
    for (const char *p = utf8; *p;) {
        int run = 0;
        if ((unsigned char)*p < 0x80) {
            while ((unsigned char)p[run] != 0 && (unsigned char)p[run] < 0x80)
                run++;
            XSetFont(d, gc, ascii->fid);
            XDrawString(d, w, gc, x, first_baseline, p, run);
            XDrawString(d, w, gc, x, second_baseline, p, run);
            x += XTextWidth(ascii, p, run);
        } else {
            while ((unsigned char)p[run] >= 0x80)
                run++;
            XChar2b chars[256];
            char *in = (char *)p, *out = (char *)chars;
            size_t in_left = (size_t)run, out_left = sizeof chars;
            iconv(to_ucs2, &in, &in_left, &out, &out_left);
            int count = (int)((sizeof chars - out_left) / 2);
            XSetFont(d, gc, unicode->fid);
            XDrawString16(d, w, gc, x, first_baseline, chars, count);
            XDrawString16(d, w, gc, x, second_baseline, chars, count);
            x += XTextWidth16(unicode, chars, count);
        }
        p += run;
    }
    printf("0x%lx\nescapement mb=%d wc=%d\n", w, x - 10, x - 10);
    fflush(stdout);
    return dump_pixels(d, w, dump);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: vozid5-demo title TEXT | window TEXT | read-title ID | own TEXT | request | "
                        "draw TEXT [DUMP] | draw-reference UTF8-TEXT DUMP\n");
        return 2;
    }
    if (setlocale(LC_ALL, "") == NULL || !XSupportsLocale()) {
        fprintf(stderr, "libX11 does not support the locale %s\n", setlocale(LC_CTYPE, NULL));
        return 1;
    }
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    compound_text = XInternAtom(d, "COMPOUND_TEXT", False);
    targets = XInternAtom(d, "TARGETS", False);
    const char *role = argv[1];
    int status = 2;
    if (strcmp(role, "title") == 0 && argc == 3)
        status = set_title(d, argv[2], 0);
    else if (strcmp(role, "window") == 0 && argc == 3)
        status = set_title(d, argv[2], 1);
    else if (strcmp(role, "read-title") == 0 && argc == 3)
        status = read_title(d, argv[2]);
    else if (strcmp(role, "own") == 0 && argc == 3)
        status = own(d, argv[2]);
    else if (strcmp(role, "request") == 0 && argc == 2)
        status = request(d);
    else if (strcmp(role, "draw") == 0 && (argc == 3 || argc == 4))
        status = draw(d, argv[2], argc == 4 ? argv[3] : NULL);
    else if (strcmp(role, "draw-reference") == 0 && argc == 4)
        status = draw_reference(d, argv[2], argv[3]);
    else
        fprintf(stderr, "unknown role or wrong arguments: %s\n", role);
    XCloseDisplay(d);
    return status;
}
