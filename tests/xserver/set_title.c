/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A client of the project's own: opens a window whose title, given in the
   current locale's encoding, is set with XmbSetWMProperties; prints the
   window's id and keeps the window until its standard input closes. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s TITLE\n", argv[0]);
        return 2;
    }
    if (setlocale(LC_ALL, "") == NULL || !XSupportsLocale()) {
        fprintf(stderr, "the locale is not supported\n");
        return 1;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 50, 0, 0, 0);
    XmbSetWMProperties(display, window, argv[1], argv[1], NULL, 0, NULL, NULL, NULL);
    XSync(display, False);
    printf("0x%lx\n", window);
    fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
