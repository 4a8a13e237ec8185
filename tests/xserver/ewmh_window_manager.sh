#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# An EWMH window manager from Debian, openbox, in zh_TW.UTF-8 on stock
# libX11 (no whole session), through a real X server, managing the windows
# of Big5 programs started with vozid5-run.  openbox writes the title it
# draws into _NET_WM_VISIBLE_NAME; it shows _NET_WM_NAME when a window has
# one and falls back to WM_NAME, whose CNS 11643 its locale cannot read.
#   ewmh_window_manager.sh BUILD_DIR
# An unmodified xterm: its -T title, then a title set with the OSC escape,
# and the same xterm with the registrar's titles off (the control: openbox
# loses the title).  A client of the project's own that writes its own
# _NET_WM_NAME and then a Compound Text title: openbox shows its own.
set -u
build=$1
mode=registrar
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
require xterm openbox
start_xvfb

export VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
run=$build/tools/vozid5-run

# The window manager, and a bounded wait until it runs.
LC_ALL=zh_TW.UTF-8 openbox --sm-disable >"$work/openbox.log" 2>&1 &
started+=("$!")
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
check "openbox runs" bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"

utf8_property() { LC_ALL=zh_TW.UTF-8 xprop -id "$1" -f "$2" 8u "$2" | property_text; }
# wait_for_property WINDOW NAME TEXT: until the UTF-8 property NAME is TEXT.
wait_for_property() {
  local i
  for ((i = 0; i < 100; i++)); do [ "$(utf8_property "$1" "$2")" = "$3" ] && return 0; sleep 0.1; done
  return 1
}

# start_xterm NAME TITLE ENVIRONMENT...: a Big5 xterm started with
# vozid5-run, titled with -T; sets dir and window.
start_xterm() {
  dir=$work/$1
  mkdir -p "$dir"
  : > "$dir/line.b5"
  env LC_ALL=zh_TW.BIG5 VOZID5_XTERM_DIR="$dir" "${@:3}" "$run" xterm -geometry 60x4 -xrm '*titleModes: 3' \
    -T "$(big5 "$2")" -e "$(dirname "$0")/xterm-child.sh" >"$work/$1.log" 2>&1 &
  started+=("$!")
  window=
  wait_for_file "$dir/window" 300 && window=$(cat "$dir/window")
}

title='視窗標題：Big5 測試 乂 彝'
retitled='第二個標題：OSC 乂'

echo "== xterm"
start_xterm xterm "$title"
wait_for_property "$window" _NET_WM_VISIBLE_NAME "$title"
expect_intact "xterm -T: _NET_WM_NAME holds its title in UTF-8" "$title" "$(utf8_property "$window" _NET_WM_NAME)"
expect_intact "xterm -T: openbox draws its title" "$title" "$(utf8_property "$window" _NET_WM_VISIBLE_NAME)"
big5 "$retitled" > "$dir/retitle.tmp" && mv "$dir/retitle.tmp" "$dir/retitle.b5"
wait_for_property "$window" _NET_WM_VISIBLE_NAME "$retitled"
expect_intact "xterm's OSC title: _NET_WM_NAME changes with it" "$retitled" "$(utf8_property "$window" _NET_WM_NAME)"
expect_intact "xterm's OSC title: openbox draws the new title" "$retitled" \
  "$(utf8_property "$window" _NET_WM_VISIBLE_NAME)"
touch "$dir/quit"

echo "== xterm with VOZID5_NET_WM_NAME=no (the control)"
start_xterm xterm-off "$title" VOZID5_NET_WM_NAME=no
for _ in $(seq 100); do [ -n "$(utf8_property "$window" _NET_WM_VISIBLE_NAME)" ] && break; sleep 0.1; done
shown=$(utf8_property "$window" _NET_WM_VISIBLE_NAME)
echo "  openbox draws: $shown"
check "with the registrar's titles off, the window has no _NET_WM_NAME" \
  bash -c "LC_ALL=C xprop -id $window _NET_WM_NAME | grep -q 'not found'"
check "with the registrar's titles off, openbox cannot draw the module's WM_NAME" [ "$shown" != "$title" ]
touch "$dir/quit"

echo "== a program that writes its own _NET_WM_NAME"
own='自己的標題 own'
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
exec 5> >(LC_ALL=zh_TW.BIG5 "$run" "$build/tests/vozid5-title-calls" >"$work/calls.out" 2>"$work/calls.err")
wait_for_size "$work/calls.out" 3 100
window=$(head -n 1 "$work/calls.out")
printf 'own %s\nmb %s\nmap\n' "$(hex "$own")" "$(big5 "$title" | od -An -v -tx1 | tr -d ' \n')" >&5
wait_for_property "$window" _NET_WM_VISIBLE_NAME "$own"
expect_intact "the program's own _NET_WM_NAME is kept" "$own" "$(utf8_property "$window" _NET_WM_NAME)"
expect_intact "openbox draws the program's own _NET_WM_NAME" "$own" "$(utf8_property "$window" _NET_WM_VISIBLE_NAME)"
exec 5>&-

stop_started
finish
