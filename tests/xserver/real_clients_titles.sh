#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The titles of unmodified Debian clients in zh_TW.BIG5, through a real X
# server.  xterm (its -T title, then a title set with the OSC escape) and
# xmessage, started with vozid5-run: the _NET_WM_NAME the registrar writes
# beside their WM_NAME, read by stock xprop in zh_TW.UTF-8 (no whole
# session), and their WM_NAME, read by a Big5 xprop with the module and by
# the project's own client (XmbTextPropertyToTextList) in zh_TW.EUC-TW in a
# whole session.  Then emacs-lucid in
# zh_TW.BIG5 in a whole session, titled with all of Big5's last row from
# F9D6 (which libX11's own Big5 table lacks) in its own halves of Big5,
# read by xprop in zh_TW.UTF-8 and en_US.UTF-8 in the whole session.
#   real_clients_titles.sh BUILD_DIR
#
# xterm and xmessage set their titles through Xt (XmbTextListToTextProperty,
# then XSetWMProperties or XSetWMName) and set no _NET_WM_NAME themselves;
# emacs sets its own.
set -u
build=$1
mode=registrar
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
require xterm xmessage emacs-lucid xdotool
start_xvfb

module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
run=$build/tools/vozid5-run
# (A background call of a function is a subshell: exec, so that its PID
# is the client's.)
big5_client() { exec env LC_ALL=zh_TW.BIG5 VOZID5_MODULE="$module" "$run" "$@"; }
# A client in a whole session: the registrar preloaded.
session_client() {
  local locale=$1
  shift
  env LC_ALL="$locale" LD_PRELOAD="$build/tools/vozid5-registrar.so" VOZID5_MODULE="$module" "$@"
}

# read_titles CLIENT WINDOW TITLE: TITLE in UTF-8, as each reader must read it.
read_titles() {
  local client=$1 window=$2 title=$3 got
  echo "  WM_NAME: $(xprop -id "$window" -f WM_NAME 8x WM_NAME)"
  got=$(LC_ALL=zh_TW.UTF-8 xprop -id "$window" -f _NET_WM_NAME 8u _NET_WM_NAME | property_text)
  expect_intact "$client: stock xprop in zh_TW.UTF-8 reads _NET_WM_NAME whole" "$title" "$got"
  got=$(big5_client xprop -id "$window" WM_NAME | property_text)
  expect_intact "$client: a Big5 xprop with the module reads WM_NAME whole" "$(big5 "$title")" "$got"
  # EUC-TW lacks some of Big5's characters (the euro sign, the box corners):
  # they are skipped and counted, as libX11 counts what it cannot convert,
  # and the reader gets every other one.  (xprop shows a text with any
  # character it cannot convert as escapes; the project's client prints
  # what the conversion gave.)
  got=$(session_client zh_TW.EUC-TW "$build/tools/vozid5-demo" read-title "$window" 2>/dev/null)
  expect_intact "$client: a client in zh_TW.EUC-TW in a whole session reads every character EUC-TW has" \
    "$(printf '%s' "$title" | iconv -c -f UTF-8 -t EUC-TW 2>/dev/null)" "$got"
}

