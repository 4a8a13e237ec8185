/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* An X client built for any architecture (scripts/i386-session.sh builds
   it for i386 and amd64): it sets a Big5 window title through libX11's
   public call in the locale of its environment, prints the title's type
   and bytes as the X server has them, and names the registrar and the
   module when they are mapped into it. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    setlocale(LC_ALL, "");
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "arch-probe: no X display\n");
        return 1;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    char *title = "\xa4\xa4\xa4\xe5 Big5"; /* 中文 Big5, in Big5 */
    XmbSetWMProperties(d, w, title, title, NULL, 0, NULL, NULL, NULL);
    XTextProperty p;
    if (XGetWMName(d, w, &p)) {
        char *type = XGetAtomName(d, p.encoding);
        printf("%zu-bit: WM_NAME %s:", sizeof(void *) * 8, type);
        for (unsigned long i = 0; i < p.nitems; i++)
            printf(" %02X", p.value[i]);
        printf("\n");
        XFree(type);
        XFree(p.value);
    }
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int registrar = 0, module = 0;
    while (maps != NULL && fgets(line, sizeof line, maps) != NULL) {
        const char *path = strchr(line, '/');
        if (path == NULL)
            continue;
        if (!registrar && strstr(path, "vozid5-registrar.so")) {
            registrar = 1;
            printf("mapped: %s", path);
        }
        if (!module && strstr(path, "vozid5.so.2")) {
            module = 1;
            printf("mapped: %s", path);
        }
    }
    if (maps != NULL)
        fclose(maps);
    if (!registrar)
        printf("the registrar is not mapped\n");
    XCloseDisplay(d);
    return 0;
}
