#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the module and runs the whole test suite against the real libX11:
# once as shipped, with real clients through Xvfb on Debian's libX11 and on a
# libX11 built with loadable locale modules; once under AddressSanitizer and
# UndefinedBehaviorSanitizer; the threaded tests under ThreadSanitizer; each
# converter's fuzz target for a short while; and the Debian package, built,
# installed, checked and purged.
#   bash scripts/test.sh [STAGE...]   (asan tsan test fuzz package; all by default)
# Every package of scripts/packages.sh that this machine can have is
# installed first, so a test that would skip for want of one fails here
# instead (tests/skip.sh); the last lines name every skip of the run.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" --where-available "${test_packages[@]}"
unavailable=()
for package in "${test_packages[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' || unavailable+=("$package")
done
export VOZID5_SCRIPTS_INSTALLED=yes VOZID5_UNAVAILABLE_PACKAGES="${unavailable[*]}"
skips=$(mktemp)
trap 'rm -f "$skips"' EXIT
# The skips of a suite's run, one "STAGE: TEST: why" a line: the tests'
# own SKIP lines and GoogleTest's skipped tests, from ctest's log.
record_skips() {
  local name=$1 log=$top/build/$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk -v stage="$name" '
    /^[0-9]+\/[0-9]+ Test: / { test = $3 }
    /^SKIP: / { print stage ": " test ": " substr($0, 7) }
    /: Skipped$/ { if ((getline why) > 0) print stage ": " test ": " why }' "$log" | sort -u >> "$skips"
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan test fuzz package)
jobs=$(nproc)
# Nothing of the environment it is run from is preloaded into the tests
# (the registrar of a whole session the user is in, another library):
# each test preloads what it is about.
unset LD_PRELOAD
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

# suite NAME [CTEST-ARGS...] -- [CMAKE-ARGS...]
suite() {
  local name=$1 ctest_args=() cmake_args=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ctest_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake_args=("$@")
  local build=$top/build/$name
  cmake -S "$top" -B "$build" -G Ninja -DVOZID5_BUILD_TESTS=ON -DVOZID5_WERROR=ON ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
  cmake --build "$build" -j "$jobs"
  local status=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" ${ctest_args[@]+"${ctest_args[@]}"} || status=$?
  record_skips "$name"
  return "$status"
}

# The run's last lines: every skip, or that there was none.
summary() {
  if [ -s "$skips" ]; then
    echo "== skipped ($(wc -l < "$skips")):"
    sed 's/^/  /' "$skips"
  else
    echo "== skipped: none"
  fi
  [ -z "$VOZID5_UNAVAILABLE_PACKAGES" ] || echo "   packages this machine cannot have: $VOZID5_UNAVAILABLE_PACKAGES"
}
trap 'summary; rm -f "$skips"' EXIT

loadable=$top/build/libx11-loadable
for stage in "${stages[@]}"; do
  echo "== $stage"
  start=$(date +%s)
  case "$stage" in
  asan) suite asan -- -DVOZID5_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug ;;
  tsan) suite tsan -R '^Threads\.' -- -DVOZID5_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
  test)
    # libX11 with loadable locale modules, built once and kept between runs;
    # the install registers the module in its XI18N_OBJS, as a packager's
    # would.
    bash "$top/scripts/loadable-libx11.sh" "$loadable"
    suite test -- -DVOZID5_LOADABLE_LIBX11="$loadable/prefix" -DVOZID5_BUILD_BENCH=ON \
      -DVOZID5_REGISTER_XLC_DIR="$loadable/prefix/share/X11/locale" \
      -DVOZID5_REAL_CLIENT_TESTS="${VOZID5_REAL_CLIENT_TESTS:-ON}"
    ;;
  # Each converter's fuzz target for a short while (VOZID5_FUZZ_SECONDS, 30
  # by default), from the committed seeds.
  fuzz)
    suite fuzz -- -DVOZID5_BUILD_TESTS=OFF -DVOZID5_BUILD_FUZZ=ON -DVOZID5_SANITIZE=address,undefined \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVOZID5_FUZZ_SECONDS="${VOZID5_FUZZ_SECONDS:-30}"
    ;;
  package) bash "$top/scripts/package.sh" ;;
  *) echo "unknown stage $stage (asan tsan test fuzz package)" >&2; exit 2 ;;
  esac
  echo "== $stage: $(( $(date +%s) - start )) s"
done
