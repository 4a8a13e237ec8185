# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Shared by the tests that run clients against a real X server.  The
# script's own tools work on bytes; each client names its locale.
export LC_ALL=C
# Nothing of the environment the suite runs in is preloaded (a whole
# session's registrar): each test preloads what it is about.
unset LD_PRELOAD

work=$(mktemp -d)
failures=0
checks=0
xvfb_pid=

# The Big5 bytes of UTF-8 text.
big5() { printf '%s' "$1" | iconv -f UTF-8 -t BIG5; }

# The text of `xprop -f NAME 8t NAME` output: NAME(TYPE) = "text".
property_text() { sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }

check() {
  local name=$1
  shift
  checks=$((checks + 1))
  if "$@" >/dev/null 2>&1; then
    echo "PASS: $name"
  else
    echo "FAIL: $name"
    failures=$((failures + 1))
  fi
}

. "$(dirname "${BASH_SOURCE[0]}")/../skip.sh"

# Skips the test (exit status 77) when a command it needs is not installed,
# as on a machine that only builds the package; fails it in the README's
# test command, which installed it (tests/skip.sh).
require() {
  local command
  for command in "$@"; do
    if ! command -v "$command" >/dev/null; then
      rm -rf "$work"
      missing_program "$command"
    fi
  done
}

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

# An X server for the test (scripts/xvfb.sh: VOZID5_X_DISPLAYS chooses the
# range of displays); a test that cannot have one fails.
start_xvfb() {
  require Xvfb xprop
  if ! xvfb_start "$work" -screen 0 1024x768x24; then
    echo "FAIL: Xvfb did not start"; exit 1
  fi
}

finish() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit $?
}
