#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-check on the fonts of a real X server: a font path that names the
# ISO 10646 font of xfonts-wqy as big5-0 (with the aliases xfonts-wqy
# ships, which Debian's default font path holds) gets a warning; the same font written out in Big5 (the
# demonstration's BIG5-0 font) does not; without a display nothing is
# said of fonts.
#   check_fonts.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/../../tools/demo/fonts.sh"
aliases=/etc/X11/fonts/misc/xfonts-wqy-1.alias
font=/usr/share/fonts/X11/misc/wenquanyi_12pt.pcf
require xset mkfontdir
[ -f "$aliases" ] && [ -f "$font" ] || { rm -rf "$work"; missing_package xfonts-wqy "xfonts-wqy is not installed"; }
start_xvfb
check_cmd() { "$build/tools/vozid5-run" "$build/tools/vozid5-check" > "$work/out" 2>&1; echo "status $?" >> "$work/out"; }

mkdir "$work/wqy"
cp "$font" "$work/wqy/"
mkfontdir "$work/wqy"
grep -- '-big5-0"' "$aliases" > "$work/wqy/fonts.alias"
# Only the test's own directories in the font path: the server's default
# path may hold xfonts-wqy's aliases already.
xset fp= "$work/wqy" && xset fp rehash
check_cmd
sed 's/^/  /' "$work/out" | grep -A1 'big5-0 fonts'
check "xfonts-wqy's big5-0 names: a warning naming the ISO 10646 font" \
  grep -qE '^warn  big5-0 fonts +-wenquanyi-.*-big5-0 is the ISO 10646 font -wenquanyi-.*-iso10646-1$' "$work/out"
check "and the Big5 font to name instead" grep -qE '^      fix: .*-eten-fixed-medium-r-normal--16-.*-big5-0 from xfonts-intl-chinese' "$work/out"
check "a warning is no failure" grep -qx 'status 0' "$work/out"
LC_ALL=zh_TW.UTF-8 "$build/tools/vozid5-run" "$build/tools/vozid5-check" > "$work/out.zh" 2>&1
check "in Traditional Chinese, the aliases named in it too" \
  bash -c 'grep -q "xfonts-wqy 的 big5-0 別名" "$0" && ! grep -q "xfonts-wqy.s big5-0 aliases" "$0"' "$work/out.zh"

serve_chinese_fonts "$work/big5" "$build/tools/bdf-reencode" > /dev/null 2>&1
xset fp= "$work/big5" && xset fp rehash
check_cmd
check "a font path whose big5-0 fonts are Big5: no warning" grep -qE '^ok    big5-0 fonts +[0-9]+ on :[0-9]+, all of them Big5$' "$work/out"

env -u DISPLAY "$build/tools/vozid5-run" "$build/tools/vozid5-check" > "$work/out" 2>&1
check "without a display, nothing of fonts" bash -c '! grep -q "big5-0 fonts" "$0"' "$work/out"
finish
