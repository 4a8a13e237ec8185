#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The X servers of the tests and scripts (scripts/xvfb.sh) take the first
# free display of the range VOZID5_X_DISPLAYS names, pass over the ones
# another server holds, and say so when none is free.
#   displays.sh
set -u
. "$(dirname "$0")/xserver.sh"
require Xvfb xprop
mkdir "$work/a" "$work/b" "$work/c"

VOZID5_X_DISPLAYS=400-499 xvfb_start "$work/a"
first=${DISPLAY#:}
first_pid=$xvfb_pid
trap 'kill "$first_pid" 2>/dev/null' EXIT
check "a display of the range is taken" [ "$first" -ge 400 -a "$first" -le 499 ]
check "and its server answers" xprop -root -display ":$first" _XKB_RULES_NAMES
VOZID5_X_DISPLAYS=$first-$((first + 20)) xvfb_start "$work/b"
second=${DISPLAY#:}
second_pid=$xvfb_pid
check "a display another server holds is passed over" [ "$second" -gt "$first" -a "$second" -le $((first + 20)) ]
check "and the next one's server answers" xprop -root -display ":$second" _XKB_RULES_NAMES
none_free() { ! VOZID5_X_DISPLAYS=$first-$first xvfb_start "$work/c" 2> "$work/c/err" && cat "$work/c/err" &&
              grep -q "no free X display in $first-$first" "$work/c/err"; }
check "a range with no free display fails, saying so" none_free
no_range() { ! VOZID5_X_DISPLAYS=high xvfb_start "$work/c" 2> "$work/c/err" && grep -q "FIRST-LAST" "$work/c/err"; }
check "a range that is no range is refused" no_range
kill "$first_pid"
xvfb_pid=$second_pid
finish
