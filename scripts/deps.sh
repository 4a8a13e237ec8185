#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Makes sure the Debian packages named on the command line are installed:
# installs them when run as root (waiting for another apt or dpkg to
# finish, scripts/apt.sh), and otherwise prints the exact command and
# fails.  With --where-available, a package this machine's archives do
# not have (another architecture's, another release's) is named and left
# out instead of failing the install; the test suite's skips stay skips
# for it alone.
#   deps.sh [--where-available] PACKAGE...
set -eu
. "$(dirname "$0")/apt.sh"
where_available=
if [ "${1:-}" = --where-available ]; then
  where_available=yes
  shift
fi
missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [ "${status:0:2}" = "ii" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
fi
if [ -n "$where_available" ]; then
  available=() unavailable=()
  for package in "${missing[@]}"; do
    candidate=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then
      available+=("$package")
    else
      unavailable+=("$package")
    fi
  done
  [ ${#unavailable[@]} -eq 0 ] || echo "Not in this machine's archives, so left out (their tests skip): ${unavailable[*]}"
  missing=(${available[@]+"${available[@]}"})
  [ ${#missing[@]} -eq 0 ] && exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
