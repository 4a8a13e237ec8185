#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the Debian package from a copy of the checkout (dpkg-buildpackage
# -us -uc -b, its tests run by dh_auto_test), runs lintian on it, and, as
# root, installs it on this machine with apt, checks it as a user would
# (vozid5-run vozid5-check, with a glibc Big5 locale made with localedef
# into a directory named by LOCPATH), purges it and checks that nothing it
# installed is left.  Everything is written to build/package/.
#   bash scripts/package.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
"$top/scripts/deps.sh" "${package_packages[@]}"

out=$top/build/package
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=$out/vozid5_${version}_${arch}.deb
rm -rf "$out"
mkdir -p "$out"
seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }'; }

# The sources as committed or about to be, without the build tree.  The
# build's own files (obj-*, debian/tmp, ...) stay in this copy.
start=$(seconds)
src=$out/vozid5-$version  # dpkg-buildpackage writes the packages beside it
mkdir "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  (cd "$top" && tar --exclude=./build -cf - .) | tar -xf - -C "$src"
fi
echo "Building the package (log: $out/build.log)"
if ! (cd "$src" && dpkg-buildpackage -us -uc -b -j"$(nproc)") > "$out/build.log" 2>&1; then
  tail -60 "$out/build.log"
  echo "FAIL: dpkg-buildpackage"
  exit 1
fi
build_time=$(elapsed "$start")
tests_line=$(grep -E '^[0-9]+% tests passed' "$out/build.log" | tail -n 1 || true)
skipped=$(grep -cE '\*\*\*Skipped' "$out/build.log" || true)
echo "Built $(basename "$deb") in $build_time s; dh_auto_test: ${tests_line:-no test summary}, $skipped skipped"
grep -E '\*\*\*Skipped' "$out/build.log" | sed 's/^/  /' || true

echo "lintian:"
start=$(seconds)
# (lintian's notice that it runs as root, as CI does, is left out.)
lintian --display-info --pedantic --fail-on error,warning "$out"/vozid5_"${version}"_"${arch}".changes \
  2>&1 | grep -v '^running with root privileges is not recommended!$' > "$out/lintian.txt" &&
  lintian_status=${PIPESTATUS[0]} || lintian_status=${PIPESTATUS[0]}
sed 's/^/  /' "$out/lintian.txt"
[ -s "$out/lintian.txt" ] || echo "  (no tags)"
echo "lintian took $(elapsed "$start") s"
if [ "$lintian_status" -ne 0 ]; then
  echo "FAIL: lintian reports errors or warnings"
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing, checking and purging the package needs root (CI runs as root); the package is $deb"
  exit 0
fi
if dpkg-query -W -f='${db:Status-Abbrev}' vozid5 2>/dev/null | grep -q '^i'; then
  echo "SKIP: vozid5 is already installed on this machine; the package test installs and purges only its own"
  exit 0
fi

failures=0
checks=0
check() {
  local name=$1
  shift
  checks=$((checks + 1))
  if "$@" > "$out/check.out" 2>&1; then
    echo "PASS: $name"
  else
    echo "FAIL: $name"; sed 's/^/  /' "$out/check.out"
    failures=$((failures + 1))
  fi
}
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vozid5 > "$out/purge.log" 2>&1; }
trap 'dpkg-query -W vozid5 >/dev/null 2>&1 && purge || true' EXIT

# What the package holds, and which of its paths the machine had before.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's|/$||; /^$/d' | sort > "$out/contents.txt"
while read -r path; do [ -e "$path" ] && echo "$path"; done < "$out/contents.txt" > "$out/there-before.txt" || true
dpkg --verify libx11-data > "$out/libx11-data-before.txt" 2>&1 || true

start=$(seconds)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$out/install.log" 2>&1 ||
  { cat "$out/install.log"; echo "FAIL: apt-get install"; exit 1; }
install_time=$(elapsed "$start")
dpkg -L vozid5 | sort > "$out/installed-files.txt"
echo "Installed in $install_time s; dpkg -L vozid5:"
sed 's/^/  /' "$out/installed-files.txt"

check "the module is where Debian's libX11 would look" \
  test -f "/usr/lib/$multiarch/X11/locale/zh_TW.BIG5/libs/vozid5.so.2"
check "libX11's locale library directory is that one" \
  grep -qa "/usr/lib/$multiarch/X11/locale" "/usr/lib/$multiarch/libX11.so.6"
