#!/usr/bin/env bash
# Builds the module and shows it serving the Big5 locale inside libX11.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}"

build=$top/build/main
cmake -S "$top" -B "$build" -G Ninja -DVOZID5_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
echo
LOCPATH=$build/locale "$build/tools/vozid5-segments"
