#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# What the whole session costs a client to start: a stock xprop from
# Debian in en_US.UTF-8 and in zh_TW.UTF-8, started again and again against
# a real X server (Xvfb), with and without the registrar preloaded, timed
# by hyperfine in one run; printed as a Markdown table with the ratio of
# the medians.  xprop reads a root-window property: a title in Latin-1
# (STRING: no Compound Text at all), a title in Compound Text that its
# locale reads by itself (the readers hand it to libX11; the module is not
# mapped), and the module's title in CNS 11643 (the readers map the module
# and read it).
#   bash scripts/startup-cost.sh [BUILD_DIR]   (build/bench by default)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${build_packages[@]}" "${xserver_packages[@]}" "${bench_packages[@]}"
build=${1:-$top/build/bench}
if [ ! -f "$build/tools/vozid5-registrar.so" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOZID5_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" >/dev/null
fi
build=$(cd "$build" && pwd)
export LOCPATH=$build/locale LC_ALL=C
registrar=$build/tools/vozid5-registrar.so
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
work=$(mktemp -d)
xvfb_pid=
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$top/scripts/xvfb.sh"
xvfb_start "$work"

# The stock Big5 client's title (a big5-0 segment, which UTF-8 locales
# read) and the module's (CNS 11643, which they do not).
title=$(printf '視窗標題 Big5' | iconv -f UTF-8 -t BIG5)
xprop -root -f VOZID5_LATIN1 8s -set VOZID5_LATIN1 "$(printf 'caf\351 title')"
LC_ALL=zh_TW.BIG5 xprop -root -f VOZID5_STOCK 8t -set VOZID5_STOCK "$title"
LC_ALL=zh_TW.BIG5 VOZID5_MODULE=$module "$build/tools/vozid5-run" \
  xprop -root -f VOZID5_MODULE 8t -set VOZID5_MODULE "$title"

echo "| xprop reads | locale | without the registrar (median) | with it | ratio |"
echo "|---|---|---|---|---|"
for property in VOZID5_LATIN1 VOZID5_STOCK VOZID5_MODULE; do
  for locale in en_US.UTF-8 zh_TW.UTF-8; do
    command="xprop -root -f $property 8t $property"
    hyperfine -N --warmup 50 --runs 1000 --export-json "$work/times.json" \
      "env LC_ALL=$locale $command" \
      "env LC_ALL=$locale LD_PRELOAD=$registrar VOZID5_MODULE=$module $command" >/dev/null
    python3 - "$work/times.json" "$property" "$locale" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
without, with_ = (r["median"] * 1000 for r in results)
what = {"VOZID5_LATIN1": "a Latin-1 title (STRING)", "VOZID5_STOCK": "a title its locale reads (big5-0)",
        "VOZID5_MODULE": "the module's title (CNS 11643)"}[sys.argv[2]]
print(f"| {what} | {sys.argv[3]} | {without:.2f} ms | {with_:.2f} ms | {with_ / without:.2f} |")
PY
  done
done
