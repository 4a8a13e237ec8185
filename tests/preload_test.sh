#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The registrar's preload as every program of a session meets it, X or
# not: what it defines, names and runs when it is mapped (nothing: no
# constructor, one procedure of the C library, no library); a program
# without libX11 maps it alone; and a preload whose part for libX11 is
# missing says so once and leaves libX11 its own locale.
#   preload_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/cli/rows.sh"
preload=$build/tools/vozid5-registrar.so
reads=$build/tests/locale_reads
symbols() { nm -D "$2" "$1" | awk '{print $NF}' | sort | tr '\n' ' '; }

echo "== what it is"
row "it defines libX11's six procedures that the registrar stands in front of, and nothing else" 0 \
  "=XChangeProperty XDeleteProperty XDestroyWindow XSetSelectionOwner _XOpenLC _XlcOpenConverter " empty \
  symbols "$preload" --defined-only
row "it names one procedure of the C library, dlsym, and no version of it" 0 "=dlsym " empty \
  symbols "$preload" --undefined-only
row "it needs no library" 1 empty empty sh -c 'readelf -d "$0" | grep NEEDED' "$preload"
row "nothing of it runs when it is mapped" 1 empty empty \
  sh -c 'readelf -d "$0" | grep -E "\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)"' "$preload"

echo "== in programs"
row "a program without libX11 maps it alone" 0 "=$preload" empty \
  env LD_PRELOAD="$preload" sh -c 'grep -o "/[^ ]*vozid5[^ ]*" "/proc/$$/maps" | sort -u'
mkdir "$work/alone"
cp "$preload" "$work/alone/"
row "without its part, libX11's own locale, and one line on standard error" 0 '~^[0-9]+ 0 0 0 0 0$' \
  $'#1\n~^vozid5: cannot load the registrar.s part for libX11: .*vozid5-registrar-libx11\\.so.*No such file' \
  env LD_PRELOAD="$work/alone/vozid5-registrar.so" "$reads" --child zh_TW.BIG5

finish
