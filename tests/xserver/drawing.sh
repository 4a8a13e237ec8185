#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Big5 text drawn through font sets with the module's segment converters,
# checked by difference: the same line drawn without any locale, ASCII with
# "fixed" and the rest with the same font family in its own Unicode
# encoding, by code point, gives the same pixels and escapements.  The
# EUC-TW peer with stock libX11 is drawn too, and its escapement shown.
#   drawing.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/../../tools/demo/fonts.sh"
require pcf2bdf bdftopcf mkfontdir xset
[ -f /usr/share/fonts/X11/misc/wenquanyi_12pt.pcf ] || missing_package xfonts-wqy "the font of xfonts-wqy is not installed"
start_xvfb

demo=$build/tools/vozid5-demo
big5_client() { LC_ALL=zh_TW.BIG5 VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2 \
                "$build/tools/vozid5-run" "$@"; }
# Draws, waits for the window, and prints the escapements.
draw() { "$@" < /dev/null 2>"$work/draw.err" | sed -n 's/^escapement //p'; }

line=$(big5 'Big5 中文測試：Hello 世界，繁體字')

reference_escapement=$(draw "$demo" draw-reference "$(printf '%s' "$line" | iconv -f BIG5 -t UTF-8)" "$work/reference.dump")
serve_chinese_fonts "$work/fonts" "$build/tools/bdf-reencode" >/dev/null
big5_escapement=$(draw big5_client "$demo" draw "$line" "$work/big5.dump")
euc_escapement=$(draw env LC_ALL=zh_TW.EUC-TW "$demo" draw "$(printf '%s' "$line" | iconv -f BIG5 -t EUC-TW)" "$work/euc.dump")

echo "escapements: Big5 with the module: $big5_escapement; by code point: $reference_escapement;" \
     "zh_TW.eucTW with stock libX11: $euc_escapement"
check "XmbDrawString and XwcDrawString draw the line's Chinese" \
  [ "$(tr -cd '#' < "$work/big5.dump" | wc -c)" -gt 1000 ]
check "the Big5 client draws the pixels drawn by code point" cmp -s "$work/big5.dump" "$work/reference.dump"
check "the escapements agree" [ -n "$big5_escapement" -a "$big5_escapement" = "$reference_escapement" ]
finish
