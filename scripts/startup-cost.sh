#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# What the registrar costs a client to start: a stock xprop from Debian,
# started again and again against a real X server (Xvfb), with and without
# the registrar preloaded.  The two take turns in rounds (this machine
# switches between speeds, so only starts timed side by side can be
# compared): each round starts each one 20 times, the round's ratio is
# that of their medians, and the table gives the median of the rounds'
# ratios with the smallest and largest, then the target (at most 1.05)
# met or missed.  In en_US.UTF-8 and zh_TW.UTF-8, the whole session: xprop
# reads a root-window property, a title in Latin-1 (STRING: no Compound
# Text at all), a title in Compound Text that its locale reads by itself
# (the readers hand it to libX11; the module is not mapped), and the
# module's title in CNS 11643 (the readers map the module and read it;
# not judged).  In zh_TW.BIG5, a Big5 program as vozid5-run runs it, the
# module serving its locale, beside stock libX11's own: xprop reads the
# stock title, and writes a title.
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

python3 - "$registrar" "$module" "$title" <<'PY'
import os, statistics, subprocess, sys, time

registrar, module, title = sys.argv[1], sys.argv[2], os.fsencode(sys.argv[3])
rounds, starts = 50, 20
what = {"VOZID5_LATIN1": "xprop reads a Latin-1 title (STRING)",
        "VOZID5_STOCK": "xprop reads a title its locale reads (big5-0)",
        "VOZID5_MODULE": "xprop reads the module's title (CNS 11643)"}
# (what, locale, command, judged)
cases = [(what[prop], locale, ["xprop", "-root", "-f", prop, "8t", prop], prop != "VOZID5_MODULE")
         for prop in what for locale in ("en_US.UTF-8", "zh_TW.UTF-8")]
cases += [("a Big5 program: xprop reads the stock title (big5-0)", "zh_TW.BIG5",
           ["xprop", "-root", "-f", "VOZID5_STOCK", "8t", "VOZID5_STOCK"], True),
          ("a Big5 program: xprop writes a title", "zh_TW.BIG5",
           [b"xprop", b"-root", b"-f", b"VOZID5_WRITTEN", b"8t", b"-set", b"VOZID5_WRITTEN", title], True)]

def start(command, env):
    t = time.perf_counter()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - t

print("| what | locale | without the registrar (median) | with it | with / without, by round | target |")
print("|---|---|---|---|---|---|")
for name, locale, command, judged in cases:
    without = dict(os.environ, LC_ALL=locale)
    with_ = dict(without, LD_PRELOAD=registrar, VOZID5_MODULE=module)
    for _ in range(10):  # warm the caches
        start(command, without), start(command, with_)
    ratios, all_without, all_with = [], [], []
    for r in range(rounds):
        first, second = (without, with_) if r % 2 == 0 else (with_, without)
        times = {id(first): [], id(second): []}
        for _ in range(starts):
            times[id(first)].append(start(command, first))
            times[id(second)].append(start(command, second))
        a, b = statistics.median(times[id(without)]), statistics.median(times[id(with_)])
        ratios.append(b / a)
        all_without += times[id(without)]
        all_with += times[id(with_)]
    ratio = statistics.median(ratios)
    target = "–" if not judged else ("met" if ratio <= 1.05 else "**missed**")
    print(f"| {name} | {locale} | {statistics.median(all_without) * 1000:.2f} ms "
          f"| {statistics.median(all_with) * 1000:.2f} ms | {ratio:.2f} ({min(ratios):.2f}–{max(ratios):.2f}) "
          f"| {target} |")
PY
