#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the benchmark (optimised) and runs it: the module's converters
# beside stock libX11's, and vozid5-conv's peak memory on 1 MiB and on
# 100 MiB.  The figures go to build/bench/bench.md; with --update-docs they
# also replace docs/bench.md and the excerpt in docs/speed.md.
#   bash scripts/bench.sh [--update-docs] [TEXT-FILE...] [--benchmark_filter=...]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}" "${bench_packages[@]}" time

update_docs=0
if [ "${1-}" = --update-docs ]; then
  update_docs=1
  shift
fi
build=$top/build/bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOZID5_BUILD_TESTS=OFF \
  -DVOZID5_BUILD_BENCH=ON >/dev/null
cmake --build "$build" >/dev/null
figures=$build/bench.md
LOCPATH=$build/locale "$build/bench/vozid5-bench" --markdown "$figures" "$@"

# vozid5-conv's peak resident memory, through the registrar, on the same
# realistic-looking text at two sizes.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line=$(printf '\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5 word \xa5\x40\xac\xc9, Big5 text\n')
yes "$line" | head -c 1048576 > "$work/small"
yes "$line" | head -c 104857600 > "$work/large"
conv() { LOCPATH=$build/locale "$build/tools/vozid5-run" "$build/tools/vozid5-conv" "$@"; }
conv multiByte compoundText "$work/small" > "$work/small.ct"
conv multiByte compoundText "$work/large" > "$work/large.ct"
peak() {  # prints KiB and seconds
  /usr/bin/time -f '%M %e' -o "$work/time" env LOCPATH="$build/locale" \
    "$build/tools/vozid5-run" "$build/tools/vozid5-conv" "$@" > /dev/null 2>&1 || true
  tail -n 1 "$work/time"
}
{
  echo
  echo "**vozid5-conv**: peak resident memory (and time) through the registrar"
  echo
  echo "| conversion | 1 MiB | 100 MiB |"
  echo "|---|---|---|"
  for way in "multiByte compoundText" "compoundText multiByte" "multiByte wideChar" "wideChar compoundText"; do
    set -- $way
    in_small=$work/small in_large=$work/large
    [ "$1" = compoundText ] && in_small=$work/small.ct in_large=$work/large.ct
    read -r small_kib small_s <<<"$(peak "$1" "$2" "$in_small")"
    read -r large_kib large_s <<<"$(peak "$1" "$2" "$in_large")"
    printf '| `%s` to `%s` | %.1f MiB (%s s) | %.1f MiB (%s s) |\n' "$1" "$2" \
      "$(awk -v k="$small_kib" 'BEGIN { print k / 1024 }')" "$small_s" \
      "$(awk -v k="$large_kib" 'BEGIN { print k / 1024 }')" "$large_s"
  done
} >> "$figures"
{
  echo
  echo "**Start-up**: a stock xprop with and without the registrar (the whole session), median of 1000 starts each"
  echo
  bash "$top/scripts/startup-cost.sh" "$build" 2>/dev/null
} >> "$figures"
echo "Figures written to $figures"
[ "$update_docs" -eq 1 ] || exit 0

cp "$figures" "$top/docs/bench.md"
# docs/speed.md shows the realistic text's table, the growth, the
# allocations, the load and vozid5-conv's memory, between its two bench
# markers.
awk -v figures="$figures" '
  /^<!-- bench -->$/ {
    print
    keep = 1
    while ((getline line < figures) > 0) {
      if (line ~ /^\*\*(ASCII|Chinese|alternating)\*\*/) keep = 0
      if (line ~ /^\*\*(Growth|Allocations|vozid5-conv)\*\*/) keep = 1
      if (keep) print line
    }
    skip = 1
    next
  }
  /^<!-- \/bench -->$/ { skip = 0 }
  !skip
' "$top/docs/speed.md" > "$top/docs/speed.md.new" && mv "$top/docs/speed.md.new" "$top/docs/speed.md"
echo "and to $top/docs/bench.md and docs/speed.md"
