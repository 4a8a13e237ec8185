#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The module at work: a Big5 client with the module exchanges a window title
# and a selection with an EUC-TW client and a UTF-8 client, in both
# directions, through a real X server, beside the same exchanges with stock
# libX11's Big5 locale; then it draws a line of Chinese through a font set
# and writes a screenshot.
#   bash scripts/demo.sh [SCREENSHOT.png]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}" "${xserver_packages[@]}" "${font_packages[@]}"

build=$top/build/main
cmake -S "$top" -B "$build" -G Ninja -DVOZID5_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
screenshot=${1:-$build/vozid5-demo.png}
case "$screenshot" in /*) ;; *) screenshot=$PWD/$screenshot ;; esac

export LOCPATH=$build/locale LC_ALL=C
demo=$build/tools/vozid5-demo
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

exec 4> "$work/display"
Xvfb -displayfd 4 -nolisten tcp -noreset -screen 0 800x600x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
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
  esac
}
encoding_of() { case "$1" in big5|stock-big5) echo BIG5 ;; euc) echo EUC-TW ;; utf8) echo UTF-8 ;; esac; }
label_of() {
  case "$1" in
  big5) echo "Big5 + vozid5" ;; stock-big5) echo "Big5, stock" ;; euc) echo "EUC-TW, stock" ;; utf8) echo "UTF-8, stock" ;;
  esac
}

# Compound Text with its escapes spelled out and Chinese as hex.
readable() {
  sed -n 's/^wire: //p' | tr ' ' '\n' | gawk '
    function flush() { if (gr != "") { out = out "[" gr "]"; gr = "" } }
    { b = strtonum("0x" $0) }
    esc > 0 { seq = seq " " sprintf("%c", b); if (b >= 0x30) { out = out "<ESC" seq ">"; esc = 0 }; next }
    b == 27 { flush(); esc = 1; seq = ""; next }
    b >= 128 { gr = gr (gr == "" ? "" : " ") $0; next }
    b < 32 { flush(); out = out sprintf("{%02X}", b); next }
    { flush(); out = out sprintf("%c", b) }
    END { flush(); print out }' 2>/dev/null
}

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

# The drawing, and its screenshot.
line=$(printf '%s' 'Big5 中文測試：Hello 世界，繁體字' | iconv -f UTF-8 -t BIG5)
exec 5> >(client big5 draw "$line" > "$work/window" 2>/dev/null)
for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
sleep 0.3
mkdir -p "$(dirname "$screenshot")"
xwd -silent -id "$(head -n 1 "$work/window")" | xwdtopnm 2>/dev/null | pnmtopng > "$screenshot"
exec 5>&-
echo
echo "Drew \"$(printf '%s' "$line" | iconv -f BIG5 -t UTF-8)\" with XmbDrawString and XwcDrawString in zh_TW.BIG5"
echo "($(sed -n 's/^escapement //p' "$work/window")); screenshot: $screenshot"
