#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-conv through the real libX11 with the registrar: round trips of a
# text larger than its chunks, the readable and segment forms, and the
# report of unconvertible input.
#   conv_test.sh BUILD_DIR
set -u
build=$1
export LC_ALL=C VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
conv() { "$build/tools/vozid5-run" "$build/tools/vozid5-conv" "$@"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "PASS: $name"; else echo "FAIL: $name"; failures=$((failures + 1)); fi
}

# 200 KB of Big5 and ASCII: every chunk boundary falls somewhere in it.
for i in $(seq 8000); do printf '\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5 word %d \xa5\x40\xac\xc9\n' "$i"; done > "$work/text"
conv multiByte compoundText "$work/text" > "$work/ct"
check "Big5 text goes to CNS 11643 designations" grep -q $'\x1b\\$)G' "$work/ct"
conv compoundText multiByte "$work/ct" > "$work/back"
check "and comes back whole" cmp "$work/text" "$work/back"
conv wideChar compoundText "$work/text" | conv compoundText wideChar > "$work/wide-back"
check "the same through wide characters" cmp "$work/text" "$work/wide-back"
conv multiByte charSet "$work/text" | head -n 2 > "$work/segments"
check "segments are listed with their charsets" \
  grep -q '^BIG5-0:GLGR    A4 A4 A4 E5 B4 FA B8 D5' "$work/segments"
printf '\xa4\xa4 A' | conv -r multiByte compoundText > "$work/readable"
check "escapes can be spelled out" grep -qF '<ESC $ ) G>[C4][E3]<ESC ( B> A' "$work/readable"

printf 'A\x80B\xa4\x40\x1bC' | conv multiByte compoundText > /dev/null 2> "$work/report"
status=$?
check "unconvertible input fails the exit status" [ "$status" -eq 1 ]
check "and is reported by byte offset" grep -q '^unconvertible at byte 1$' "$work/report"
check "every one of it" grep -q '^unconvertible at byte 5$' "$work/report"
check "with its count" grep -q '^2 unconvertible$' "$work/report"
printf '\x1b$)G\xfe\xfe' | conv compoundText multiByte > /dev/null 2> "$work/report"
check "unconvertible Compound Text is reported by range" grep -q '^2 unconvertible in bytes 0 to 5$' "$work/report"
check "a conversion libX11 does not have is refused" bash -c '! "$0" "$1" multiByte nothing < /dev/null' \
  "$build/tools/vozid5-run" "$build/tools/vozid5-conv"
[ "$failures" -eq 0 ]
