#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-run as a table: its exit status as env(1)'s (the program's; 127
# for a program that is not found, 126 for one that cannot be run, 125 for
# its own errors), its messages, the registrar once in LD_PRELOAD however
# it is nested, --help and --version as GNU programs give them.
#   run_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/cli/rows.sh"
run=$build/tools/vozid5-run
registrar=$build/tools/vozid5-registrar.so
mkdir "$work/bin" "$work/dir"
printf '#!/bin/sh\nexit 3\n' > "$work/bin/exits-3"
printf 'not a program\n' > "$work/bin/plain-file"
chmod +x "$work/bin/exits-3"
show_preload() { "$run" "$@" sh -c 'printf "%s\n" "$LD_PRELOAD"'; }

echo "== exit status"
row "the program's own" 3 empty empty "$run" "$work/bin/exits-3"
row "found through PATH" 3 empty empty env PATH="$work/bin:$PATH" "$run" exits-3
row "a program that is not found: 127" 127 empty '=vozid5-run: no-such-program: not found' "$run" no-such-program
row "a path that is not there: 127" 127 empty "=vozid5-run: $work/none: not found" "$run" "$work/none"
row "a file that is not executable: 126" 126 empty "=vozid5-run: $work/bin/plain-file: not executable" \
  "$run" "$work/bin/plain-file"
row "found through PATH but not executable: 126" 126 empty '=vozid5-run: plain-file: not executable' \
  env PATH="$work/bin:$PATH" "$run" plain-file
row "a directory: 126" 126 empty "=vozid5-run: $work/dir: not executable" "$run" "$work/dir"
row "no program: 125" 125 empty $'~^vozid5-run: no program given$\n~^Try .vozid5-run --help. for more information\\.$' "$run"
row "an unknown option: 125" 125 empty '~^vozid5-run: unknown option --frobnicate$' "$run" --frobnicate
row "-- ends the options" 127 empty '=vozid5-run: --help: not found' "$run" -- --help
cp "$run" "$work/moved-run"
sed -i "s|^registrar=.*|registrar='$work/none/vozid5-registrar.so'|" "$work/moved-run"
row "the registrar missing: 125, and how to put it back" 125 empty \
  "~^vozid5-run: the registrar $work/none/vozid5-registrar.so is missing; build it: cmake --build $build\$" \
  "$work/moved-run" true

echo "== the registrar in LD_PRELOAD"
row "first, and once" 0 "=$registrar" empty show_preload
row "before what is there" 0 "=$registrar:/x/other.so" any env LD_PRELOAD=/x/other.so "$run" sh -c 'printf "%s\n" "$LD_PRELOAD"'
row "once when nested" 0 "=$registrar" empty show_preload "$run"
row "once when named already, twice, among others" 0 "=$registrar:/x/a.so:/x/b.so" any \
  env LD_PRELOAD="/x/a.so $registrar:$registrar /x/b.so" "$run" sh -c 'printf "%s\n" "$LD_PRELOAD"'
row "and mapped into the program" 0 "~$registrar" empty "$run" grep -F "$registrar" /proc/self/maps

echo "== --help and --version"
row "--help on standard output, ending with where to report bugs" 0 \
  $'~^Usage: vozid5-run PROGRAM \\[ARGUMENT\\.\\.\\.\\]$\n~^Report bugs to: <.*@.*>$' empty "$run" --help
row "--help on a full disk fails" 125 empty '=vozid5-run: cannot write to standard output' bash -c '"$0" --help > /dev/full' "$run"
row "--version names the copyright and the licence" 0 \
  $'~^vozid5-run \\(vozid5\\) [0-9]+\\.[0-9]+$\n~^Copyright \\(C\\) [0-9]{4} The vozid5 developers$\n~^License MIT: <https://opensource.org/licenses/MIT>$\n~NO WARRANTY' \
  empty "$run" --version
row "--version on a full disk fails" 125 empty any bash -c '"$0" --version > /dev/full' "$run"
finish
