#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-check on a healthy machine and on broken ones.
#   check_test.sh BUILD_DIR [LOADABLE_LIBX11_PREFIX]
set -u
build=$1
loadable=${2:-}
check=$build/tools/vozid5-check
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
with_registrar() { VOZID5_MODULE=$module "$build/tools/vozid5-run" "$@"; }
failures=0
expect() {  # NAME STATUS TEXT-IN-OUTPUT COMMAND...
  local name=$1 status=$2 text=$3
  shift 3
  local out
  out=$("$@" 2>&1)
  local got=$?
  if [ "$got" -eq "$status" ] && grep -qF -- "$text" <<<"$out"; then
    echo "PASS: $name"
  else
    echo "FAIL: $name (status $got)"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}
expect "healthy, with the registrar" 0 "All is well" with_registrar "$check"
if [ -n "$loadable" ]; then
  expect "healthy, with a libX11 that loads the module itself" 0 "XI18N_OBJS lists the module first" \
    env LD_LIBRARY_PATH="$loadable/lib" "$check"
fi
without_big5_locale() { LOCPATH=/nonexistent "$@"; }
expect "no glibc Big5 locale" 1 "localedef -i zh_TW -f BIG5" without_big5_locale with_registrar "$check"
expect "the module not registered with stock libX11" 1 "vozid5-run PROGRAM" "$check"
[ "$failures" -eq 0 ]
