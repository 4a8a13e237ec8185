#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# An unmodified xterm from Debian in zh_TW.BIG5 (which starts luit and
# runs in UTF-8) against stock zh_TW.EUC-TW clients, through a real X
# server: the title and the PRIMARY selection, each way.
#   real_clients_xterm.sh registrar BUILD_DIR
#   real_clients_xterm.sh loadable BUILD_DIR LIBX11_PREFIX
#   real_clients_xterm.sh stock BUILD_DIR
# With the module (registrar: vozid5-run on Debian's libX11; loadable: a
# libX11 built with loadable locale modules, the module installed into its
# prefix) every exchange must keep the Chinese.  "stock" is the control:
# the same exchanges with stock libX11, where the Chinese is lost.
#
# xterm's calls, measured: its title goes out through
# XmbTextListToTextProperty (XStdICCTextStyle) and a title query reads
# WM_NAME back through XmbTextPropertyToTextList; its selection is served
# through Xutf8TextListToTextProperty (COMPOUND_TEXT, TEXT, UTF8_STRING,
# STRING) and pasted through Xutf8TextPropertyToTextList.
set -u
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
start_real_clients real_clients_xterm.sh "$@"
big5_env=(${module_env[@]+"${module_env[@]}"})
demo=$build/tools/vozid5-demo
euc() { printf '%s' "$1" | iconv -f UTF-8 -t EUC-TW; }
euc_client() { LC_ALL=zh_TW.EUC-TW "$@"; }

# Plane 1 and 2 only: stock zh_TW.eucTW reads no plane 3.
title=$(big5 '視窗標題：Big5 測試 乂')
line=$(big5 '臺灣 Big5 中文：選取 乂')
dir=$work/xterm
mkdir -p "$dir"
printf '%s' "$title" > "$dir/title.b5"
printf '%s' "$line" > "$dir/line.b5"
env LC_ALL=zh_TW.BIG5 VOZID5_XTERM_DIR="$dir" ${big5_env[@]+"${big5_env[@]}"} \
  xterm -geometry 60x4 -xrm '*titleModes: 3' -xrm '*allowWindowOps: true' \
  -e "$(dirname "$0")/xterm-child.sh" >"$work/xterm.log" 2>&1 &
xterm_pid=$!
started+=("$xterm_pid")
if ! wait_for_file "$dir/window" 300; then
  echo "FAIL: xterm did not start"; cat "$work/xterm.log"; failures=$((failures + 1)); stop_started; finish
fi
window=$(cat "$dir/window")
check "xterm runs its program under luit" pgrep -P "$xterm_pid" -x luit

# 1. xterm's title, read by a stock EUC-TW client.
wm_name=$(xprop -id "$window" -f WM_NAME 8x WM_NAME)
echo "xterm's WM_NAME: $wm_name"
if [ "$mode" != stock ]; then
  check "the module writes xterm's title as CNS 11643" grep -q '0x1b, 0x24, 0x29, 0x47' <<<"$wm_name"
fi
read_back=$(euc_client xprop -id "$window" WM_NAME | property_text)
expect_intact "the EUC-TW client reads xterm's title whole" "$(printf '%s' "$title" | iconv -f BIG5 -t EUC-TW)" "$read_back"

# 2. A title a stock EUC-TW client sets on xterm's window, as xterm reports it.
euc_client xprop -id "$window" -f WM_NAME 8t -set WM_NAME "$(euc '臺灣 EUC 標題 乂')"
echo "WM_NAME set by the EUC-TW client: $(xprop -id "$window" -f WM_NAME 8x WM_NAME)"
touch "$dir/ask-title"
wait_for_grep "$dir/input" $'\e\\\\' 100
report=$(sed -n 's/.*\x1b]l\([0-9A-Fa-f]*\)\x1b\\.*/\1/p' "$dir/input" | xxd -r -p)
expect_intact "xterm reads the title the EUC-TW client set" "$(big5 '臺灣 EUC 標題 乂')" "$report"
: > "$dir/input"

# 3. xterm's selection (the first row, selected with a triple click),
#    requested as COMPOUND_TEXT by a stock EUC-TW client.
xdotool mousemove --window "$window" 10 7 click --repeat 3 --delay 80 1
# Asked again until xterm has taken the selection (the wire is printed once
# an owner answered).
got=
for _ in $(seq 50); do
  got=$(euc_client timeout 10 "$demo" request 2>"$work/request.err")
  grep -q '^wire:' "$work/request.err" && break
  sleep 0.1
done
echo "xterm's selection on the wire: $(sed -n 's/^wire: //p' "$work/request.err")"
expect_intact "the EUC-TW client reads xterm's selection" "$(printf '%s' "$line" | iconv -f BIG5 -t EUC-TW)" "$got"

# 4. A stock EUC-TW client's selection, pasted into xterm (middle button)
#    and delivered to the program in Big5 through luit.
pasted=$(big5 '剪貼 EUC 中文：乂')
exec 5> >(euc_client "$demo" own "$(printf '%s' "$pasted" | iconv -f BIG5 -t EUC-TW)" >"$work/own.out" 2>"$work/own.err")
wait_for_grep "$work/own.out" owner 100
xdotool mousemove --window "$window" 10 7 click 2
wait_for_size "$dir/input" 1 100
sleep 0.2  # the paste may arrive in more than one write
echo "the EUC-TW client's selection on the wire: $(sed -n 's/^wire: //p' "$work/own.err")"
expect_intact "xterm pastes the EUC-TW client's selection" "$pasted" "$(cat "$dir/input")"
exec 5>&-

touch "$dir/quit"
stop_started
finish
