#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The X servers of the tests and scripts (scripts/xvfb.sh) take the first
# free display of the range VOZID5_X_DISPLAYS names, pass over the ones
# another server holds, and say so when none is free.  Every server this
# test starts is on a display of the caller's own range.
#   displays.sh
set -u
. "$(dirname "$0")/xserver.sh"
require Xvfb xprop
mkdir "$work/a" "$work/b" "$work/c"
range=${VOZID5_X_DISPLAYS:-100-199}
low=${range%-*} high=${range#*-}

if ! xvfb_start "$work/a"; then
  echo "FAIL: no X server on a display of $range"; exit 1
fi
first=${DISPLAY#:}
first_pid=$xvfb_pid
trap 'kill "$first_pid" 2>/dev/null' EXIT
check "a display of the range is taken" [ "$first" -ge "$low" -a "$first" -le "$high" ]
check "and its server answers" xprop -root -display ":$first" _XKB_RULES_NAMES
if [ "$first" -lt "$high" ] && VOZID5_X_DISPLAYS=$first-$high xvfb_start "$work/b"; then
  second=${DISPLAY#:}
  second_pid=$xvfb_pid
  check "a display another server holds is passed over" [ "$second" -gt "$first" -a "$second" -le "$high" ]
  check "and the next one's server answers" xprop -root -display ":$second" _XKB_RULES_NAMES
  kill "$second_pid"
else
  echo "SKIP: no second free display in $range to pass over to"
fi
none_free() { ! VOZID5_X_DISPLAYS=$first-$first xvfb_start "$work/c" 2> "$work/c/err" && cat "$work/c/err" &&
              grep -q "no free X display in $first-$first" "$work/c/err"; }
check "a range with no free display fails, saying so" none_free
no_range() { ! VOZID5_X_DISPLAYS=high xvfb_start "$work/c" 2> "$work/c/err" && grep -q "FIRST-LAST" "$work/c/err"; }
check "a range that is no range is refused" no_range
xvfb_pid=$first_pid
finish
