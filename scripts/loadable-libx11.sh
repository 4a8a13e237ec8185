#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Builds the installed libX11 once more from Debian's own source package,
# with loadable locale modules, into DIR/prefix; a second run reuses it.
#   scripts/loadable-libx11.sh DIR
# The deb-src entries are derived from this machine's own deb entries, into
# a private apt configuration under DIR: nothing of the system's is changed.
# apt checks the source package's files against the archive's signed index,
# and dpkg-source checks them against the package's own checksums.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
version=$(dpkg-query -W -f='${Version}' libx11-6)
prefix=$dir/prefix
# The stamp holds the prefix the library was built for, which is compiled
# into it: a tree copied from elsewhere is built again.
stamp=$prefix/.built-$version
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$prefix" ]; then
  echo "libX11 $version with loadable locale modules: $prefix"
  exit 0
fi

apt=$dir/apt
rm -rf "$apt" "$dir/src" "$prefix"
mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$dir/download"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed -E 's/^Types:.*\<deb\>.*/Types: deb-src/' "$f" > "$apt/sources/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -nE 's/^deb([[:space:]])/deb-src\1/p' "$f" > "$apt/sources/$(basename "$f").list"
done
apt_options=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources"
             -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
             -o APT::Sandbox::User=root)
echo "Fetching Debian's source package of libX11 $version"
apt-get "${apt_options[@]}" update >"$dir/apt.log" 2>&1 || { cat "$dir/apt.log"; exit 1; }
(cd "$dir/download" && apt-get "${apt_options[@]}" source --download-only "libx11=$version") \
  >>"$dir/apt.log" 2>&1 || { cat "$dir/apt.log"; exit 1; }
dpkg-source -x "$dir"/download/libx11_*.dsc "$dir/src" >>"$dir/apt.log" 2>&1 ||
  { cat "$dir/apt.log"; exit 1; }
cd "$dir/src"
if [ -f debian/patches/series ]; then
  while read -r patch _; do
    case "$patch" in ''|'#'*) continue ;; esac
    patch -p1 -s < "debian/patches/$patch"
  done < debian/patches/series
fi

echo "Building libX11 $version with loadable locale modules"
start=$(date +%s)
# The library alone: without xmlto, fop or xsltproc no documentation is built.
./configure --prefix="$prefix" --enable-loadable-i18n --disable-static \
  --without-xmlto --without-fop --without-xsltproc \
  >"$dir/build.log" 2>&1 || { tail -30 "$dir/build.log"; exit 1; }
make -j "$(nproc)" >>"$dir/build.log" 2>&1 || { tail -30 "$dir/build.log"; exit 1; }
make install >>"$dir/build.log" 2>&1 || { tail -30 "$dir/build.log"; exit 1; }
echo "$prefix" > "$stamp"
echo "libX11 $version with loadable locale modules: $prefix (built in $(( $(date +%s) - start )) s)"
