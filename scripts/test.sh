#!/usr/bin/env bash
# Builds the module and runs the whole test suite against the real libX11.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${test_packages[@]}"

jobs=$(nproc)
build=$top/build/test
cmake -S "$top" -B "$build" -G Ninja -DVOZID5_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
