# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# What a test does when a package it needs is missing.  On its own (a
# package build, a build configured by hand) it skips, with exit status
# 77 and a line "SKIP: why".  In the README's test command and CI,
# scripts/test.sh has installed every package scripts/packages.sh lists
# that this machine can have, and says so in VOZID5_SCRIPTS_INSTALLED=yes:
# a package missing then is a fault of the run and fails the test, unless
# it is one of VOZID5_UNAVAILABLE_PACKAGES, the ones this machine cannot
# have, for which the skip stays a skip.
#   missing_package PACKAGE WHY
#   missing_program PROGRAM   (its package unknown)
_missing() {  # WHY PACKAGE-OR-EMPTY
  local why=$1 package=$2
  if [ "${VOZID5_SCRIPTS_INSTALLED:-}" = yes ]; then
    if [ -n "$package" ] && [[ " ${VOZID5_UNAVAILABLE_PACKAGES:-} " == *" $package "* ]]; then
      echo "SKIP: $why ($package cannot be had on this machine)"
      exit 77
    fi
    if [ -z "$package" ] && [ -n "${VOZID5_UNAVAILABLE_PACKAGES:-}" ]; then
      echo "SKIP: $why (from one of the packages this machine cannot have: $VOZID5_UNAVAILABLE_PACKAGES)"
      exit 77
    fi
    echo "FAIL: $why, though the project's scripts install it (scripts/packages.sh): a skip here would hide it"
    exit 1
  fi
  echo "SKIP: $why (scripts/deps.sh installs what the tests need)"
  exit 77
}
missing_package() { _missing "$2" "$1"; }
missing_program() { _missing "$1 is not installed" ""; }
