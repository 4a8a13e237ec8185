#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Runs a test program against an X server of its own: Xvfb with the Chinese
# bitmap font served under BIG5-0 (for font sets), and the glibc locales of
# LOCPATH with the Big5 locale under a second name, zh_TW.Big5, which the
# program leaves to libX11's own loader to compare the module with stock
# libX11.
#   with_xvfb.sh BUILD_DIR PROGRAM [ARGUMENT...]
set -u
build=$1
shift
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/../../tools/demo/fonts.sh"
if [ ! -d "${LOCPATH:-}/zh_TW.BIG5" ]; then
  echo "FAIL: LOCPATH must name the build's glibc locales (build/<dir>/locale)" >&2
  exit 1
fi
start_xvfb
checks=1
if ! serve_chinese_fonts "$work/fonts" "$build/tools/bdf-reencode" >"$work/fonts.log" 2>&1; then
  echo "FAIL: the Chinese font could not be served"; cat "$work/fonts.log"
  failures=1
  finish
fi
mkdir "$work/locale"
for locale in "$LOCPATH"/*; do ln -s "$locale" "$work/locale/"; done
ln -s "$LOCPATH/zh_TW.BIG5" "$work/locale/zh_TW.Big5"
LOCPATH=$work/locale "$@" || failures=1
finish
