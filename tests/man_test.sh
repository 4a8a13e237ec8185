#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The manual pages: one for each installed command, rendered by groff
# without a warning, naming its command, and documenting every option the
# command's --help lists.
#   man_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$(cd "$2" && pwd)
. "$(dirname "$0")/cli/rows.sh"
for command in vozid5-run vozid5-session vozid5-check vozid5-conv vozid5-xlc-register; do
  page=$source_dir/man/$command.1
  row "$command.1 renders without warnings" 0 any empty groff -man -ww -z "$page"
  check "$command.1 names $command" grep -q "^$command \\\\- " "$page"
  "$build/tools/$command" --help > "$work/help"
  for option in $(grep -oE -- '--[a-z][a-z-]*' "$work/help" | sort -u); do
    check "$command.1 documents $option" grep -qF -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$page"
  done
done
finish
