/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* This login, for vozid5-check: its kind, and the whole session's switch
   read as the session files read it (tools/session/switch.sh; the tests
   hold the two to the same readings). */
#ifndef VOZID5_CHECK_LOGIN_H
#define VOZID5_CHECK_LOGIN_H

#include <stddef.h>

/* What a value of VOZID5_WHOLE_SESSION says: yes (also true, on, 1) or no
   (also false, off, 0), in any case, with blanks around it ignored; an
   empty or blank value is no switch; anything else turns nothing on. */
enum session_switch { switch_none, switch_on, switch_off, switch_unknown };
enum session_switch read_switch(const char *value);

/* The value the last line of PATH that sets VOZID5_WHOLE_SESSION (perhaps
   exported) gives it, without its quotes, a comment after it or the
   blanks around it, into VALUE; 0 when no line sets it or PATH cannot be
   read.  The file is read, never run. */
int switch_line(const char *path, char *value, size_t size);

/* The kind of this login, from XDG_SESSION_TYPE, else WAYLAND_DISPLAY and
   DISPLAY: a Wayland login, an X11 login, X11 started with startx from a
   console login, a console or remote login, or not known. */
enum login_kind { login_wayland, login_x11, login_startx, login_console, login_unknown };
enum login_kind this_login(void);

#endif
