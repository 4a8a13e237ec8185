#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the Debian packages (libvozid5, the module and the registrar,
# Multi-Arch: same; vozid5, the commands) from a copy of the checkout
# (dpkg-buildpackage -us -uc -b, its tests run by dh_auto_test) with the
# previous build installed, as a packager upgrading their own package
# builds it; runs lintian on them; and, as root, upgrades this machine to
# them with apt, checks them as a user would (vozid5-run vozid5-check,
# with a glibc Big5 locale made with localedef into a directory named by
# LOCPATH; vozid5-session for the user and, as the administrator, for
# every user; the messages in Traditional Chinese; the registrar in a
# libX11 of another build, as after an upgrade of libx11-6), purges them
# and checks that nothing they installed is left.  The previous build is
# the last run's (kept in build/package-previous/), or, on a machine
# without one, a first build of this run.  Every apt call waits for
# another apt's locks (scripts/apt.sh).  Everything is written to
# build/package/.
#   bash scripts/package.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
. "$top/scripts/apt.sh"
"$top/scripts/deps.sh" "${package_packages[@]}"

out=$top/build/package
previous=$top/build/package-previous
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(libvozid5 vozid5)
deb=$out/vozid5_${version}_${arch}.deb
lib_deb=$out/libvozid5_${version}_${arch}.deb
rm -rf "$out"
mkdir -p "$out"
seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }'; }
# installed PACKAGE: whether dpkg has it installed.
installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^i'; }
# apt-get, its output in a log; the waits for another apt's lock said here too.
apt_logged() {  # LOG ARGUMENT...
  local log=$1
  shift
  { DEBIAN_FRONTEND=noninteractive apt_get "$@" 2>&1 >&3 3>&- | tee -a "$log" | grep -E '^(Waiting for|The lock is free)' >&2
    return "${PIPESTATUS[0]}"; } 3>> "$log"
}
purge() { apt_logged "$out/purge.log" purge -y -qq "${packages[@]}"; }

# The sources as committed or about to be, without the build tree, into
# DIR/vozid5-VERSION; dpkg-buildpackage writes the packages into DIR.  The
# build's own files (obj-*, debian/tmp, ...) stay in that copy.
copy_sources() {  # DIR
  local src=$1/vozid5-$version
  mkdir -p "$src"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$src"
  else
    (cd "$top" && tar --exclude=./build -cf - .) | tar -xf - -C "$src"
  fi
}
build_packages() {  # DIR LOG
  copy_sources "$1"
  if ! (cd "$1/vozid5-$version" && dpkg-buildpackage -us -uc -b -j"$(nproc)") > "$2" 2>&1; then
    tail -60 "$2"
    echo "FAIL: dpkg-buildpackage"
    exit 1
  fi
}

