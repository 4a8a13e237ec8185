#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The demonstration (scripts/demo.sh): every program it names comes from a
# package it installs (or one Debian always has); it runs with nothing but
# those programs on PATH and checks each panel of its picture; and with
# one of them hidden from PATH (the xterm the window managers frame, the
# window manager itself) it stops at that panel, saying which and why,
# with exit status 1, instead of drawing a blank panel and claiming
# success.  With this build tree's module, on X servers of its own.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
. "$source_dir/tests/xserver/xserver.sh"
demo=$source_dir/scripts/demo.sh
mapfile -t packages < <(bash "$demo" --packages)
mapfile -t programs < <(bash "$demo" --programs)
require "${programs[@]}" dpkg-query
# Installed already: the demonstration would install what is missing.
for package in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' ||
    { rm -rf "$work"; missing_package "$package" "$package is not installed"; }
done

# The packages Debian always has, whose programs any script may run.
mapfile -t essential < <(dpkg-query -W -f='${Essential} ${Package}\n' | sed -n 's/^yes //p')
# from_listed_package PROGRAM: the package of its file is one the
# demonstration installs, or an essential one.
from_listed_package() {
  local file package
  file=$(readlink -f "$(command -v "$1")") || return 1
  package=$(dpkg-query -S "$file" 2>/dev/null | sed 's/:.*//; s/, .*//') || return 1
  [[ " ${packages[*]} ${essential[*]} " == *" $package "* ]] || { echo "$1 comes from $package"; return 1; }
}
for program in "${programs[@]}"; do
  case "$program" in cmake | ninja) continue ;; esac  # the build's, not run with a build tree given
  check "$program comes from a package the demonstration installs" from_listed_package "$program"
done

# A PATH with the programs of the essential packages and the
# demonstration's own list, less those named: the demonstration may run
# nothing else.
path_without() {  # DIR PROGRAM-TO-HIDE...
  local dir=$1 program file
  shift
  mkdir -p "$dir"
  for package in "${essential[@]}"; do
    dpkg-query -L "$package" 2>/dev/null | grep -E '^(/usr)?/s?bin/[^/]+$'
  done | while read -r file; do
    [ -x "$file" ] && [ ! -d "$file" ] && ln -sf "$file" "$dir/${file##*/}"
  done
  for program in "${programs[@]}"; do
    file=$(command -v "$program") && ln -sf "$file" "$dir/$program"
  done
  for program in "$@"; do rm -f "$dir/$program"; done
}
run_demo() {  # NAME PROGRAM-TO-HIDE...
  local name=$1
  shift
  path_without "$work/$name/bin" "$@"
  env PATH="$work/$name/bin" VOZID5_DEMO_BUILD="$build" bash "$demo" "$work/$name/demo.png" \
    > "$work/$name/out" 2> "$work/$name/err"
  echo "status $?" >> "$work/$name/out"
}

run_demo whole
sed 's/^/  /' "$work/whole/err"
check "with only its programs on PATH, every panel comes out" grep -qx 'status 0' "$work/whole/out"
check "and it says so" grep -q 'every panel checked' "$work/whole/out"
check "the picture has its seven panels" bash -c 'pngtopnm "$0" | pamfile | grep -qE "by ([5-9][0-9]{2}) "' "$work/whole/demo.png"

run_demo no-xterm xterm
check "xterm hidden: the demonstration stops at the first panel that runs it" \
  grep -q '^demo: panel 4 did not come out: the program.s window did not appear' "$work/no-xterm/err"
check "with exit status 1, and no picture" bash -c 'grep -qx "status 1" "$0/out" && [ ! -e "$0/demo.png" ]' "$work/no-xterm"
run_demo no-openbox openbox
check "the window manager hidden: the panel says it did not frame the window" \
  grep -q '^demo: panel 4 did not come out: openbox did not frame the window' "$work/no-openbox/err"
check "with exit status 1" grep -qx 'status 1' "$work/no-openbox/out"
# What a stopped demonstration had running is ended (its X server last).
server_ended() {  # RUN
  local display
  display=$(sed -n 's/.*through the X server on \(:[0-9]*\):$/\1/p' "$work/$1/out")
  [ -n "$display" ] && ! ps -eo args | grep -q "^Xvfb $display "
}
check "and what they started is ended, their X servers too" bash -c "$(declare -f server_ended); work='$work'; server_ended no-xterm && server_ended no-openbox"
finish
