#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The problem the module solves, shown with stock libX11 alone: a Big5
# client writes its Chinese as a big5-0 extended segment, and an EUC-TW
# client reads none of it.
set -u
. "$(dirname "$0")/xserver.sh"
start_xvfb

sentence=$(big5 '臺灣 Big5 中文測試：Hello 世界，繁體字')
LC_ALL=zh_TW.BIG5 xprop -root -f VOZID5_TEXT 8t -set VOZID5_TEXT "$sentence"
raw=$(xprop -root -f VOZID5_TEXT 8x VOZID5_TEXT)
read_back=$(LC_ALL=zh_TW.EUC-TW xprop -root -f VOZID5_TEXT 8t VOZID5_TEXT | property_text)
echo "stock zh_TW.big5 wrote: $raw"
echo "stock zh_TW.eucTW read: $(printf '%s' "$read_back" | iconv -f EUC-TW -t UTF-8 2>/dev/null || printf '%s' "$read_back")"
check "stock libX11 writes an extended segment" grep -q '0x1b, 0x25, 0x2f' <<<"$raw"
check "the EUC-TW client reads none of the Chinese" \
  bash -c '[ -z "$(printf "%s" "$0" | LC_ALL=C tr -d "\000-\177")" ]' "$read_back"
finish
