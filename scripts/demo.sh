#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The module at work: a Big5 client with the module exchanges a window title
# and a selection with an EUC-TW client and a UTF-8 client, in both
# directions, through a real X server, beside the same exchanges with stock
# libX11's Big5 locale; then the same readers in a whole session (the
# registrar preloaded into them).  The picture: a window manager from
# Debian (twm) in zh_TW.UTF-8 drawing the title bar of a Big5 client on
# stock libX11, of one with the module, and of one with the module in a
# whole session; an EWMH window manager (openbox) in zh_TW.UTF-8 drawing
# the title of a Big5 xterm started with vozid5-run, from the _NET_WM_NAME
# the registrar writes, and without it; and a line of Chinese drawn
# through a font set.
#   bash scripts/demo.sh [SCREENSHOT.png]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}" "${xserver_packages[@]}" "${font_packages[@]}" "${demo_packages[@]}"

build=$top/build/main
cmake -S "$top" -B "$build" -G Ninja -DVOZID5_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
screenshot=${1:-$build/vozid5-demo.png}
case "$screenshot" in /*) ;; *) screenshot=$PWD/$screenshot ;; esac

export LOCPATH=$build/locale LC_ALL=C
demo=$build/tools/vozid5-demo
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
registrar=$build/tools/vozid5-registrar.so
work=$(mktemp -d)
xvfb_pid=
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

. "$top/scripts/xvfb.sh"
xvfb_start "$work" -screen 0 800x600x24
. "$top/tools/demo/fonts.sh"
serve_chinese_fonts "$build/fonts" "$build/tools/bdf-reencode" >/dev/null

# A client: its locale, its libX11 (the module, or stock), its encoding.
client() {
  local who=$1
  shift
  case "$who" in
  big5) LC_ALL=zh_TW.BIG5 VOZID5_MODULE=$module "$build/tools/vozid5-run" "$demo" "$@" ;;
  stock-big5) LC_ALL=zh_TW.BIG5 "$demo" "$@" ;;
  euc) LC_ALL=zh_TW.EUC-TW "$demo" "$@" ;;
  utf8) LC_ALL=zh_TW.UTF-8 "$demo" "$@" ;;
  # Stock clients in a whole session: the registrar preloaded.
  euc-session) LC_ALL=zh_TW.EUC-TW LD_PRELOAD=$registrar VOZID5_MODULE=$module "$demo" "$@" ;;
  utf8-session) LC_ALL=zh_TW.UTF-8 LD_PRELOAD=$registrar VOZID5_MODULE=$module "$demo" "$@" ;;
  en-session) LC_ALL=en_US.UTF-8 LD_PRELOAD=$registrar VOZID5_MODULE=$module "$demo" "$@" ;;
  esac
}
encoding_of() {
  case "$1" in big5|stock-big5) echo BIG5 ;; euc|euc-session) echo EUC-TW ;; utf8|utf8-session|en-session) echo UTF-8 ;; esac
}
label_of() {
  case "$1" in
  big5) echo "Big5 + vozid5" ;; stock-big5) echo "Big5, stock" ;; euc) echo "EUC-TW, stock" ;; utf8) echo "UTF-8, stock" ;;
  euc-session) echo "EUC-TW + registrar" ;; utf8-session) echo "UTF-8 + registrar" ;;
  en-session) echo "en_US.UTF-8 + registrar" ;;
  esac
}

# The Compound Text on the wire, in the notation of vozid5-conv -r, which
# the client prints beside the bytes.
readable() { sed -n 's/^readable: //p'; }

exchange() {
  local kind=$1 writer=$2 reader=$3 text_utf8=$4
  local text read wire status
  text=$(printf '%s' "$text_utf8" | iconv -f UTF-8 -t "$(encoding_of "$writer")")
  rm -f "$work/out" "$work/err"
  if [ "$kind" = title ]; then
    exec 5> >(client "$writer" title "$text" > "$work/out" 2> "$work/err")
    for _ in $(seq 50); do [ -s "$work/out" ] && break; sleep 0.1; done
    read=$(client "$reader" read-title "$(head -n 1 "$work/out")" 2>/dev/null || true)
  else
    exec 5> >(client "$writer" own "$text" > "$work/out" 2> "$work/err")
    for _ in $(seq 50); do [ -s "$work/out" ] && break; sleep 0.1; done
    read=$(client "$reader" request 2>/dev/null || true)
  fi
  exec 5>&-
  sleep 0.2
  wire=$(readable < "$work/err")
  read=$(printf '%s' "$read" | iconv -f "$(encoding_of "$reader")" -t UTF-8 2>/dev/null || echo "(not text)")
  status=lost
  [ "$read" = "$text_utf8" ] && status=intact
  printf '| %-9s | %-13s | %-13s | %s | %s | %s | %s |\n' "$kind" "$(label_of "$writer")" \
    "$(label_of "$reader")" "$text_utf8" "$wire" "$read" "$status"
}

title='視窗標題：Big5 測試'
selection='臺灣 Big5 中文：Hello 世界'
echo
echo "Window titles (XmbSetWMProperties) and the PRIMARY selection (XConvertSelection to COMPOUND_TEXT),"
echo "each client in its own locale, through the X server on $DISPLAY:"
echo
echo "| exchange  | writer        | reader        | written | Compound Text on the wire | read | |"
echo "|---|---|---|---|---|---|---|"
for peer in euc utf8; do
  for big5 in big5 stock-big5; do
    exchange title "$big5" "$peer" "$title"
    exchange title "$peer" "$big5" "$title"
    exchange selection "$big5" "$peer" "$selection"
    exchange selection "$peer" "$big5" "$selection"
  done
done
echo
echo "Compound Text: <ESC ...> is an escape sequence, [..] bytes of the right half (GR), {..} a control byte."
echo "Stock libX11's zh_TW.UTF-8 locale reads no CNS 11643 at all, so it loses what any EUC-TW writer or"
echo "the module writes: that is the UTF-8 reader's own limit. It reads big5-0 segments, and so does the module."
echo
echo "In a whole session (the registrar preloaded into every client), the same stock readers, next to"
echo "themselves without it:"
echo
echo "| exchange  | writer        | reader        | written | Compound Text on the wire | read | |"
echo "|---|---|---|---|---|---|---|"
for reader in utf8 utf8-session en-session euc-session; do
  exchange title big5 "$reader" "$title"
  exchange selection big5 "$reader" "$selection"
done
exchange title stock-big5 euc "$title"
exchange title stock-big5 euc-session "$title"
exchange selection utf8 euc "$selection"
exchange selection utf8 euc-session "$selection"

# The picture.  A window manager from Debian, twm, runs in zh_TW.UTF-8 and
# draws the title bar of a Big5 client's window: once on stock libX11,
# once with the module, once with the module in a whole session (twm with
# the registrar).  Each panel is the top of the screen, labelled.
cat > "$work/twmrc" <<'TWMRC'
UsePPosition "on"
RandomPlacement
NoGrabServer
TitleFont "-wenquanyi-*-medium-r-normal--16-*-*-*-*-*-*-*,fixed"
MenuFont "fixed"
IconFont "fixed"
ResizeFont "fixed"
IconManagerFont "fixed"
BorderWidth 1
Color { BorderColor "gray30" TitleBackground "lightsteelblue" TitleForeground "black" }
TWMRC
window_title=$(printf '%s' '視窗標題：Big5 測試 乂 彝' | iconv -f UTF-8 -t BIG5)
panel() {  # NAME LABEL WINDOW-MANAGER-ENV CLIENT
  local name=$1 label=$2 wm_env=$3 writer=$4
  env LC_ALL=zh_TW.UTF-8 $wm_env twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
  local twm=$!
  sleep 0.5
  exec 5> >(client "$writer" window "$window_title" > "$work/window" 2>/dev/null)
  for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
  sleep 0.5
  xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left 4 -top 28 -width 450 -height 56 > "$work/$name.pnm"
  exec 5>&-
  rm -f "$work/window"
  kill "$twm"
  wait "$twm" 2>/dev/null || true
  pbmtext -builtin fixed "$label" | pnmtopnm -plain 2>/dev/null | pnmcat -white -tb -jleft - "$work/$name.pnm" > "$work/$name.labelled.pnm"
}
panel stock "1. A Big5 client on stock libX11 writes big5-0: twm in zh_TW.UTF-8 shows it" "" stock-big5
panel module "2. The same client with vozid5 writes CNS 11643: stock twm loses the Chinese" "" big5
panel session "3. A whole session: twm with the registrar reads the module's CNS 11643 whole" \
  "LD_PRELOAD=$registrar VOZID5_MODULE=$module" big5

# An EWMH window manager, openbox, in zh_TW.UTF-8 on stock libX11 (no
# whole session): it draws _NET_WM_NAME when a window has it.  A Big5
# xterm started with vozid5-run gets one from the registrar; with
# VOZID5_NET_WM_NAME=no it has none, and openbox cannot read its WM_NAME.
cat > "$work/openbox.xml" <<'OPENBOX'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <font place="ActiveWindow"><name>WenQuanYi Micro Hei</name><size>12</size></font>
    <font place="InactiveWindow"><name>WenQuanYi Micro Hei</name><size>12</size></font>
  </theme>
</openbox_config>
OPENBOX
ewmh_panel() {  # NAME LABEL XTERM-ENV
  local name=$1 label=$2 xterm_env=$3 i
  LC_ALL=zh_TW.UTF-8 openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
  local openbox=$!
  for i in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  rm -f "$work/xterm-window"
  env LC_ALL=zh_TW.BIG5 VOZID5_MODULE="$module" $xterm_env "$build/tools/vozid5-run" xterm -geometry 64x1+12+36 \
    -T "$window_title" -e sh -c "echo \$WINDOWID > '$work/xterm-window'; exec sleep 60" >/dev/null 2>&1 &
  local xterm=$!
  for i in $(seq 100); do [ -s "$work/xterm-window" ] && break; sleep 0.1; done
  # openbox writes the title it draws into _NET_WM_VISIBLE_NAME.
  for i in $(seq 100); do
    xprop -id "$(cat "$work/xterm-window" 2>/dev/null)" _NET_WM_VISIBLE_NAME 2>/dev/null | grep -q '=' && break
    sleep 0.1
  done
  sleep 0.3
  xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left 4 -top 28 -width 450 -height 56 > "$work/$name.pnm"
  kill "$xterm" "$openbox"
  wait "$xterm" "$openbox" 2>/dev/null || true
  pbmtext -builtin fixed "$label" | pnmtopnm -plain 2>/dev/null | pnmcat -white -tb -jleft - "$work/$name.pnm" > "$work/$name.labelled.pnm"
}
ewmh_panel ewmh "4. openbox, no whole session: a Big5 xterm with vozid5-run, titled from _NET_WM_NAME" ""
ewmh_panel ewmh-off "5. With VOZID5_NET_WM_NAME=no: openbox cannot read the module's WM_NAME (\"unnamed window\")" \
  VOZID5_NET_WM_NAME=no

# Then the module draws a line of Chinese through a font set.
line=$(printf '%s' 'Big5 中文測試：Hello 世界，繁體字' | iconv -f UTF-8 -t BIG5)
exec 5> >(client big5 draw "$line" > "$work/window" 2>/dev/null)
for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
sleep 0.3
xwd -silent -id "$(head -n 1 "$work/window")" | xwdtopnm 2>/dev/null > "$work/drawing.pnm"
exec 5>&-
pbmtext -builtin fixed "6. vozid5 draws Big5 text through a font set (XmbDrawString, XwcDrawString)" |
  pnmcat -white -tb -jleft - "$work/drawing.pnm" > "$work/drawing.labelled.pnm"
mkdir -p "$(dirname "$screenshot")"
pnmcat -white -tb -jleft "$work/stock.labelled.pnm" "$work/module.labelled.pnm" "$work/session.labelled.pnm" \
  "$work/ewmh.labelled.pnm" "$work/ewmh-off.labelled.pnm" "$work/drawing.labelled.pnm" | pnmtopng > "$screenshot"
echo
echo "twm in zh_TW.UTF-8 drew the title \"$(printf '%s' "$window_title" | iconv -f BIG5 -t UTF-8)\" of a Big5 client"
echo "on stock libX11, with the module, and with the module in a whole session; openbox drew a Big5"
echo "xterm's title from the registrar's _NET_WM_NAME, and without it; then the module drew"
echo "\"$(printf '%s' "$line" | iconv -f BIG5 -t UTF-8)\" with XmbDrawString and XwcDrawString in zh_TW.BIG5"
echo "($(sed -n 's/^escapement //p' "$work/window")); screenshot: $screenshot"
