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
# whole session; EWMH window managers in zh_TW.UTF-8, openbox and GNOME's
# mutter (as an X11 window manager), drawing the title of a Big5 xterm
# started with vozid5-run, from the _NET_WM_NAME the registrar writes (and
# openbox without it); and a line of Chinese drawn through a font set.
# It installs what it runs, checks each panel before it goes into the
# picture, and stops with a message and exit status 1 when one did not
# come out.
#   bash scripts/demo.sh [SCREENSHOT.png]
#   bash scripts/demo.sh --packages | --programs   (what it installs, and runs)
# VOZID5_DEMO_BUILD names a build tree to take the module from instead of
# building build/main (the tests' own).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
# The packages it installs, and the programs it runs, each from one of
# them (tests/demo_test.sh keeps the two lists in step with each other and
# with what the demonstration runs).
packages=("${build_packages[@]}" "${xserver_packages[@]}" "${font_packages[@]}" "${demo_packages[@]}")
programs=(cmake ninja iconv Xvfb xset xprop xwininfo xwd xwdtopnm pamcut pbmtext pnmtopnm pnmcat pnmtopng ppmhist
          pcf2bdf bdftopcf mkfontdir twm openbox mutter dbus-run-session dbus-daemon xterm luit)
case "${1:-}" in
--packages) printf '%s\n' "${packages[@]}"; exit 0 ;;
--programs) printf '%s\n' "${programs[@]}"; exit 0 ;;
esac
"$top/scripts/deps.sh" "${packages[@]}"

if [ -n "${VOZID5_DEMO_BUILD:-}" ]; then
  build=$(cd "$VOZID5_DEMO_BUILD" && pwd)
else
  build=$top/build/main
  cmake -S "$top" -B "$build" -G Ninja -DVOZID5_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" >/dev/null
