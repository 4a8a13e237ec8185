#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# A test that needs a program the project's scripts install: skipped (77)
# on its own, as in a package build; a failure in the README's test
# command, which installed it (VOZID5_SCRIPTS_INSTALLED=yes); a skip
# again where this machine cannot have the package.  Through a real test
# of the suite, with xprop hidden from PATH.
#   skips_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
. "$(dirname "$0")/cli/rows.sh"
# A PATH with every program of the system's but xprop.
mkdir "$work/bin"
for dir in /usr/local/bin /usr/bin /bin; do
  for program in "$dir"/*; do
    name=${program##*/}
    [ "$name" = xprop ] || [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
  done
done
without_xprop() { env -u VOZID5_SCRIPTS_INSTALLED -u VOZID5_UNAVAILABLE_PACKAGES PATH="$work/bin" "$@"; }
displays=$source_dir/tests/xserver/displays.sh

row "xprop missing, on its own: skipped" 77 '~^SKIP: xprop is not installed' any without_xprop bash "$displays"
row "in the README's test command: a failure that names it" 1 \
  '~^FAIL: xprop is not installed, though the project.s scripts install it' any \
  without_xprop VOZID5_SCRIPTS_INSTALLED=yes bash "$displays"
row "where this machine cannot have a package: a skip again" 77 '~^SKIP: xprop is not installed \(from one of the packages this machine cannot have: x11-utils\)' any \
  without_xprop VOZID5_SCRIPTS_INSTALLED=yes VOZID5_UNAVAILABLE_PACKAGES=x11-utils bash "$displays"
row "a package named by the test, which this machine cannot have" 77 '=SKIP: no font (xfonts-wqy cannot be had on this machine)' any \
  env VOZID5_SCRIPTS_INSTALLED=yes VOZID5_UNAVAILABLE_PACKAGES="xterm xfonts-wqy" \
  bash -c '. "$0"; missing_package xfonts-wqy "no font"' "$source_dir/tests/skip.sh"
row "rows of a table skipped for a package the scripts install: one failure" 1 '~^FAIL: no time, though the project.s scripts install time' any \
  env VOZID5_SCRIPTS_INSTALLED=yes bash -c '. "$0"; skip_rows time "no time"; finish' "$source_dir/tests/cli/rows.sh"
finish
