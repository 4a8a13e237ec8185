#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Typing through a real Taiwanese input-method server from Debian into a
# Big5 client of the project's own (vozid5-typing-client), through a real
# X server, in each input style the server offers, with each of libX11's
# lookups (XmbLookupString, XwcLookupString, Xutf8LookupString):
#   typing.sh SERVER LOCALE BUILD_DIR
# SERVER (hime, gcin, fcitx5, uim) runs in LOCALE (zh_TW.UTF-8 or
# zh_TW.BIG5) on stock libX11 and then, in zh_TW.BIG5, in a whole session
# (the registrar preloaded into it as into every client).  The client runs
# in zh_TW.BIG5 with the module (through the registrar) and on stock
# libX11: the control, and, beside a server in a whole session, a client
# outside the session.  With the module every commit must be the text
# typed, and an on-the-spot preedit the server sends must show the sounds
# as they are typed.  Stock's rows are printed and checked where stock is
# known to lose the text or keep it: the module must keep whatever stock
# kept, and a client outside the session must get what stock gives it.
#
# Each style has an X server, an input-method server and a home of its
# own, and the styles are typed at the same time: the keys' spacing, not
# the work, takes the time.
set -u
server=$1 server_locale=$2 build=$3
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
. "$(dirname "$0")/input_methods.sh"
use_input_method "$server" || exit 2
require Xvfb xprop xdotool "$im_program"
[ "$im_program" = fcitx5 ] && require dbus-run-session
if [ "$im_program" = fcitx5 ] && ! ls /usr/lib/*/fcitx5/libchewing.so >/dev/null 2>&1; then
  missing_package fcitx5-chewing "fcitx5-chewing is not installed"
fi
if [ "$im_program" = uim-xim ] && [ ! -e /usr/share/uim/chewing.scm ]; then
  missing_package uim-chewing "uim-chewing is not installed"
fi
client=$build/tests/vozid5-typing-client
registrar_env=(LD_PRELOAD=$build/tools/vozid5-registrar.so VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2)
lookups=(mb wc utf8)
styles=(root over on)
expected=$im_text

# The build's glibc locales, and zh_TW.big5, the name uim-xim switches to
# (glibc's normalised name of zh_TW.BIG5).
mkdir "$work/locale"
for locale in "$LOCPATH"/*; do ln -s "$locale" "$work/locale/"; done
ln -s "$LOCPATH/zh_TW.BIG5" "$work/locale/zh_TW.big5"
export LOCPATH=$work/locale

# What stock libX11 gives a Big5 client, as measured; the same in both of
# the servers' locales.  hime and gcin write big5-0 segments and, for 碁,
# which libX11's own Big5 table lacks, JIS X 0208; fcitx5 writes UTF-8
# segments (and its on-the-spot preedit reaches stock's client as no
# text); uim-xim writes big5-0 segments, 覅 included.  Stock's zh_TW.big5
# reads only big5-0 with Xmb and Xwc, and with Xutf8 what libX11's own
# charset tables hold.
#   stock_gives LOOKUP|preedit -> "kept" or "lost"
stock_gives() {
  case "$server:$1" in
  hime:utf8 | gcin:utf8 | uim:* | fcitx5:utf8) echo kept ;;
  *) echo lost ;;
  esac
}

# type_into NAME STYLE [ENV...]: one client, into which the text is typed
# once per lookup.  Writes a line "NAME LOOKUP TEXT" per lookup into
# $work/results, the preedit texts into $work/NAME.preedit, or the line
# "NAME not-offered" when the server does not offer the style.
type_into() {
  local name=$1 style=$2 out=$work/$1.out i pid started_again=
  shift 2
  for ((i = 0; i < 50; i++)); do
    rm -f "$out"
    exec 7> >(env LC_ALL=zh_TW.BIG5 XMODIFIERS="@im=$im_name" "$@" "$client" "$style" "${lookups[@]}" \
              >"$out" 2>"$work/$name.err"; echo "exit $?" >>"$out")
    pid=$!
    # A server busy starting (fcitx5 loading its add-ons on a loaded
    # machine) answers the client's first requests late, and the X server
    # matches the client's font set late when other tests keep it busy:
    # more than 30 s has been seen with six of these tests at once.  A
    # client neither ready nor ended after 90 s has once lost a request of
    # its start while fcitx5 started (the stock client started next to it
    # was ready at once): it is started again, once, and the log says so.
    if ! wait_for_grep "$out" '^ready\|^exit' 900 && [ -z "$started_again" ]; then
      started_again=1
      echo "$name: not ready after 90 s, started again" >&2
      # The subshell first, so that it writes no "exit" line for the next
      # client to find, then the client it started.
      local children
      children=$(pgrep -P "$pid" || true)
      kill -KILL "$pid" $children 2>/dev/null || true
      exec 7>&-
      continue
    fi
    wait_for_grep "$out" '^ready\|^exit' 300
    grep -q '^ready' "$out" && break
    exec 7>&-
    if grep -q 'does not offer' "$work/$name.err"; then
      echo "$name not-offered" >> "$work/results"
      return 0
    fi
    # The server named itself before it took its selection.
    grep -q 'no input method' "$work/$name.err" || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$out"; then
    echo "$name did-not-start $(tr '\n' ' ' < "$work/$name.err")" >> "$work/results"
    return 0
  fi
  local keys="$im_on $im_first F2"
  for ((i = 1; i < ${#lookups[@]}; i++)); do keys+=" $im_again F2"; done
  # shellcheck disable=SC2086
  xdotool key --delay "$key_delay" $keys
  wait_for_marks "$out" "${#lookups[@]}" 100
  exec 7>&-
  wait_for_grep "$out" '^exit' 50
  local lookup
  for lookup in "${lookups[@]}"; do
    # The commits of one lookup, joined, without the control characters
    # that come through for keys the server did not take (Return).
    printf '%s %s %s\n' "$name" "$lookup" "$(awk -v l="$lookup" '$1 == "commit" && $2 == l {
        sub(/^commit [a-z0-9]+ [0-9A-F-]+ ?/, ""); printf "%s", $0 }' "$out" | tr -d '\r\n')" >> "$work/results"
  done
  sed -n 's/^preedit [0-9A-F-]* \?//p' "$out" > "$work/$name.preedit"
}

# wait_for_marks FILE COUNT TENTHS: until FILE has COUNT lines "mark".
wait_for_marks() {
  local i
  for ((i = 0; i < $3; i++)); do
    [ "$(grep -c '^mark' "$1" 2>/dev/null)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# type_style STYLE: in an X server of its own, the server on stock libX11
# and then (zh_TW.BIG5) in a whole session, each typed into the module's
# client and into stock's.  Names: SERVER-MODE-CLIENT-STYLE.  A whole
# session changes nothing of what a server in any other locale writes.
type_style() {
  local style=$1
  work=$work/$style xvfb_pid= started=()
  mkdir -p "$work"
  trap 'stop_started; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null' EXIT
  start_xvfb
  # The runtime directory too: uim's helper, which relays between the
  # instances of one user, listens there.
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  "$im_setup"
  local modes=(stock)
  [ "$server_locale" = zh_TW.BIG5 ] && modes+=(session)
  for mode in "${modes[@]}"; do
    if [ "$mode" = stock ]; then
      start_input_method "$server_locale" || return 1
    else
      start_input_method "$server_locale" "${registrar_env[@]}" || return 1
    fi
    type_into "$mode-module-$style" "$style" "${registrar_env[@]}"
    type_into "$mode-stock-$style" "$style"
    stop_input_method
  done
}

for style in "${styles[@]}"; do
  (type_style "$style") > "$work/$style.log" 2>&1 &
done
wait
for style in "${styles[@]}"; do
  grep -v '^$' "$work/$style.log"
  cat "$work/$style"/results >> "$work/results" 2>/dev/null
done

# row SERVER-MODE CLIENT STYLE LOOKUP TEXT: one line of the matrix.
row() { printf 'ROW %-6s %-11s %-14s %-6s %-5s %-4s %s\n' "$server" "$server_locale" "$1" "$2" "$3" "$4" "${5:-(nothing)}"; }

# The checks, in the order of the matrix.
for mode in stock session; do
  [ "$mode" = session ] && [ "$server_locale" != zh_TW.BIG5 ] && continue
  echo "== $server in $server_locale, $([ "$mode" = stock ] && echo 'on stock libX11' || echo 'in a whole session')"
  for style in "${styles[@]}"; do
    for who in module stock; do
      name=$mode-$who-$style
      if grep -q "^$name not-offered" "$work/results"; then
        echo "  $server in $server_locale does not offer the style $style"
        break
      fi
      if ! grep -q "^$name " "$work/results"; then
        check "$name: the client was typed into" false
        continue
      fi
      if grep -q "^$name did-not-start" "$work/results"; then
        check "$name: the client started ($(sed -n "s/^$name did-not-start //p" "$work/results"))" false
        continue
      fi
      for lookup in "${lookups[@]}"; do
        got=$(sed -n "s/^$name $lookup //p" "$work/results")
        stock_got=$(sed -n "s/^stock-stock-$style $lookup //p" "$work/results")
        row "$mode-server" "$who" "$style" "$lookup" "$got"
        if [ "$who" = module ]; then
          check "$mode server, $style, $lookup: the module's client gets $expected" [ "$got" = "$expected" ]
        elif [ "$mode" = session ]; then
          check "session server, $style, $lookup: a client outside the session gets what stock gives it (${stock_got:-nothing})" \
            [ "$got" = "$stock_got" ]
        elif [ "$(stock_gives "$lookup")" = kept ]; then
          check "stock server, $style, $lookup: stock libX11 gets $expected too" [ "$got" = "$expected" ]
        else
          check "control, stock server, $style, $lookup: stock libX11 loses some of $expected" [ "$got" != "$expected" ]
        fi
      done
      [ "$style" = on ] || continue
      preedit=$work/$style/$name.preedit
      echo "  preedit ($who): $(tr '\n' '|' < "$preedit")"
      if [ "$im_preedit" = no ]; then
        echo "  ($server draws its preedit in a window of its own)"
      elif [ "$who" = module ] || [ "$(stock_gives preedit)" = kept ]; then
        check "$mode server, on-the-spot, $who's client: the preedit shows the sounds as they are typed" \
          grep -qx 'ㄓㄨ' "$preedit"
      else
        check "control, $mode server, on-the-spot: stock's client shows no preedit text" \
          sh -c '! grep -q ㄓ "$1"' sh "$preedit"
      fi
    done
  done
done
finish
