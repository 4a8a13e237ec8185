#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Runs inside an xterm under test and makes it own and ask for the
# selections, with xterm's own selection code (OSC 52, allowWindowOps),
# driven through files in $VOZID5_XTERM_DIR:
#   own-p, own-c   a request: the file's text (UTF-8, as xterm keeps its
#                  selections) becomes PRIMARY or CLIPBOARD, which xterm
#                  then owns and serves in every form it serves
#   ask-p, ask-c   a request: xterm asks the owner of PRIMARY or CLIPBOARD
#                  for it and reports what it read; the report (base64 of
#                  UTF-8) is appended to `input'
# `window' gets $WINDOWID once the program runs; `quit' ends it.
d=$VOZID5_XTERM_DIR
stty -icanon -echo min 1
: > "$d/input"
echo "$WINDOWID" > "$d/window.tmp" && mv "$d/window.tmp" "$d/window"
(
  while [ -d "$d" ] && [ ! -f "$d/quit" ]; do
    for which in p c; do
      if [ -f "$d/own-$which" ]; then
        printf '\033]52;%s;%s\007' "$which" "$(base64 -w0 < "$d/own-$which")"
        rm -f "$d/own-$which"
        : > "$d/owned-$which"
      fi
      if [ -f "$d/ask-$which" ]; then rm -f "$d/ask-$which"; printf '\033]52;%s;?\007' "$which"; fi
    done
    sleep 0.05
  done
  kill $$ 2>/dev/null
) &
exec cat >> "$d/input"
