#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The scripts' apt-get (scripts/apt.sh) against a lock that another
# process holds: it waits, says which lock and who holds it, and goes on
# once the lock is free; with no time to wait, apt's own error and status
# come at once, and so does a failure that is no lock.  The real apt-get, on
# package lists, a dpkg status and a download cache of the test's own (an
# update without sources), so that nothing of the system's is locked.
#   apt_lock_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
. "$(dirname "$0")/cli/rows.sh"
. "$source_dir/scripts/apt.sh"
mkdir -p "$work/lists/partial" "$work/sources" "$work/dpkg" "$work/cache/archives/partial"
: > "$work/sources.list"
: > "$work/dpkg/status"
# dpkg's locks lie beside its status file and the download cache's in the
# cache: both the test's own, so that neither another apt of the machine's
# nor this test ever waits for the other.
own_lists=(-q -o "Dir::State::Lists=$work/lists" -o "Dir::Etc::SourceList=$work/sources.list"
           -o "Dir::Etc::SourceParts=$work/sources" -o "Dir::State::status=$work/dpkg/status"
           -o "Dir::Cache=$work/cache")
# hold SECONDS FILE: an fcntl lock on FILE, as apt and dpkg take theirs,
# held by a process of its own; its process ID in $holder once it holds.
hold() {
  rm -f "$work/held"
  python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[2], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[3], "w").close()
time.sleep(float(sys.argv[1]))' "$1" "$2" "$work/held" &
  holder=$!
  for _ in $(seq 100); do [ -e "$work/held" ] && break; sleep 0.05; done
}

hold 4 "$work/lists/lock"
row "a lock held for a few seconds: apt-get waits, says so, and goes on" 0 any \
  "$(printf '%s\n' "~^Waiting for another apt or dpkg to finish, for up to 1 minutes \(VOZID5_APT_LOCK_MINUTES\): $work/lists/lock\. It is held by process $holder \(python3\)$" \
     '~^The lock is free after [0-9]+ s; apt-get went on$' '!^E: ')" \
  env VOZID5_APT_LOCK_MINUTES=1 bash -c '. "$0"; apt_get "$@"' "$source_dir/scripts/apt.sh" "${own_lists[@]}" update
wait "$holder"

hold 30 "$work/lists/lock"
row "no time to wait: apt's own error and its status, at once" 100 any \
  $'!Waiting\n~^E: Could not get lock .*It is held by process' \
  env VOZID5_APT_LOCK_MINUTES=0 bash -c '. "$0"; apt_get "$@"' "$source_dir/scripts/apt.sh" "${own_lists[@]}" update
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null

row "no lock held: no word of waiting" 0 any '!Waiting' apt_get "${own_lists[@]}" update
row "a failure that is no lock: at once, with apt's error" 100 any $'!Waiting\n~^E: ' \
  apt_get "${own_lists[@]}" install no-such-package-of-vozid5
row "a wait that is no number is refused" 2 empty '~^VOZID5_APT_LOCK_MINUTES must be a number of minutes: soon$' \
  env VOZID5_APT_LOCK_MINUTES=soon bash -c '. "$0"; apt_get update' "$source_dir/scripts/apt.sh"
finish
