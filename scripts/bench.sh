#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the benchmark (optimised) and runs it: the module's converters
# beside stock libX11's, with the figures written to docs/bench.md.
#   bash scripts/bench.sh [TEXT-FILE...] [--benchmark_filter=...]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}" "${bench_packages[@]}"

build=$top/build/bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOZID5_BUILD_TESTS=OFF \
  -DVOZID5_BUILD_BENCH=ON >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$top/docs"
LOCPATH=$build/locale "$build/bench/vozid5-bench" --markdown "$top/docs/bench.md" "$@"
# The README shows the realistic text's table, the growth, the allocations
# and the load, between its two bench markers.
awk -v figures="$top/docs/bench.md" '
  /^<!-- bench -->$/ {
    print
    keep = 1
    while ((getline line < figures) > 0) {
      if (line ~ /^\*\*(ASCII|Chinese|alternating)\*\*/) keep = 0
      if (line ~ /^\*\*(Growth|Allocations)\*\*/) keep = 1
      if (keep) print line
    }
    skip = 1
    next
  }
  /^<!-- \/bench -->$/ { skip = 0 }
  !skip
' "$top/README.md" > "$top/README.md.new" && mv "$top/README.md.new" "$top/README.md"
echo "Figures written to $top/docs/bench.md and README.md"
