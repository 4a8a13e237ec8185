#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the benchmark (optimised) and runs it against an X server of its
# own.  First the instructions, under callgrind, which counts them the same
# on every run: of the converters a byte, of the whole session's readers a
# call, of first reads in a process, of a Big5 program's start (xprop in
# zh_TW.BIG5, with the registrar and without) and of a program that never
# uses libX11 (/bin/true) with the registrar's preload and without, the
# build tree's and one linked as the package links it.  Then the timed run:
# the module's converters beside stock libX11's, the registrar's readers
# beside libX11 alone, threads at once, every comparison taken round by
# round in one process, with the targets judged, those of instructions
# from the counts.  Then vozid5-conv's peak memory, and a client's start-up
# with and without the registrar.  The figures go to build/bench/bench.md;
# with --update-docs they also replace docs/bench.md and the excerpt in
# docs/speed.md.
#   bash scripts/bench.sh [--update-docs] [--baseline DIR] [vozid5-bench's options...]
#   bash scripts/bench.sh --docs-only   (the docs from the figures of the last run)
# --baseline DIR (vozid5.so.2 and vozid5-registrar.so of an earlier build,
# with vozid5-registrar-libx11.so beside it for a build that has one, and
# packaged/ with the registrar linked as the package links it, if given)
# puts that build beside this one in the same rounds and the same counts.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}" "${bench_packages[@]}" "${xserver_packages[@]}" time

build=$top/build/bench
figures=$build/bench.md
update_docs=0
docs_only=0
baseline=()
args=()
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
registrar=$build/tools/vozid5-registrar.so
packaged_registrar=$build/tools/packaged/vozid5-registrar.so
baseline_registrar=
clients=()  # registrar, module, column: the whole session's clients counted apart
while [ $# -gt 0 ]; do
  case $1 in
    --update-docs) update_docs=1 ;;
    --docs-only) update_docs=1 docs_only=1 ;;
    --baseline)
      dir=$(cd "$2" && pwd)
      baseline=(--baseline "$dir")
      baseline_registrar=$dir/vozid5-registrar.so
      clients+=("$dir/vozid5-registrar.so" "$dir/vozid5.so.2" "baseline readers")
      shift ;;
    --module) module=$2; args+=("$1" "$2"); shift ;;
    --registrar) registrar=$2; args+=("$1" "$2"); shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