fi
screenshot=${1:-$build/vozid5-demo.png}
case "$screenshot" in /*) ;; *) screenshot=$PWD/$screenshot ;; esac

export LOCPATH=$build/locale LC_ALL=C
demo=$build/tools/vozid5-demo
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
registrar=$build/tools/vozid5-registrar.so
work=$(mktemp -d)
xvfb_pid= manager_pid= xterm=
# Whatever it had running when it stops, a panel's failure included, is
# ended (each kill may find its process gone already).
trap 'set +e; [ -z "$xterm" ] || kill "$xterm" 2>/dev/null; [ -z "$manager_pid" ] || kill -- -"$manager_pid" 2>/dev/null
      [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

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

# The picture, panel by panel.  Each panel is checked before it goes into
# it: the window appeared, a window manager framed it (its parent is no
# longer the root window) and drew its title (the title EWMH window
# managers write back, or a title region that is not blank); a panel that
# did not come out stops the demonstration, saying which and why.
root_window=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
panel_failed() {  # NUMBER WHY
  echo "demo: panel $1 did not come out: $2" >&2
  exit 1
}
framed() {  # WINDOW
  local parent
  # (xwininfo without a window waits for a click.)
  [ -n "$1" ] || return 1
  parent=$(xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$parent" ] && [ "$parent" != "$root_window" ]
}
colours() { ppmhist -noheader "$1" 2>/dev/null | wc -l; }
# check_panel NUMBER WINDOW-MANAGER WINDOW PICTURE: the window is there and
# framed, and the picture of the top of the screen is not blank (one or two
# colours: the root window, or a frame without its title).
check_panel() {
  local number=$1 manager=$2 window=$3 picture=$4
  [ -n "$window" ] && xwininfo -id "$window" > /dev/null 2>&1 ||
    panel_failed "$number" "the program's window did not appear (is the program installed? scripts/packages.sh lists the demonstration's packages)"
  framed "$window" || panel_failed "$number" "$manager did not frame the window (did it start? its log: $work/$manager.log)"
  [ "$(colours "$picture")" -ge 3 ] || panel_failed "$number" "$manager drew no title: the panel is blank"
}
# The top of the screen, labelled.
shoot() {  # NAME LABEL
  xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left 4 -top 28 -width 450 -height 56 > "$work/$1.pnm"
}
label() {  # NAME LABEL
  pbmtext -builtin fixed "$2" | pnmtopnm -plain 2>/dev/null | pnmcat -white -tb -jleft - "$work/$1.pnm" > "$work/$1.labelled.pnm"
}
# A window manager started and running, in a process group of its own
# (mutter's D-Bus session outlives its parent otherwise).
start_manager() {  # NAME COMMAND...
  local name=$1 i
  shift
  setsid "$@" > "$work/$name.log" 2>&1 &
  manager_pid=$!
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    [ "$name" = twm ] && { sleep 0.5; return 0; }  # twm says nothing of itself
    kill -0 "$manager_pid" 2>/dev/null || return 0
    sleep 0.1
  done
}
stop_manager() {
  kill -- -"$manager_pid" 2>/dev/null || kill "$manager_pid" 2>/dev/null || true
  wait "$manager_pid" 2>/dev/null || true
  manager_pid=
  # The next manager finds the root window as it was.
  xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null || true
}

# A window manager from Debian, twm, runs in zh_TW.UTF-8 and draws the
# title bar of a Big5 client's window: once on stock libX11, once with the
# module, once with the module in a whole session (twm with the registrar).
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
panel() {  # NUMBER NAME LABEL WINDOW-MANAGER-ENV CLIENT
  local number=$1 name=$2 label=$3 wm_env=$4 writer=$5 window
  start_manager twm env LC_ALL=zh_TW.UTF-8 $wm_env twm -f "$work/twmrc"
  rm -f "$work/window"
  exec 5> >(client "$writer" window "$window_title" > "$work/window" 2>/dev/null)
  for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
  window=$(head -n 1 "$work/window" 2>/dev/null || true)
  for _ in $(seq 50); do framed "$window" && break; sleep 0.1; done
  sleep 0.3
  shoot "$name"
  check_panel "$number" twm "$window" "$work/$name.pnm"
  exec 5>&-
  stop_manager
  label "$name" "$number. $label"
}
panel 1 stock "A Big5 client on stock libX11 writes big5-0: twm in zh_TW.UTF-8 shows it" "" stock-big5
panel 2 module "The same client with vozid5 writes CNS 11643: stock twm loses the Chinese" "" big5
panel 3 session "A whole session: twm with the registrar reads the module's CNS 11643 whole" \
  "LD_PRELOAD=$registrar VOZID5_MODULE=$module" big5

# EWMH window managers in zh_TW.UTF-8 on stock libX11 (no whole session):
# openbox, and GNOME's, mutter, as an X11 window manager.  They draw
# _NET_WM_NAME when a window has it.  A Big5 xterm started with vozid5-run
# gets one from the registrar; with VOZID5_NET_WM_NAME=no it has none, and
# openbox cannot read its WM_NAME.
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
window_title_utf8=$(printf '%s' "$window_title" | iconv -f BIG5 -t UTF-8)
visible_name() { LC_ALL=zh_TW.UTF-8 xprop -id "$1" -f _NET_WM_VISIBLE_NAME 8u _NET_WM_VISIBLE_NAME 2>/dev/null |
  sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
ewmh_panel() {  # NUMBER NAME LABEL MANAGER XTERM-ENV EXPECTED-VISIBLE-NAME
  local number=$1 name=$2 label=$3 manager=$4 xterm_env=$5 expected=$6 i window
  case "$manager" in
  openbox) start_manager openbox env LC_ALL=zh_TW.UTF-8 openbox --sm-disable --config-file "$work/openbox.xml" ;;
  mutter) start_manager mutter env LC_ALL=zh_TW.UTF-8 dbus-run-session -- mutter --x11 --replace --sm-disable ;;
  esac
  rm -f "$work/xterm-window"
  env LC_ALL=zh_TW.BIG5 VOZID5_MODULE="$module" $xterm_env "$build/tools/vozid5-run" xterm -geometry 64x1+12+36 \
    -T "$window_title" -e sh -c "echo \$WINDOWID > '$work/xterm-window'; exec sleep 60" >"$work/xterm.log" 2>&1 &
  xterm=$!
  for i in $(seq 100); do [ -s "$work/xterm-window" ] && break; sleep 0.1; done
  window=$(cat "$work/xterm-window" 2>/dev/null || true)
  for i in $(seq 100); do framed "$window" && break; sleep 0.1; done
  # openbox writes the title it draws into _NET_WM_VISIBLE_NAME.
  if [ -n "$expected" ]; then
    for i in $(seq 100); do [ "$(visible_name "$window")" = "$expected" ] && break; sleep 0.1; done
  fi
  sleep 1
  shoot "$name"
  check_panel "$number" "$manager" "$window" "$work/$name.pnm"
  if [ -n "$expected" ] && [ "$(visible_name "$window")" != "$expected" ]; then
    panel_failed "$number" "$manager drew the title \"$(visible_name "$window")\", not \"$expected\""
  fi
  kill "$xterm" 2>/dev/null || true
  wait "$xterm" 2>/dev/null || true
  xterm=
  stop_manager
  label "$name" "$number. $label"
}
ewmh_panel 4 ewmh "openbox, no whole session: a Big5 xterm with vozid5-run, titled from _NET_WM_NAME" openbox "" \
  "$window_title_utf8"
ewmh_panel 5 ewmh-off "With VOZID5_NET_WM_NAME=no: openbox cannot read the module's WM_NAME (\"unnamed window\")" \
  openbox VOZID5_NET_WM_NAME=no "未命名視窗"
ewmh_panel 6 gnome "GNOME's mutter, as an X11 window manager: the same xterm, titled from _NET_WM_NAME" mutter "" ""

# Then the module draws a line of Chinese through a font set.
line=$(printf '%s' 'Big5 中文測試：Hello 世界，繁體字' | iconv -f UTF-8 -t BIG5)
rm -f "$work/window"
exec 5> >(client big5 draw "$line" > "$work/window" 2>/dev/null)
for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
sleep 0.3
drawing=$(head -n 1 "$work/window" 2>/dev/null || true)
[ -n "$drawing" ] && xwd -silent -id "$drawing" 2>/dev/null | xwdtopnm 2>/dev/null > "$work/drawing.pnm" &&
  [ "$(colours "$work/drawing.pnm")" -ge 2 ] || panel_failed 7 "the font set drew nothing (are the Chinese fonts served? tools/demo/fonts.sh)"
exec 5>&-
pbmtext -builtin fixed "7. vozid5 draws Big5 text through a font set (XmbDrawString, XwcDrawString)" |
  pnmcat -white -tb -jleft - "$work/drawing.pnm" > "$work/drawing.labelled.pnm"
mkdir -p "$(dirname "$screenshot")"
pnmcat -white -tb -jleft "$work/stock.labelled.pnm" "$work/module.labelled.pnm" "$work/session.labelled.pnm" \
  "$work/ewmh.labelled.pnm" "$work/ewmh-off.labelled.pnm" "$work/gnome.labelled.pnm" "$work/drawing.labelled.pnm" |
  pnmtopng > "$screenshot"
echo
echo "twm in zh_TW.UTF-8 drew the title \"$window_title_utf8\" of a Big5 client"
echo "on stock libX11, with the module, and with the module in a whole session; openbox drew a Big5"
echo "xterm's title from the registrar's _NET_WM_NAME, and without it; mutter drew the same title;"
echo "then the module drew \"$(printf '%s' "$line" | iconv -f BIG5 -t UTF-8)\" with XmbDrawString and"
echo "XwcDrawString in zh_TW.BIG5 ($(sed -n 's/^escapement //p' "$work/window")); every panel checked;"
echo "screenshot: $screenshot"
