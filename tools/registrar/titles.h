/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The titles of a program the module serves, for window managers that read
   _NET_WM_NAME and _NET_WM_ICON_NAME (UTF8_STRING) before WM_NAME and
   WM_ICON_NAME: the registrar writes those, read through the module, beside
   the Compound Text titles the program writes, unless the program writes
   them itself. */
#ifndef VOZID5_REGISTRAR_TITLES_H
#define VOZID5_REGISTRAR_TITLES_H

/* Reads the switch VOZID5_NET_WM_NAME; called once, when the registrar is
   mapped into a program with libX11. */
void choose_titles(void);

/* The module serves a locale of this program: from now on its titles are
   followed while its locale is Big5.  Called by the loader, each time the
   module's locale data is made. */
void follow_titles(void);

/* The lock of the tables of the program's windows, for the fork handlers:
   nothing is taken while it is held but the C library's allocator, which
   fork takes only after the handlers have run. */
void lock_windows(void);
void unlock_windows(void);

#endif
