# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Table rows for the command-line tests: each row runs a command and checks
# its exit status, standard output and standard error.
#   row NAME STATUS STDOUT STDERR COMMAND...
# An expectation is one of:
#   any        anything
#   empty      nothing at all
#   =TEXT      exactly TEXT, line feeds included (without the final one);
#              it stands alone
#   ~REGEX     some line matches the extended regular expression
#   !REGEX     no line matches it
#   #N         exactly N lines
# Several expectations for one stream are separated by a line feed.
# Standard input, for rows and checks, comes from $in when it is set, else
# from /dev/null.
export LC_ALL=C
# The rows preload what they are about, and nothing of the environment the
# suite runs in (a whole session's registrar, another's library).
unset LD_PRELOAD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=0
failed=0

expect_stream() {  # EXPECTATIONS FILE
  local e
  case "$1" in =*) [ "$(cat "$2")" = "${1#=}" ]; return ;; esac
  while IFS= read -r e; do
    case "$e" in
    any) ;;
    empty) [ ! -s "$2" ] || return 1 ;;
    \~*) grep -qE -- "${e#\~}" "$2" || return 1 ;;
    !*) ! grep -qE -- "${e#!}" "$2" || return 1 ;;
    \#*) [ "$(wc -l < "$2")" -eq "${e#\#}" ] || return 1 ;;
    *) echo "bad expectation: $e" >&2; return 1 ;;
    esac
  done <<<"$1"
}

row() {
  local name=$1 status=$2 stdout=$3 stderr=$4 got
  shift 4
  rows=$((rows + 1))
  "$@" < "${in:-/dev/null}" > "$work/stdout" 2> "$work/stderr"
  got=$?
  if [ "$got" -eq "$status" ] && expect_stream "$stdout" "$work/stdout" && expect_stream "$stderr" "$work/stderr"; then
    echo "PASS: $name"
  else
    echo "FAIL: $name (status $got, expected $status)"
    echo "  command: $*"
    head -c 2000 "$work/stdout" | sed 's/^/  stdout: /'
    head -c 2000 "$work/stderr" | sed 's/^/  stderr: /'
    failed=$((failed + 1))
  fi
}

# A check that is not about one command's streams.
check() {
  local name=$1
  shift
  rows=$((rows + 1))
  if "$@" < "${in:-/dev/null}" > "$work/check.out" 2>&1; then
    echo "PASS: $name"
  else
    echo "FAIL: $name"
    head -c 2000 "$work/check.out" | sed 's/^/  /'
    failed=$((failed + 1))
  fi
}

# Rows that cannot run for want of PACKAGE: skipped, or one failure where
# the project's scripts installed it (tests/skip.sh).
#   skip_rows PACKAGE WHY
skip_rows() {
  if [ "${VOZID5_SCRIPTS_INSTALLED:-}" = yes ] && [[ " ${VOZID5_UNAVAILABLE_PACKAGES:-} " != *" $1 "* ]]; then
    rows=$((rows + 1))
    failed=$((failed + 1))
    echo "FAIL: $2, though the project's scripts install $1 (scripts/packages.sh)"
  else
    echo "SKIP: $2"
  fi
}

finish() {
  echo "$((rows - failed)) passed, $failed failed"
  [ "$failed" -eq 0 ]
}
