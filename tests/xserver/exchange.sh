#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Real clients exchanging text through a real X server: unmodified xprop
# from Debian and a client of the project's own, a Big5 client with the
# module against an EUC-TW client with stock libX11, in both directions.
#   exchange.sh registrar BUILD_DIR
#   exchange.sh loadable BUILD_DIR LIBX11_PREFIX
# With the registrar, the Big5 client runs under vozid5-run with Debian's
# libX11; with "loadable", against a libX11 built with loadable locale
# modules, into whose prefix the module has been installed and registered:
# that libX11 finds it through XI18N_OBJS by itself.
set -u
host=$1
build=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb

case "$host" in
registrar)
  with_registrar() { VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2 "$build/tools/vozid5-run" "$@"; }
  big5_client() { LC_ALL=zh_TW.BIG5 with_registrar "$@"; }
  # Big5-HKSCS keeps libX11's own loader: its text is no CNS 11643.
  LC_ALL=zh_HK.BIG5-HKSCS with_registrar xprop -root -f VOZID5_HK 8t -set VOZID5_HK "$(big5 '香港')"
  check "Big5-HKSCS is left to libX11's own loader" \
    bash -c "! xprop -root -f VOZID5_HK 8x VOZID5_HK | grep -q '0x1b, 0x24, 0x29, 0x47'"
  check "a program without libX11 runs as before" with_registrar sh -c 'exit 0'
  ;;
loadable)
  prefix=$3  # with the module installed into it
  big5_client() { LC_ALL=zh_TW.BIG5 LD_LIBRARY_PATH=$prefix/lib "$@"; }
  # The module is what libX11 found by itself.
  loaded=$(LC_ALL=zh_TW.BIG5 LD_LIBRARY_PATH=$prefix/lib LD_DEBUG=files \
           xprop -root -f VOZID5_PROBE 8t -set VOZID5_PROBE "$(big5 '中文')" 2>&1 |
           grep -c "file=$prefix/lib/X11/locale/zh_TW.BIG5/libs/vozid5.so.2 \\[0\\];  generating link map")
  check "libX11 maps the module named in XI18N_OBJS from its locale library directory" [ "$loaded" -eq 1 ]
  ;;
*)
  echo "usage: exchange.sh registrar|loadable BUILD_DIR [LIBX11_PREFIX]" >&2
  exit 2
  ;;
esac
euc_client() { LC_ALL=zh_TW.EUC-TW "$@"; }

sentence=$(big5 '臺灣 Big5 中文測試：Hello 世界，繁體字')
sentence_euc=$(printf '%s' "$sentence" | iconv -f BIG5 -t EUC-TW)

big5_client xprop -root -f VOZID5_TEXT 8t -set VOZID5_TEXT "$sentence"
read_back=$(euc_client xprop -root -f VOZID5_TEXT 8t VOZID5_TEXT | property_text)
check "an EUC-TW client reads what the Big5 client wrote" [ "$read_back" = "$sentence_euc" ]

raw=$(xprop -root -f VOZID5_TEXT 8x VOZID5_TEXT)
check "the Compound Text designates CNS 11643" grep -q '0x1b, 0x24, 0x29, 0x47' <<<"$raw"
check "the Compound Text has no extended segment" bash -c "! grep -q '0x1b, 0x25, 0x2f' <<<\"\$0\"" "$raw"

euc_client xprop -root -f VOZID5_BACK 8t -set VOZID5_BACK "$sentence_euc"
read_back=$(big5_client xprop -root -f VOZID5_BACK 8t VOZID5_BACK | property_text)
check "the Big5 client reads what an EUC-TW client wrote" [ "$read_back" = "$sentence" ]

title=$(big5 '視窗標題：Big5 測試')
exec 3> >(big5_client "$build/tests/vozid5-set-title" "$title" > "$work/window")
for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
window=$(cat "$work/window")
read_back=$(euc_client xprop -id "$window" WM_NAME | property_text)
check "an EUC-TW client reads the window title the Big5 client set" \
  [ "$read_back" = "$(printf '%s' "$title" | iconv -f BIG5 -t EUC-TW)" ]
exec 3>&-

finish
