#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Runs inside the xterm under test, as a Big5 program would (its bytes go
# through luit), driven through files in $VOZID5_XTERM_DIR:
#   title.b5   set as the window title (OSC 2, hexadecimal: titleModes 1,
#              so that luit passes the Big5 bytes through unchanged), if
#              it is there
#   retitle.b5 a request: set as the window title the same way
#   line.b5    printed on the first row, for selecting
#   ask-title  a request: the title is queried (CSI 21 t; its report comes
#              back in hexadecimal with titleModes 2)
#   quit       the program exits
# Everything the terminal sends back (the title report, pasted text)
# is appended to `input', as luit delivers it.  `window' gets $WINDOWID
# once the title is set and the line printed.
d=$VOZID5_XTERM_DIR
set_title() { printf '\033]2;%s\007' "$(od -An -v -tx1 < "$1" | tr -d ' \n')"; }
[ -f "$d/title.b5" ] && set_title "$d/title.b5"
cat "$d/line.b5"
stty -icanon -echo min 1
: > "$d/input"
echo "$WINDOWID" > "$d/window.tmp" && mv "$d/window.tmp" "$d/window"
(
  while [ -d "$d" ] && [ ! -f "$d/quit" ]; do
    if [ -f "$d/ask-title" ]; then rm -f "$d/ask-title"; printf '\033[21t'; fi
    if [ -f "$d/retitle.b5" ]; then set_title "$d/retitle.b5"; rm -f "$d/retitle.b5"; fi
    sleep 0.05
  done
  kill $$ 2>/dev/null
) &
exec cat >> "$d/input"
