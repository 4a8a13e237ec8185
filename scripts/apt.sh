# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# apt-get as the project's scripts call it: waiting for the package
# system's locks, as Debian's own tools can, instead of failing at once
# when another apt or dpkg runs (unattended-upgrades on a freshly booted
# machine, another engineer's install).  apt-get takes its locks before
# it changes anything, so a call that could not get one is made again,
# every few seconds, with one line that says which lock and who holds it;
# that holds for dpkg's locks, the package lists' and the download
# cache's alike, which apt-get's own DPkg::Lock::Timeout does not (it
# waits for dpkg's alone, and silently under -qq).
# VOZID5_APT_LOCK_MINUTES is how long to wait, 15 minutes unless set.
#   apt_get ARGUMENT...
apt_get() {
  local minutes=${VOZID5_APT_LOCK_MINUTES:-15} errors status waited=
  case "$minutes" in '' | *[!0-9]*)
    echo "VOZID5_APT_LOCK_MINUTES must be a number of minutes: $minutes" >&2
    return 2 ;;
  esac
  local start deadline
  start=$(date +%s)
  deadline=$((start + minutes * 60))
  errors=$(mktemp)
  while :; do
    apt-get "$@" 2> "$errors" && status=0 || status=$?
    [ "$status" -ne 0 ] && grep -q '^E: Could not get lock ' "$errors" && [ "$(date +%s)" -lt "$deadline" ] || break
    if [ -z "$waited" ]; then
      echo "Waiting for another apt or dpkg to finish, for up to $minutes minutes (VOZID5_APT_LOCK_MINUTES):" \
        "$(sed -n 's/^E: Could not get lock //p' "$errors" | head -n 1)" >&2
      waited=yes
    fi
    sleep 3
  done
  [ -z "$waited" ] || [ "$status" -ne 0 ] || echo "The lock is free after $(( $(date +%s) - start )) s; apt-get went on" >&2
  cat "$errors" >&2
  rm -f "$errors"
  return "$status"
}
