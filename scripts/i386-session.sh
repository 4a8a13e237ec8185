#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# An i386 program in a whole session on this amd64 machine, as root: the
# packages built for both architectures (libvozid5 cross-built for i386,
# Multi-Arch: same), installed side by side, and Debian's own Xsession
# run with the whole session on, its session program an i386 X client and
# an amd64 one that set a Big5 title and say what they have mapped: first
# without libvozid5:i386 (the dynamic loader's "cannot be preloaded"),
# then with it.  It adds the i386 architecture for the run and, at the
# end, purges what it installed and removes the architecture again when
# it was not there before.  Written to build/i386/.
#   bash scripts/i386-session.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/apt.sh"
[ "$(id -u)" -eq 0 ] || { echo "i386-session.sh installs packages: run it as root" >&2; exit 1; }
[ "$(dpkg-architecture -qDEB_HOST_ARCH)" = amd64 ] || { echo "i386-session.sh is for an amd64 machine" >&2; exit 1; }
for package in libvozid5 vozid5; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^i'; then
    echo "$package is installed on this machine: this script installs and purges only its own" >&2
    exit 1
  fi
done
out=$top/build/i386
rm -rf "$out"
mkdir -p "$out/home" "$out/locale"
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
export DEBIAN_FRONTEND=noninteractive

had_i386=
dpkg --print-foreign-architectures | grep -qx i386 && had_i386=yes
installed=()
cleanup() {
  set +e
  echo "Purging what it installed"
  local ours=() package
  for package in libvozid5:i386 libvozid5:amd64 vozid5; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^[ic]' && ours+=("$package")
  done
  for package in ${installed[@]+"${installed[@]}"}; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^[ic]' && ours+=("$package")
  done
  [ ${#ours[@]} -eq 0 ] || apt_get purge -y -qq --allow-remove-essential "${ours[@]}" > "$out/purge.log" 2>&1 ||
    { tail -5 "$out/purge.log"; echo "FAIL: the purge; $out/purge.log says why"; }
  if [ -z "$had_i386" ]; then
    dpkg --remove-architecture i386 && apt_get update -qq
  fi
  echo "Foreign architectures now: $(dpkg --print-foreign-architectures | tr '\n' ' ')"
}
trap cleanup EXIT

echo "Adding i386, and the cross compiler and libX11 for it"
[ -n "$had_i386" ] || dpkg --add-architecture i386
apt_get update -qq
apt_get install -y -qq --no-install-recommends crossbuild-essential-i386 libx11-dev:i386 > "$out/install.log" 2>&1 ||
  { cat "$out/install.log"; exit 1; }
# (dpkg's progress may share a line with what it says.)
mapfile -t installed < <(tr '\r' '\n' < "$out/install.log" | grep -o 'Selecting previously unselected package [^ ]*' |
  sed 's/.* //; s/\.$//')

# The packages for amd64 (the package stage's last build, or a build of
# its own) and for i386, from the same sources.
amd64=$top/build/package-previous
if ! ls "$amd64"/libvozid5_"$version"_amd64.deb "$amd64"/vozid5_"$version"_amd64.deb > /dev/null 2>&1; then
  echo "No amd64 build of $version in $amd64: run bash scripts/package.sh first" >&2
  exit 1
fi
echo "Building libvozid5 for i386 (log: $out/build.log)"
src=$out/vozid5-$version
mkdir -p "$src"
(cd "$top" && git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -ai386 -Pnocheck -B -us -uc -j"$(nproc)") > "$out/build.log" 2>&1 ||
  { tail -30 "$out/build.log"; exit 1; }

# The session's programs: an X client for each architecture.
i686-linux-gnu-gcc -O2 -o "$out/probe-i386" "$top/tools/demo/arch-probe.c" -lX11
gcc -O2 -o "$out/probe-amd64" "$top/tools/demo/arch-probe.c" -lX11
localedef -i zh_TW -f BIG5 "$out/locale/zh_TW.BIG5" > /dev/null 2>&1 || test -f "$out/locale/zh_TW.BIG5/LC_CTYPE"
# ssh-agent, which Xsession starts the session through, is set-group-ID:
# the C library takes LOCPATH out of its children's environment, so the
# session program names the locale again.
cat > "$out/session-program" <<PROGRAM
#!/bin/sh
export LOCPATH=$out/locale LC_ALL=zh_TW.BIG5
echo "LD_PRELOAD=\$LD_PRELOAD"
echo "== an i386 X client"; "$out/probe-i386"
echo "== an amd64 X client"; "$out/probe-amd64"
PROGRAM
chmod +x "$out/session-program"
echo VOZID5_WHOLE_SESSION=yes > "$out/home/.xsessionrc"
. "$top/scripts/xvfb.sh"
session() {  # NAME
  rm -f "$out/home/.xsession-errors"
  xvfb_start "$out"
  env -i PATH=/usr/bin:/bin HOME="$out/home" USER=root DISPLAY="$DISPLAY" sh /etc/X11/Xsession "$out/session-program" \
    > "$out/$1.txt" 2>&1
  kill "$xvfb_pid"
  cat "$out/home/.xsession-errors" >> "$out/$1.txt" 2>/dev/null
  sed -n '/^LD_PRELOAD=/,$p' "$out/$1.txt" | sed 's/^/  /'
}

apt_get install -y -qq "$amd64/libvozid5_${version}_amd64.deb" "$amd64/vozid5_${version}_amd64.deb" > "$out/install-amd64.log" 2>&1 ||
  { cat "$out/install-amd64.log"; exit 1; }
echo "A whole session with libvozid5 for amd64 alone:"
session without
apt_get install -y -qq "$out/libvozid5_${version}_i386.deb" > "$out/install-i386.log" 2>&1 ||
  { cat "$out/install-i386.log"; exit 1; }
echo "With libvozid5:i386 beside it ($(dpkg-query -W -f='${binary:Package} ${Version}\n' 'libvozid5:*' | paste -sd, -)):"
session with
failed=0
grep -q "cannot be preloaded" "$out/without.txt" || { echo "FAIL: without libvozid5:i386, no loader message"; failed=1; }
! grep -q "cannot be preloaded" "$out/with.txt" || { echo "FAIL: with libvozid5:i386, the loader's message"; failed=1; }
grep -q "^mapped: /usr/lib/i386-linux-gnu/vozid5/vozid5-registrar.so" "$out/with.txt" ||
  { echo "FAIL: the i386 client did not map its registrar"; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS: an i386 program in a whole session maps its own registrar and module, without the loader's message"
exit "$failed"
