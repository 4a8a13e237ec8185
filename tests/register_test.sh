#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-xlc-register on copies of Debian's own zh_TW.big5 locale data, as a
# table: the line goes first and only once, --unregister gives back the
# file as it was, DESTDIR stages a copy and leaves the installed file alone.
#   register_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/cli/rows.sh"
register=$build/tools/vozid5-xlc-register
stock=/usr/share/X11/locale/zh_TW.big5/XI18N_OBJS
line=$(printf 'XLC\tzh_TW.BIG5/libs/vozid5\t_VavIzu5Ravize')
fresh() { rm -rf "$work/x"; mkdir -p "$work/x/zh_TW.big5"; cp "$stock" "$work/x/zh_TW.big5/"; chmod 640 "$work/x/zh_TW.big5/XI18N_OBJS"; }
objs=$work/x/zh_TW.big5/XI18N_OBJS
first_xlc() { grep -m 1 '^XLC' "$1"; }
same_but_line() { diff <(grep -vF "$line" "$1") "$2"; }

echo "== the command line"
row "--help is usage on standard output" 0 '~^Usage: vozid5-xlc-register \[--unregister\] \[X-LOCALE-DIR\]$' empty "$register" --help
row "--help says an upgrade of the locale data undoes it" 0 '~upgrade' empty "$register" --help
row "--version" 0 '~^vozid5-xlc-register \(vozid5\) [0-9]+\.[0-9]+' empty "$register" --version
row "an unknown option is a usage error" 2 empty '~^vozid5-xlc-register: unknown option --frobnicate$' "$register" --frobnicate
row "two directories are a usage error" 2 empty '~one X-LOCALE-DIR only' "$register" "$work/a" "$work/b"
row "a tree without zh_TW.big5" 1 empty "~^vozid5-xlc-register: $work has no zh_TW.big5 locale" "$register" "$work"

echo "== registering"
check "Debian's file does not list the module" bash -c '! grep -qF "$0" "$1"' "$line" "$stock"
fresh
row "register" 0 empty empty "$register" "$work/x"
check "the module's line is the first XLC line" [ "$(first_xlc "$objs")" = "$line" ]
check "and the only change" same_but_line "$objs" "$stock"
check "the file keeps its mode" [ "$(stat -c %a "$objs")" = 640 ]
cp "$objs" "$work/registered"
row "register again" 0 empty empty "$register" "$work/x"
check "changes nothing" cmp "$objs" "$work/registered"
fresh
printf '%s\n' "$line" >> "$objs"
row "register with the line further down" 0 empty empty "$register" "$work/x"
check "moves it first, once" bash -c '[ "$(grep -cF "$0" "$1")" -eq 1 ] && [ "$(grep -m 1 ^XLC "$1")" = "$0" ]' "$line" "$objs"

echo "== unregistering"
fresh
"$register" "$work/x"
row "unregister" 0 empty empty "$register" --unregister "$work/x"
check "gives back the file as it was" cmp "$objs" "$stock"
check "with its mode" [ "$(stat -c %a "$objs")" = 640 ]
row "unregister again" 0 empty empty "$register" --unregister "$work/x"
check "changes nothing" cmp "$objs" "$stock"

echo "== DESTDIR"
fresh
row "register under DESTDIR" 0 empty empty env DESTDIR="$work/stage" "$register" "$work/x"
check "stages the installed file with the line first" same_but_line "$work/stage$work/x/zh_TW.big5/XI18N_OBJS" "$stock"
check "and leaves the installed file alone" cmp "$objs" "$stock"
row "unregister under DESTDIR" 0 empty empty env DESTDIR="$work/stage" "$register" --unregister "$work/x"
check "gives back the staged copy as it was" cmp "$work/stage$work/x/zh_TW.big5/XI18N_OBJS" "$stock"
row "DESTDIR with nothing installed to start from" 1 empty "~has no zh_TW.big5 locale" \
  env DESTDIR="$work/stage2" "$register" "$work/nothing"
finish