check "the registrar" test -f "/usr/lib/$multiarch/vozid5/vozid5-registrar.so"
for command in vozid5-run vozid5-check vozid5-conv vozid5-xlc-register; do
  check "$command, with --help" "/usr/bin/$command" --help
  check "and its manual page" test -f "/usr/share/man/man1/$command.1.gz"
done
check "the README" test -n "$(ls /usr/share/doc/vozid5/README.md*)"
check "the copyright" test -f /usr/share/doc/vozid5/copyright
check "the package's files are as shipped" dpkg --verify vozid5
check "no file of libx11-data was changed" bash -c 'dpkg --verify libx11-data 2>&1 | cmp - "$0"' "$out/libx11-data-before.txt"

# As a user would: a Big5 locale of their own, named by LOCPATH, and a
# plain environment.
mkdir -p "$out/locale"
localedef -i zh_TW -f BIG5 "$out/locale/zh_TW.BIG5" > /dev/null 2>&1 || test -f "$out/locale/zh_TW.BIG5/LC_CTYPE"
user() { env -i PATH=/usr/bin:/bin HOME="$out" LOCPATH="$out/locale" "$@"; }
start=$(seconds)
user vozid5-run vozid5-check > "$out/check.txt" 2>&1 && status=0 || status=$?
check_time=$(elapsed "$start")
echo "vozid5-run vozid5-check (exit status $status, $check_time s):"
sed 's/^/  /' "$out/check.txt"
check "vozid5-run vozid5-check: all is well" [ "$status" -eq 0 ]
check "the installed registrar is what is mapped" \
  grep -qE "^ok +the registrar is mapped +/usr/lib/$multiarch/vozid5/vozid5-registrar.so$" "$out/check.txt"
check "and the installed module is what serves the locale" \
  grep -qE "^ok +libX11 uses the module's converters +/usr/lib/$multiarch/X11/locale/zh_TW.BIG5/libs/vozid5.so.2$" "$out/check.txt"
check "without vozid5-run the fix is to use it" \
  bash -c '! "$@" > "$0" 2>&1; grep -qF "fix: run X clients with the registrar: vozid5-run PROGRAM (here: vozid5-run vozid5-check)" "$0"' \
  "$out/no-run.txt" env -i PATH=/usr/bin:/bin LOCPATH="$out/locale" vozid5-check
registrar=/usr/lib/$multiarch/vozid5/vozid5-registrar.so
mv "$registrar" "$registrar.away"
user env LD_PRELOAD="$registrar" vozid5-check > "$out/no-registrar.txt" 2>&1 || true
user vozid5-run vozid5-check > "$out/run-no-registrar.txt" 2>&1 && status=0 || status=$?
mv "$registrar.away" "$registrar"
check "the registrar gone: the fix is to reinstall the package" \
  grep -qF "fix: reinstall the package: sudo apt-get install --reinstall vozid5" "$out/no-registrar.txt"
check "and vozid5-run says so" bash -c '[ "$0" -eq 125 ] && grep -qF "the registrar $1 is missing" "$2"' \
  "$status" "$registrar" "$out/run-no-registrar.txt"
big5=$(printf '\xa4\xa4\xa4\xe5 Big5\n')
check "vozid5-conv round trip" bash -c '[ "$(printf "%s\n" "$0" | "$@" vozid5-conv multiByte compoundText |
  "$@" vozid5-conv compoundText multiByte)" = "$0" ]' "$big5" env -i PATH=/usr/bin:/bin LOCPATH="$out/locale" vozid5-run

start=$(seconds)
purge || { cat "$out/purge.log"; echo "FAIL: apt-get purge"; exit 1; }
purge_time=$(elapsed "$start")
trap - EXIT
check "the package is gone" bash -c '! dpkg-query -W -f="\${db:Status-Abbrev}" vozid5 2>/dev/null | grep -q "^[ic]"'
left() {
  while read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    grep -qxF "$path" "$out/there-before.txt" && continue
    echo "left: $path"
  done < "$out/installed-files.txt" | tee "$out/left.txt"
  [ ! -s "$out/left.txt" ]
}
check "nothing the package installed is left" left
check "nor any file of it that was not there before" bash -c '! find /usr/lib/*/vozid5 /usr/share/vozid5 /usr/share/doc/vozid5 /usr/lib/*/X11/locale/zh_TW.BIG5 2>/dev/null | grep -q .'
echo "Package stage: built in $build_time s, installed in $install_time s, purged in $purge_time s"
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
