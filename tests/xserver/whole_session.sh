#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# A whole session, through a real X server: a Big5 client with the module
# sets its window's title and owns the PRIMARY selection; stock clients in
# zh_TW.UTF-8, en_US.UTF-8 and zh_TW.EUC-TW, each with the registrar
# preloaded, read them whole: unmodified xprop the title
# (XmbTextPropertyToTextList), unmodified xterm the selection, pasted with
# the middle button (it asks for COMPOUND_TEXT and converts it with
# Xutf8TextPropertyToTextList; in zh_TW.EUC-TW luit turns its UTF-8 into
# EUC-TW for the program), and the project's own client the selection
# (XmbTextPropertyToTextList).
#   whole_session.sh registrar BUILD_DIR
#   whole_session.sh stock BUILD_DIR
# "stock" is the control: the same readers without the registrar lose the
# Chinese.
set -u
mode=$1
build=$2
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
require xterm xdotool
start_xvfb

module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
case "$mode" in
registrar) reader_env=(LD_PRELOAD=$build/tools/vozid5-registrar.so VOZID5_MODULE=$module) ;;
stock) reader_env=() ;;
*) echo "usage: whole_session.sh registrar|stock BUILD_DIR" >&2; exit 2 ;;
esac
demo=$build/tools/vozid5-demo
reader() { local locale=$1; shift; env LC_ALL="$locale" ${reader_env[@]+"${reader_env[@]}"} "$@"; }
encoding_of() { case "$1" in *.UTF-8) echo UTF-8 ;; *.EUC-TW) echo EUC-TW ;; esac; }

# Planes 1, 2 and 3 of CNS 11643, as the module writes them.
title=$(big5 '視窗標題：Big5 測試 乂 彝')
selection=$(big5 '臺灣 Big5 中文：選取 乂 彝')
exec 5> >(LC_ALL=zh_TW.BIG5 VOZID5_MODULE=$module "$build/tools/vozid5-run" "$demo" title "$title" \
          >"$work/title.out" 2>"$work/title.err")
exec 6> >(LC_ALL=zh_TW.BIG5 VOZID5_MODULE=$module "$build/tools/vozid5-run" "$demo" own "$selection" \
          >"$work/own.out" 2>"$work/own.err")
wait_for_size "$work/title.out" 3 100
wait_for_grep "$work/own.out" owner 100
window=$(head -n 1 "$work/title.out")
echo "the title on the wire: $(sed -n 's/^wire: //p' "$work/title.err")"
check "the Big5 client writes its title as CNS 11643, planes 1 to 3" \
  grep -q '^wire: 1B 24 29 47 .*1B 24 29 48 .*1B 24 29 49' "$work/title.err"

for locale in zh_TW.UTF-8 en_US.UTF-8 zh_TW.EUC-TW; do
  echo "== $locale"
  enc=$(encoding_of "$locale")
  expected_title=$(printf '%s' "$title" | iconv -f BIG5 -t "$enc")
  expected_selection=$(printf '%s' "$selection" | iconv -f BIG5 -t "$enc")

  read_back=$(reader "$locale" xprop -id "$window" -f WM_NAME 8t WM_NAME | property_text)
  expect_intact "$locale: xprop reads the Big5 client's title whole" "$expected_title" "$read_back"

  got=$(reader "$locale" timeout 10 "$demo" request 2>"$work/request.err")
  echo "  the selection on the wire: $(sed -n 's/^wire: //p' "$work/request.err" | head -c 120)..."
  expect_intact "$locale: the project's client reads the Big5 client's selection whole" "$expected_selection" "$got"

  # xterm, pasting the selection into its program.  luit knows no EUC-TW
  # (it would pass the program Latin-1), so in zh_TW.EUC-TW xterm is told
  # to run its terminal in UTF-8 (-en UTF-8, no luit): its libX11 locale
  # is still zh_TW.EUC-TW, and the program gets the UTF-8 that
  # Xutf8TextPropertyToTextList gave it.
  dir=$work/xterm-$locale
  mkdir -p "$dir"
  printf 'paste' > "$dir/title.b5"
  : > "$dir/line.b5"
  xterm_options=()
  pasted=$expected_selection
  if [ "$enc" = EUC-TW ]; then
    xterm_options=(-en UTF-8)
    pasted=$(printf '%s' "$selection" | iconv -f BIG5 -t UTF-8)
  fi
  reader "$locale" VOZID5_XTERM_DIR="$dir" xterm ${xterm_options[@]+"${xterm_options[@]}"} -geometry 60x4 -xrm '*titleModes: 3' \
    -e "$(dirname "$0")/xterm-child.sh" >"$work/xterm.log" 2>&1 &
  xterm_pid=$!
  started+=("$xterm_pid")
  if ! wait_for_file "$dir/window" 300; then
    echo "FAIL: xterm did not start"; cat "$work/xterm.log"; failures=$((failures + 1)); continue
  fi
  xdotool mousemove --window "$(cat "$dir/window")" 10 7 click 2
  wait_for_size "$dir/input" 1 100
  sleep 0.2  # the paste may arrive in more than one write
  expect_intact "$locale: xterm pastes the Big5 client's selection whole" "$pasted" "$(cat "$dir/input")"
  touch "$dir/quit"
  wait "$xterm_pid" 2>/dev/null
done
exec 5>&- 6>&-
stop_started
finish
