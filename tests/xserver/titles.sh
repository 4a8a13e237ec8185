#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The EWMH titles (_NET_WM_NAME, _NET_WM_ICON_NAME) the registrar writes
# beside a Big5 program's own Compound Text titles, through a real X
# server: a client of the project's own (vozid5-title-calls) retitles its
# window with one of libX11's title calls after another, and stock xprop
# reads the properties' bytes.  Each row starts the client afresh in an
# environment, runs its calls and names the text each EWMH title must then
# hold ("-": none); the program's own WM_NAME and WM_ICON_NAME must be byte
# for byte what the same calls write without the registrar's titles.
#   titles.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
start_xvfb

calls=$build/tests/vozid5-title-calls
run=$build/tools/vozid5-run
export VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2

# The texts, in UTF-8.  T1 holds CNS 11643 planes 1, 2 and 3.
declare -A texts=([T1]='視窗標題：Big5 測試 乂 彝' [T2]='第二個標題 二' [OWN]='自己的標題 own' [ASCII]='plain title')

# The client's environments: the locale and how it gets libX11.
client_env() {
  case "$1" in
  big5) env LC_ALL=zh_TW.BIG5 "$run" "${@:2}" ;;
  big5-late) env LC_ALL=zh_TW.BIG5 "$run" "${@:2}" late ;;
  big5-off) env LC_ALL=zh_TW.BIG5 VOZID5_NET_WM_NAME=no "$run" "${@:2}" ;;
  big5-stock) env LC_ALL=zh_TW.BIG5 "${@:2}" ;;
  big5-no-module) env LC_ALL=zh_TW.BIG5 VOZID5_MODULE="$work/no-module.so.2" "$run" "${@:2}" ;;
  utf8) env LC_ALL=zh_TW.UTF-8 "$run" "${@:2}" ;;
  euc) env LC_ALL=zh_TW.EUC-TW "$run" "${@:2}" ;;
  hkscs) env LC_ALL=zh_HK.BIG5-HKSCS "$run" "${@:2}" ;;
  esac
}
encoding_of() {
  case "$1" in big5*) echo BIG5 ;; utf8) echo UTF-8 ;; euc) echo EUC-TW ;; hkscs) echo BIG5-HKSCS ;; esac
}
# What the same calls are compared with: the registrar's titles off, or
# stock libX11 where the module is missing.
reference_of() { case "$1" in big5) echo big5-off ;; big5-no-module) echo big5-stock ;; *) echo "$1" ;; esac; }

# start_client ENV: vozid5-title-calls as a coprocess; sets window.
start_client() {
  client_name=$1
  coproc client { client_env "$client_name" "$calls" 2>>"$work/client.err"; }
  window=
  read -r -t 20 window <&"${client[0]}"
}
# call COMMAND [TEXT]: the next command, TEXT named in `texts'; waits for ok.
call() {
  local command=$1 hex= encoding reply
  if [ $# -gt 1 ]; then
    encoding=$(encoding_of "$client_name")
    case "$command" in utf8|own) encoding=UTF-8 ;; esac
    hex=$(printf '%s' "${texts[$2]}" | iconv -f UTF-8 -t "$encoding" | od -An -v -tx1 | tr -d ' \n')
  fi
  echo "$command $hex" >&"${client[1]}"
  read -r -t 20 reply <&"${client[0]}" && [ "$reply" = ok ]
}
stop_client() {
  local pid=$client_PID
  eval "exec ${client[1]}>&-"
  wait "$pid" 2>/dev/null
}

# The bytes of window W's property NAME (W "root": the root window's) as
# xprop shows them, in hex with the type; "-" when there is none.
raw_property() {
  local out where=(-id "$1")
  [ "$1" = root ] && where=(-root)
  out=$(xprop "${where[@]}" -f "$2" 8x "$2" 2>/dev/null)
  case "$out" in *"not found"* | *"no such"* | "") echo - ;; *) echo "$out" ;; esac
}
# The UTF-8 text an EWMH title holds, "-" when there is none, "(TYPE)"
# when it is not UTF8_STRING.
ewmh_title() {
  local out
  out=$(raw_property "$1" "$2")
  case "$out" in
  -) echo - ;;
  "$2(UTF8_STRING) = "*) printf '%b' "$(printf '%s' "${out#*= }" | sed 's/0x/\\x/g; s/, //g')" ;;
  *) echo "($(sed 's/^[^(]*(\([^)]*\)).*/\1/' <<<"$out"))" ;;
  esac
}
expected_title() { if [ "$1" = - ]; then echo -; else printf '%s' "${texts[$1]}"; fi; }