clients=("" "$module" "libX11 alone" "$registrar" "$module" "readers" "${clients[@]}")
measure() {
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOZID5_BUILD_TESTS=OFF \
    -DVOZID5_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" >/dev/null
  export LOCPATH=$build/locale
  bench=$build/bench/vozid5-bench
  work=$(mktemp -d)

  # The public calls look their encodings up on a display.
  xvfb_pid=
  trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
  . "$top/scripts/xvfb.sh"
  xvfb_start "$work"

  # Instructions, counted by callgrind: each region the benchmark marks is
  # written out under a label TABLE|ROW|COLUMN|UNITS, and each program
  # counted whole under one of its own; every count goes, a line
  # TABLE|ROW|COLUMN|UNITS|COUNT each, into $counts, in the order written.
  mkdir "$work/callgrind"
  counts=$work/counts
  : > "$counts"
  marked() {  # the marked regions of the files given
    for f in $(ls -v "$@" 2>/dev/null); do
      awk '/^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); label = $0 }
           /^summary:/ { count = $2 }
           END { if (label != "") print label "|" count }' "$f"
    done >> "$counts"
  }
  programs=0
  whole() {  # whole LABEL [NAME=VALUE...] COMMAND...: a program counted whole, in that environment
    local label=$1 out=$work/callgrind/program.$((programs += 1)) vars=()
    shift
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do vars+=("$1"); shift; done
    env "${vars[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
    echo "$label|1|$(awk '/^summary:/ { print $2 }' "$out")" >> "$counts"
  }
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind/all.%p" \
    "$bench" --instructions "${baseline[@]}" "${args[@]}" >/dev/null 2>&1
  marked "$work"/callgrind/all.*.*
  # The whole session's clients and first reads, each a process of its
  # own with the registrar preloaded or not.
  mkdir "$work/clients"
  "$bench" --prepare-clients "$work/clients" "${args[@]}" >/dev/null
  for ((i = 0; i < ${#clients[@]}; i += 3)); do
    preload=()
    [ -n "${clients[i]}" ] && preload=(LD_PRELOAD="${clients[i]}" VOZID5_MODULE="${clients[i + 1]}")
    env "${preload[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind/client.$i.%p" \
      "$bench" --client "$work/clients" --count "${clients[i + 2]}" >/dev/null 2>&1
    marked "$work"/callgrind/client.$i.*.*
    for title in big5-0 cns; do
      env "${preload[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind/first.$i.$title.%p" \
        "$bench" --first-read "${clients[i + 2]}" --title $title >/dev/null 2>&1
      marked "$work"/callgrind/first.$i.$title.*
    done
  done
  # A Big5 program's start, whole: xprop in zh_TW.BIG5 reading a title
  # (big5-0, as stock writes it) and writing one, as vozid5-run runs it
  # and on stock libX11.
  title=$(printf '視窗標題 Big5' | iconv -f UTF-8 -t BIG5)
  LC_ALL=zh_TW.BIG5 xprop -root -f VOZID5_STOCK_TITLE 8t -set VOZID5_STOCK_TITLE "$title"
  start_table="Start-up of a Big5 program in zh_TW.BIG5: instructions of xprop"
  starts=("stock" "" "the registrar" "$registrar")
  [ -z "$baseline_registrar" ] || starts+=("the baseline registrar" "$baseline_registrar")
  for ((i = 0; i < ${#starts[@]}; i += 2)); do
    preload=()
    [ -n "${starts[i + 1]}" ] && preload=(LD_PRELOAD="${starts[i + 1]}" VOZID5_MODULE="$module")
    whole "$start_table|xprop reads a title|${starts[i]}" LC_ALL=zh_TW.BIG5 "${preload[@]}" \
      xprop -root -f VOZID5_STOCK_TITLE 8t VOZID5_STOCK_TITLE
    whole "$start_table|xprop writes a title|${starts[i]}" LC_ALL=zh_TW.BIG5 "${preload[@]}" \
      xprop -root -f VOZID5_WRITTEN_TITLE 8t -set VOZID5_WRITTEN_TITLE "$title"
  done
  # What the preload costs a program that never uses libX11.
  preload_table="The preload's cost: instructions of a program that never uses libX11"
  whole "$preload_table|/bin/true|without the registrar" /bin/true
  whole "$preload_table|/bin/true|the build tree's registrar" LD_PRELOAD="$registrar" /bin/true
  whole "$preload_table|/bin/true|the registrar linked as the package links it" \
    LD_PRELOAD="$packaged_registrar" /bin/true
  [ -z "$baseline_registrar" ] ||
    whole "$preload_table|/bin/true|the baseline registrar" LD_PRELOAD="$baseline_registrar" /bin/true
  baseline_packaged=$(dirname "${baseline_registrar:-/none/x}")/packaged/vozid5-registrar.so
  [ ! -f "$baseline_packaged" ] ||
    whole "$preload_table|/bin/true|the baseline registrar linked as the package links it" \
      LD_PRELOAD="$baseline_packaged" /bin/true

  # The timed run, which judges the targets of instructions by the counts.
  "$bench" --markdown "$figures" --counts "$counts" "${baseline[@]}" "${args[@]}"

  # A table per TABLE of the counts, the count over UNITS in each cell.
  {
    echo
    awk -F'|' '
      # Tables, rows and columns in the order in which they first appear.
      !($1 in seen_table) { seen_table[$1] = 1; tables[++table_count] = $1 }
      !(($1, $2) in seen_row) { seen_row[$1, $2] = 1; rows[$1, ++row_count[$1]] = $2 }
      !(($1, $3) in seen_column) { seen_column[$1, $3] = 1; columns[$1, ++column_count[$1]] = $3 }
      { cell[$1, $2, $3] = $5 / $4 }
      END {
        for (t = 1; t <= table_count; t++) {
          name = tables[t]
          printf "**%s** (callgrind)\n\n| |", name
          for (c = 1; c <= column_count[name]; c++) printf " %s |", columns[name, c]
          printf "\n|---|"
          for (c = 1; c <= column_count[name]; c++) printf "---|"
          printf "\n"
          for (r = 1; r <= row_count[name]; r++) {
            row = rows[name, r]
            printf "| %s |", (row ~ /^big5_/ ? "`" row "`" : row)
            for (c = 1; c <= column_count[name]; c++) {
              key = name SUBSEP row SUBSEP columns[name, c]
              if (key in cell) printf (cell[key] >= 1000 ? " %.0f |" : " %.1f |"), cell[key]
              else printf " – |"
            }
            printf "\n"
          }
          printf "\n"
        }
      }' "$counts"
  } >> "$figures"

  # vozid5-conv's peak resident memory, through the registrar, on the same
  # text at two sizes.
  line=$(printf '\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5 word \xa5\x40\xac\xc9, Big5 text\n')
  yes "$line" | head -c 1048576 > "$work/small"
  yes "$line" | head -c 104857600 > "$work/large"
  conv() { "$build/tools/vozid5-run" "$build/tools/vozid5-conv" "$@"; }
  conv multiByte compoundText "$work/small" > "$work/small.ct"
  conv multiByte compoundText "$work/large" > "$work/large.ct"
  peak() {  # prints KiB and seconds
    /usr/bin/time -f '%M %e' -o "$work/time" "$build/tools/vozid5-run" "$build/tools/vozid5-conv" "$@" \
      > /dev/null 2>&1 || true
    tail -n 1 "$work/time"
  }
  {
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
    echo
    echo "**Start-up**: a stock xprop with and without the registrar (the whole session), started in turns"
    echo
    bash "$top/scripts/startup-cost.sh" "$build" 2>/dev/null
  } >> "$figures"
  echo "Figures written to $figures"
}

[ "$docs_only" -eq 1 ] || measure
[ "$update_docs" -eq 1 ] || exit 0

{
  echo '<!-- SPDX-License-Identifier: MIT -->'
  echo '<!-- Copyright (c) 2026 The vozid5 developers -->'
  echo '# vozid5: every figure of the benchmark'
  echo
  echo 'Back to [Speed](speed.md). Written by `bash scripts/bench.sh --update-docs`.'
  echo
  cat "$figures"
} > "$top/docs/bench.md"
# docs/speed.md shows, between its two bench markers, the run's opening
# paragraph, the real texts' and the synthetic text's tables, the
# instructions, the first reads in a process, the encoder beside the
# careful loop, the threads at once, the preload's cost, the targets,
# vozid5-conv's memory and the start-up; docs/bench.md has every table.
awk -v figures="$figures" '
  /^<!-- bench -->$/ {
    print
    keep = 1
    while ((getline line < figures) > 0) {
      if (line ~ /^\*/)
        keep = line ~ /^\*\*(The messages|The manual pages|The synthetic text|Instructions per byte|Whole session: instructions|The first Compound|First Compound|The module.s CNS 11643|The encoder beside|Threads at once|The preload.s cost|Targets|vozid5-conv|Start-up)/
      if (keep) print line
    }
    skip = 1
    next
  }
  /^<!-- \/bench -->$/ { skip = 0 }
  !skip
' "$top/docs/speed.md" > "$top/docs/speed.md.new" && mv "$top/docs/speed.md.new" "$top/docs/speed.md"
echo "and to $top/docs/bench.md and docs/speed.md"