# wait_for_change WINDOW BEFORE: until WM_NAME's bytes are no longer BEFORE.
wait_for_change() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(xprop -id "$1" -f WM_NAME 8x WM_NAME)" != "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# The window of class CLASS that has a title (none until it is mapped).
window_of_class() {
  local i w
  for ((i = 0; i < 100; i++)); do
    for w in $(xdotool search --classname "$1" 2>/dev/null); do
      xprop -id "$w" WM_NAME 2>/dev/null | grep -q '=' && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

titles=(
  # name | title
  "CNS 11643 alone|約翰史密斯 價格 5 ═ 碁"
  "Big5 characters without CNS 11643|約翰‧史密斯 價格 €5 ╔═╗ 碁 ～"
)
for row in "${titles[@]}"; do
  IFS='|' read -r name title <<<"$row"
  echo "== $name: $title"

  # xterm: the -T title, then one set with the OSC escape.
  dir=$work/xterm
  rm -rf "$dir"
  mkdir -p "$dir"
  : > "$dir/line.b5"
  VOZID5_XTERM_DIR="$dir" big5_client xterm -geometry 60x4 -xrm '*titleModes: 3' -T "$(big5 "$title")" \
    -e "$(dirname "$0")/xterm-child.sh" >"$work/xterm.log" 2>&1 &
  xterm_pid=$!
  started+=("$xterm_pid")
  if ! wait_for_file "$dir/window" 300; then
    echo "FAIL: xterm did not start"; cat "$work/xterm.log"; failures=$((failures + 1)); continue
  fi
  window=$(cat "$dir/window")
  read_titles "xterm -T ($name)" "$window" "$title"
  before=$(xprop -id "$window" -f WM_NAME 8x WM_NAME)
  osc_title="（OSC）$title"
  big5 "$osc_title" > "$dir/retitle.tmp" && mv "$dir/retitle.tmp" "$dir/retitle.b5"
  wait_for_change "$window" "$before"
  read_titles "xterm's OSC title ($name)" "$window" "$osc_title"
  touch "$dir/quit"
  wait "$xterm_pid" 2>/dev/null

  # xmessage -title.
  big5_client xmessage -title "$(big5 "$title")" -timeout 60 "$(big5 '訊息')" >"$work/xmessage.log" 2>&1 &
  xmessage_pid=$!
  started+=("$xmessage_pid")
  if window=$(window_of_class xmessage); then
    read_titles "xmessage -title ($name)" "$window" "$title"
  else
    echo "FAIL: xmessage did not start"; cat "$work/xmessage.log"; failures=$((failures + 1))
  fi
  kill "$xmessage_pid" 2>/dev/null
  wait "$xmessage_pid" 2>/dev/null
  # Its window goes with its connection; the next row must not find it.
  for ((i = 0; i < 100; i++)); do
    [ -z "$(xdotool search --classname xmessage 2>/dev/null)" ] && break
    sleep 0.1
  done
done

# emacs, in a whole session, titled with Big5's last row in its own halves.
echo "== emacs-lucid in a whole session"
last_row=$(for i in $(seq $((0xd6)) $((0xfe))); do printf "\\xf9\\x$(printf %02x "$i")"; done | iconv -f BIG5 -t UTF-8)
title="Big5 $last_row 中文"
dir=$work/emacs
mkdir -p "$dir"
big5 "$title" > "$dir/title.b5"
session_client zh_TW.BIG5 VOZID5_EMACS_DIR="$dir" emacs-lucid -Q -l "$(dirname "$0")/emacs-client.el" \
  >"$work/emacs.log" 2>&1 &
started+=("$!")
if wait_for_file "$dir/window" 600; then
  window=$(cat "$dir/window")
  wm_name=$(xprop -id "$window" -f WM_NAME 8x WM_NAME)
  echo "  WM_NAME: $wm_name"
  check "emacs writes its title in its own halves of Big5" grep -q '0x1b, 0x24, 0x28, 0x31' <<<"$wm_name"
  for locale in zh_TW.UTF-8 en_US.UTF-8; do
    got=$(session_client "$locale" xprop -id "$window" WM_NAME | property_text)
    expect_intact "emacs's WM_NAME read whole by xprop in $locale in a whole session" "$title" "$got"
  done
  got=$(LC_ALL=zh_TW.UTF-8 xprop -id "$window" -f _NET_WM_NAME 8u _NET_WM_NAME | property_text)
  expect_intact "emacs's own _NET_WM_NAME holds its title" "$title" "$got"
  touch "$dir/quit"
else
  echo "FAIL: emacs did not start"; cat "$work/emacs.log"; failures=$((failures + 1))
fi
stop_started
finish