# run_row ENV COMMANDS: the commands (separated by ';') in a fresh client;
# sets window and leaves the client running.
run_row() {
  local step
  start_client "$1"
  IFS=';' read -ra steps <<<"$2"
  for step in "${steps[@]}"; do
    # shellcheck disable=SC2086
    call $step || echo "  the client did not do: $step"
  done
}

rows=(
  # name | environment | calls | _NET_WM_NAME | _NET_WM_ICON_NAME
  "XmbSetWMProperties|big5|mb T1|T1|T1"
  "Xutf8SetWMProperties|big5|utf8 T1|T1|T1"
  "XwcTextListToTextProperty, XSetWMName|big5|wc T1|T1|-"
  "XSetWMName|big5|name T1|T1|-"
  "XSetWMIconName|big5|icon T1|-|T1"
  "XSetTextProperty on WM_NAME|big5|text T1|T1|-"
  "a new title replaces the old|big5|mb T1;name T2|T2|T1"
  "XStoreName (STRING, read as it is) takes it away|big5|mb T1;store ASCII|-|T1"
  "removing WM_NAME takes it away|big5|mb T1;delete|-|T1"
  "the program's own _NET_WM_NAME is kept|big5|own OWN;mb T1;name T2|OWN|T1"
  "the program's own, after the registrar's, wins from then on|big5|mb T1;own OWN;name T2|OWN|T1"
  "the program's removal of its _NET_WM_NAME stands|big5|mb T1;unown;name T2|-|T1"
  "VOZID5_NET_WM_NAME=no turns it off|big5-off|mb T1|-|-"
  "stock libX11, without the registrar|big5-stock|mb T1|-|-"
  "the module missing: the program as on stock libX11|big5-no-module|mb T1;name T2|-|-"
  "zh_TW.UTF-8 with the registrar|utf8|mb T1|-|-"
  "zh_TW.EUC-TW with the registrar|euc|mb T1|-|-"
  "Big5-HKSCS with the registrar|hkscs|mb T1|-|-"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name environment commands expected_name expected_icon <<<"$row"
  echo "== $name"
  run_row "$environment" "$commands"
  got_name=$(ewmh_title "$window" _NET_WM_NAME)
  got_icon=$(ewmh_title "$window" _NET_WM_ICON_NAME)
  own_titles="$(raw_property "$window" WM_NAME) $(raw_property "$window" WM_ICON_NAME)"
  stop_client
  echo "  _NET_WM_NAME: $got_name; _NET_WM_ICON_NAME: $got_icon"
  check "$name: _NET_WM_NAME" [ "$got_name" = "$(expected_title "$expected_name")" ]
  check "$name: _NET_WM_ICON_NAME" [ "$got_icon" = "$(expected_title "$expected_icon")" ]
  reference=$(reference_of "$environment")
  if [ "$reference" != "$environment" ]; then
    run_row "$reference" "$commands"
    reference_titles="$(raw_property "$window" WM_NAME) $(raw_property "$window" WM_ICON_NAME)"
    stop_client
    check "$name: WM_NAME and WM_ICON_NAME as the program wrote them" [ "$own_titles" = "$reference_titles" ]
  fi
done

# A window of another program, and the root window, retitled by a Big5
# xprop: no EWMH title of the registrar's on them.
echo "== windows that are not the program's"
start_client big5-stock
client_env big5 xprop -id "$window" -f WM_NAME 8t -set WM_NAME "$(big5 "${texts[T1]}")"
check "another program's window retitled by xprop: no _NET_WM_NAME" [ "$(ewmh_title "$window" _NET_WM_NAME)" = - ]
stop_client
client_env big5 xprop -root -f WM_NAME 8t -set WM_NAME "$(big5 "${texts[T1]}")"
check "the root window retitled by xprop: no _NET_WM_NAME" [ "$(ewmh_title root _NET_WM_NAME)" = - ]

# The mirror follows each window of the program, whatever their number,
# the program's connections and threads: after each step named "verify"
# the client compares every window it made with what its own WM_NAME now
# reads (the UTF-8 of it as the locale reads it when it is Compound Text
# read whole, else no _NET_WM_NAME; the program's own _NET_WM_NAME where
# it wrote one).  "verify K": K of them, the others stale as the README's
# Limitations say.  "outside NAME TEXT": another client, a stock xprop in
# the C locale, writes TEXT into the window's property NAME.
echo "== the mirror follows the window"
# many N TEXT [OWN]: N new windows; sets many_windows.
many() {
  local line own=
  [ $# -gt 2 ] && own=$(printf '%s' "${texts[$3]}" | od -An -v -tx1 | tr -d ' \n')
  many_windows=()
  echo "many $1 $(big5 "${texts[$2]}" | od -An -v -tx1 | tr -d ' \n') $own" >&"${client[1]}"
  while read -r -t 20 line <&"${client[0]}" && [ "$line" != ok ]; do many_windows+=("$line"); done
}
# verify_step: the client's verify; sets kept and total.
verify_step() {
  local reply= line=
  kept=- total=-
  echo verify >&"${client[1]}"
  read -r -t 120 reply <&"${client[0]}" && read -r -t 20 line <&"${client[0]}"
  [ "$line" = ok ] || return
  kept=${reply#in step } total=${reply##* of }
  kept=${kept%% *} total=${total%% *}
}
mirror_rows=(
  # name | environment | steps
  "200 windows retitled and cleared|big5|many 200 T1;verify;many-mb T2;verify;many-store ASCII;verify;many-mb T1;many-delete;verify"
  "200 windows with their own _NET_WM_NAME, then more|big5|many 200 T1 OWN;many-mb T2;many 10 T1;verify"
  "windows destroyed among the others|big5|many 200 T1 OWN;many-destroy;many-mb T2;verify;many 200 T1;many-destroy;many-store ASCII;verify"
  "own _NET_WM_NAME before libX11 opens its locale|big5-late|own OWN;mb T1;name T2;verify"
  "own _NET_WM_NAME after libX11 opened its locale|big5|mb T1;own OWN;name T2;verify"
  "the display closed and opened again|big5|own OWN;reopen;own OWN;reopen;mb T1;verify"
  "another client's WM_NAME|big5|mb T1;outside WM_NAME ASCII;verify 0;name T2;verify"
  "threads on one window|big5|threads 8 T1;verify"
  "threads on many windows|big5|threads-many 8 25 T1;verify"
)
for row in "${mirror_rows[@]}"; do
  IFS='|' read -r name environment commands <<<"$row"
  echo "== $name"
  start_client "$environment"
  IFS=';' read -ra steps <<<"$commands"
  for step in "${steps[@]}"; do
    read -r command argument rest <<<"$step"
    case "$command" in
    verify)
      verify_step
      echo "  $step: in step $kept of $total windows"
      check "$name: $step" [ "$kept" = "${argument:-$total}" ]
      ;;
    outside) xprop -id "$window" -f "$argument" 8s -set "$argument" "${texts[$rest]}" ;;
    reopen)
      echo reopen >&"${client[1]}"
      read -r -t 20 window reopened <&"${client[0]}" && read -r -t 20 _ <&"${client[0]}"
      echo "  the new connection: $reopened"
      ;;
    many)
      # shellcheck disable=SC2086
      many "$argument" $rest
      ;;
    threads | threads-many)
      # The numbers, then the text, in the locale's encoding.
      read -ra words <<<"$argument $rest"
      rounds=
      echo "$command ${words[*]:0:${#words[@]}-1} $(big5 "${texts[${words[-1]}]}" | od -An -v -tx1 | tr -d ' \n')" \
        >&"${client[1]}"
      while read -r -t 120 line <&"${client[0]}" && [ "$line" != ok ]; do
        case "$line" in "in step "*) rounds=$line ;; esac
      done
      if [ "$command" = threads ]; then
        echo "  the shared window: $rounds"
        check "$name: the shared window in step after every round" [ "$rounds" = "in step 50 of 50 rounds" ]
      fi
      ;;
    *)
      # shellcheck disable=SC2086
      call $step || echo "  the client did not do: $step"
      ;;
    esac
  done
  stop_client
done

finish