# The previous build, installed: the package is built and its tests run
# on a machine that has it, as a packager's is.
installed_before=
as_root=
[ "$(id -u)" -eq 0 ] && as_root=yes
for package in "${packages[@]}"; do installed "$package" && installed_before=yes; done
dpkg --verify libx11-data > "$out/libx11-data-before.txt" 2>&1 || true
if [ -n "$as_root" ] && [ -z "$installed_before" ]; then
  trap 'for p in "${packages[@]}"; do installed "$p" && { purge || true; break; }; done' EXIT
  if ! ls "$previous"/*.deb > /dev/null 2>&1; then
    echo "Building the package once first, to build it again with that build installed (log: $out/first/build.log)"
    start=$(seconds)
    mkdir -p "$out/first"
    build_packages "$out/first" "$out/first/build.log"
    echo "Built it in $(elapsed "$start") s"
    previous=$out/first
  fi
  echo "Installing the previous build: $(cd "$previous" && echo *.deb)"
  apt_logged "$out/install-previous.log" install -y -qq "$previous"/*.deb ||
    { cat "$out/install-previous.log"; echo "FAIL: apt-get install of the previous build"; exit 1; }
  dpkg-query -W "${packages[@]}" 2>/dev/null | sed 's/^/  installed: /' || true
  # A previous build of the old layout, vozid5 alone, is installed too.
  installed vozid5 || { echo "FAIL: the previous build did not install"; exit 1; }
fi

start=$(seconds)
echo "Building the package${as_root:+ with the previous build installed} (log: $out/build.log)"
build_packages "$out" "$out/build.log"
src=$out/vozid5-$version
build_time=$(elapsed "$start")
# What the build left in the copy of the checkout: the checkout's
# .gitignore must keep all of it out of git.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && find . -mindepth 1 \( -path ./obj-\* -o -path ./debian/.debhelper -o -path ./debian/tmp -o -path ./debian/vozid5 -o -path ./debian/libvozid5 \) -prune -print -o -print) |
    sed 's|^\./||' | while read -r path; do [ -e "$top/$path" ] || git -C "$top" ls-files --error-unmatch "$path" >/dev/null 2>&1 || echo "$path"; done \
    > "$out/left-by-build.txt"
  while read -r path; do
    [ -d "$src/$path" ] && path=$path/  # as git sees a directory
    git -C "$top" check-ignore -q --no-index "$path" || echo "not ignored: $path"
  done < "$out/left-by-build.txt" > "$out/not-ignored.txt"
fi
tests_line=$(grep -E '^[0-9]+% tests passed' "$out/build.log" | tail -n 1 || true)
skipped=$(grep -cE '\*\*\*Skipped' "$out/build.log" || true)
echo "Built $(basename "$lib_deb") and $(basename "$deb") in $build_time s; dh_auto_test: ${tests_line:-no test summary}, $skipped skipped"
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

if [ -z "$as_root" ]; then
  echo "SKIP: installing, checking and purging the package needs root (CI runs as root); the packages are $lib_deb and $deb"
  exit 0
fi
if [ -n "$installed_before" ]; then
  echo "SKIP: vozid5 was installed on this machine before this run; the package test installs and purges only its own"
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

# The new build over the previous one, as an upgrade.
start=$(seconds)
apt_logged "$out/install.log" install -y -qq "$lib_deb" "$deb" ||
  { cat "$out/install.log"; echo "FAIL: apt-get install"; exit 1; }
install_time=$(elapsed "$start")
dpkg -L "${packages[@]}" | sort -u > "$out/installed-files.txt"
echo "Upgraded to it in $install_time s; dpkg -L ${packages[*]}:"
sed 's/^/  /' "$out/installed-files.txt"
check "both packages at the version built" \
  bash -c '[ "$(dpkg-query -W -f="\${Version} " "$@")" = "$0 $0 " ]' "$version" "${packages[@]}"
check "libvozid5 is Multi-Arch: same, for each architecture's programs" \
  bash -c '[ "$(dpkg-deb -f "$0" Multi-Arch)" = same ]' "$lib_deb"
check "and vozid5, the commands, Multi-Arch: foreign" bash -c '[ "$(dpkg-deb -f "$0" Multi-Arch)" = foreign ]' "$deb"
check "libvozid5 holds what X clients map, and no command" \
  bash -c 'dpkg -L libvozid5 > "$0"; grep -q "/vozid5/vozid5-registrar.so$" "$0" && grep -q "/vozid5.so.2$" "$0" &&
           ! grep -q "^/usr/bin/" "$0" && ! grep -q "^/etc/" "$0"' "$out/lib-files.txt"

check "the module is where Debian's libX11 would look" \
  test -f "/usr/lib/$multiarch/X11/locale/zh_TW.BIG5/libs/vozid5.so.2"
check "libX11's locale library directory is that one" \
  grep -qa "/usr/lib/$multiarch/X11/locale" "/usr/lib/$multiarch/libX11.so.6"
check "the registrar" test -f "/usr/lib/$multiarch/vozid5/vozid5-registrar.so"
for command in vozid5-run vozid5-session vozid5-check vozid5-conv; do
  check "$command, with --help" "/usr/bin/$command" --help
  check "and its manual page" test -f "/usr/share/man/man1/$command.1.gz"
done
check "vozid5-xlc-register is not in the package (Debian's libX11 loads no modules)" \
  bash -c '! grep -q vozid5-xlc-register "$0"' "$out/installed-files.txt"
check "the messages in Traditional Chinese" test -f /usr/share/locale/zh_TW/LC_MESSAGES/vozid5.mo
check "dpkg-buildpackage leaves nothing the checkout's .gitignore lets through" test ! -s "$out/not-ignored.txt"
# shellcheck disable=SC1091
check "the changelog names the distribution the package is built on" \
  bash -c '. /etc/os-release && [ "$(dpkg-parsechangelog -l "$0" -S Distribution)" = "$VERSION_CODENAME" ]' "$top/debian/changelog"
for package_file in "$lib_deb" "$deb"; do
  check "$(dpkg-deb -f "$package_file" Package): libx11-6 from the version built with on, not held back by its upgrades" \
    bash -c 'depends=$(dpkg-deb -f "$0" Depends); echo "$depends"; echo "$depends" | grep -qE "libx11-6 \(>= [^)]+\)" &&
             ! echo "$depends" | grep -q "libx11-6 (<<"' "$package_file"
done
check "the README" test -n "$(ls /usr/share/doc/vozid5/README.md*)"
check "the copyright" test -f /usr/share/doc/vozid5/copyright -a -f /usr/share/doc/libvozid5/copyright
check "the package's files are as shipped" dpkg --verify "${packages[@]}"
check "no file of libx11-data was changed" bash -c 'dpkg --verify libx11-data 2>&1 | cmp - "$0"' "$out/libx11-data-before.txt"

# As a user would: a Big5 locale of their own, named by LOCPATH, and a
# plain environment.
mkdir -p "$out/locale" "$out/home"
for locale in zh_TW.BIG5 zh_TW.UTF-8; do
  localedef -i zh_TW -f "${locale#zh_TW.}" "$out/locale/$locale" > /dev/null 2>&1 || test -f "$out/locale/$locale/LC_CTYPE"
done
user() { env -i PATH=/usr/bin:/bin HOME="$out/home" LOCPATH="$out/locale" "$@"; }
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
  grep -qF "fix: reinstall the package: sudo apt-get install --reinstall libvozid5" "$out/no-registrar.txt"
check "and vozid5-run says so" bash -c '[ "$0" -eq 125 ] && grep -qF "the registrar $1 is missing; reinstall the package: sudo apt-get install --reinstall libvozid5" "$2"' \
  "$status" "$registrar" "$out/run-no-registrar.txt"
check "the session names the registrar through \$LIB" \
  grep -qF "vozid5_preload='/usr/\$LIB/vozid5/vozid5-registrar.so'" /etc/X11/Xsession.d/90vozid5_whole-session
check "and the dynamic loader maps it through \$LIB" \
  bash -c 'LD_PRELOAD="/usr/\$LIB/vozid5/vozid5-registrar.so" grep -qF "$0" /proc/self/maps' "$registrar"
check "vozid5-run names it so too" bash -c '[ "$(vozid5-run sh -c "printf %s \"\$LD_PRELOAD\"")" = "/usr/\$LIB/vozid5/vozid5-registrar.so" ]'

# The whole session's switches: the user's, and the administrator's in
# the system's own /etc, given back as shipped.
cp /etc/vozid5/whole-session "$out/whole-session.shipped"
check "vozid5-session on, for a user" user vozid5-session on
check "which writes the user's ~/.xsessionrc" grep -qx VOZID5_WHOLE_SESSION=yes "$out/home/.xsessionrc"
# says PATTERN COMMAND...: a line of what COMMAND writes matches PATTERN.
says() { local pattern=$1; shift; "$@" > "$out/says.txt" 2>&1; grep -q -- "$pattern" "$out/says.txt"; }
check "vozid5-session status says on, by the user's switch" \
  says "^why: your .*\.xsessionrc sets VOZID5_WHOLE_SESSION=yes" user vozid5-session status
check "vozid5-session off" user vozid5-session off
check "vozid5-session on --system, as root" vozid5-session on --system
check "turns it on for every user" \
  says "^why: the administrator.s /etc/vozid5/whole-session turns it on" user vozid5-session status
check "vozid5-session off --system gives the file back as shipped" \
  bash -c 'vozid5-session off --system && cmp /etc/vozid5/whole-session "$0"' "$out/whole-session.shipped"
check "in Traditional Chinese" says "^整個工作階段：關閉$" user env LC_ALL=zh_TW.UTF-8 vozid5-session status

# An upgrade of libx11-6 brings a libX11 of another build: the registrar
# goes on when its records read as declared, and steps aside, saying so in
# one line once a login (a runtime directory of the test's own), when
# they do not (a stand-in that hands out such records).
cc -shared -fPIC -o "$out/records-shim.so" -I"$src/lib/locale/zh_TW.BIG5/libs" "$src/tests/records_shim.c" -ldl
mkdir -p "$out/login"
user env VOZID5_TEST_RECORDS=same LD_PRELOAD="$out/records-shim.so" vozid5-run vozid5-check > "$out/upgrade-same.txt" 2>&1 &&
  status=0 || status=$?
check "another libX11 whose records read as declared: all is well" [ "$status" -eq 0 ]
shifted() { user env XDG_RUNTIME_DIR="$out/login" VOZID5_TEST_RECORDS=shifted LD_PRELOAD="$out/records-shim.so" "$@"; }
shifted vozid5-run vozid5-check > "$out/upgrade-shifted.txt" 2> "$out/upgrade-shifted.err" || true
shifted vozid5-run vozid5-check > "$out/upgrade-shifted-again.txt" 2> "$out/upgrade-shifted-again.err" || true
echo "vozid5-run vozid5-check after a libX11 with other records:"
sed 's/^/  /' "$out/upgrade-shifted.txt" "$out/upgrade-shifted.err"
check "records laid out otherwise: the registrar steps aside in one line" \
  bash -c '[ "$(wc -l < "$0")" -eq 1 ] && grep -q "^vozid5: .*; the registrar steps aside" "$0"' "$out/upgrade-shifted.err"
check "once a login: the next client says nothing" test ! -s "$out/upgrade-shifted-again.err"
check "which vozid5-check reports" grep -q "^FAIL  libX11's records are as built for " "$out/upgrade-shifted.txt"
check "with the package that matches this libX11 as the fix" \
  grep -qE "^      fix: a vozid5 built for this libX11 \(libx11-6 [^)]+\) is needed: sudo apt-get install vozid5;" "$out/upgrade-shifted.txt"
check "and not the locale data, which is there" bash -c '! grep -q "locale data" "$0"' "$out/upgrade-shifted.txt"
check "and Big5 clients keep libX11's own locale, which serves them" \
  grep -qE "^FAIL  libX11 uses the module's converters +the Big5 locale is served by .*libX11" "$out/upgrade-shifted.txt"

big5=$(printf '\xa4\xa4\xa4\xe5 Big5\n')
check "vozid5-conv round trip" bash -c '[ "$(printf "%s\n" "$0" | "$@" vozid5-conv multiByte compoundText |
  "$@" vozid5-conv compoundText multiByte)" = "$0" ]' "$big5" env -i PATH=/usr/bin:/bin LOCPATH="$out/locale" vozid5-run

start=$(seconds)
purge || { cat "$out/purge.log"; echo "FAIL: apt-get purge"; exit 1; }
purge_time=$(elapsed "$start")
trap - EXIT
check "the packages are gone" bash -c '! dpkg-query -W -f="\${db:Status-Abbrev}\n" "$@" 2>/dev/null | grep -q "^[ic]"' _ "${packages[@]}"
# A path is left when it is there and no other package holds it (the
# directories of the system, /usr/bin, /etc/X11/Xsession.d ...).
left() {
  while read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    dpkg-query -S "$path" > /dev/null 2>&1 && continue
    echo "left: $path"
  done < "$out/installed-files.txt" | tee "$out/left.txt"
  [ ! -s "$out/left.txt" ]
}
check "nothing the package installed is left" left
check "nor any file of it that was not there before" bash -c '! find /usr/lib/*/vozid5 /usr/share/vozid5 /usr/share/doc/vozid5 /usr/lib/*/X11/locale/zh_TW.BIG5 2>/dev/null | grep -q .'
# This build is the next run's previous one.
rm -rf "$top/build/package-previous.new" && mkdir -p "$top/build/package-previous.new" &&
  cp "$lib_deb" "$deb" "$top/build/package-previous.new/" && rm -rf "$top/build/package-previous" &&
  mv "$top/build/package-previous.new" "$top/build/package-previous"
echo "Package stage: built in $build_time s with the previous build installed, upgraded to it in $install_time s, purged in $purge_time s"
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
