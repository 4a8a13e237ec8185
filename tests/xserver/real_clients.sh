# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Shared by the real-client tests, after xserver.sh: bounded waits, the
# intact-or-lost check of each mode, and the end of every process started.
started=()

stop_started() {
  local pid
  for pid in ${started[@]+"${started[@]}"}; do kill "$pid" 2>/dev/null; done
  started=()
}
# Every client started ends before the X server does, also on an early exit.
trap 'stop_started; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null' EXIT

# wait_for_file FILE TENTHS: until FILE is there, at most TENTHS tenths of a second.
wait_for_file() {
  local i
  for ((i = 0; i < $2; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
# wait_for_size FILE BYTES TENTHS
wait_for_size() {
  local i
  for ((i = 0; i < $3; i++)); do
    [ -e "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# wait_for_grep FILE PATTERN TENTHS
wait_for_grep() {
  local i
  for ((i = 0; i < $3; i++)); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# The bytes as hex, for the log.
hex_of() { printf '%s' "$1" | od -An -v -tx1 | tr -d '\n'; }

# expect_intact NAME EXPECTED ACTUAL: with the module, ACTUAL must be
# EXPECTED byte for byte (trailing newlines aside); in the stock control the
# same comparison must fail: the Chinese is lost or garbled.
expect_intact() {
  local name=$1 expected=$2 actual=$3
  expected=$(printf '%s' "$expected")
  actual=$(printf '%s' "$actual")
  echo "  $name: expected [$(hex_of "$expected")], got [$(hex_of "$actual")]"
  if [ "$mode" = stock ]; then
    check "control, stock libX11: not \"$name\"" [ "$actual" != "$expected" ]
  else
    check "$name" [ "$actual" = "$expected" ]
  fi
}

# What a Big5 client's environment needs for the module in each mode of the
# real-client tests: the registrar with the build's module, the loadable
# libX11 of PREFIX, or nothing (stock libX11).  Sets module_env.
#   set_module_env registrar|loadable|stock BUILD_DIR [LIBX11_PREFIX]
set_module_env() {
  case "$1" in
  registrar)
    module_env=(LD_PRELOAD=$2/tools/vozid5-registrar.so
                VOZID5_MODULE=$2/lib/locale/zh_TW.BIG5/libs/vozid5.so.2) ;;
  loadable) module_env=(LD_LIBRARY_PATH=$3/lib) ;;
  stock) module_env=() ;;
  *) return 1 ;;
  esac
}

# The start of each real-client test: its mode and build directory from its
# arguments, module_env for the mode, and an X server.
#   start_real_clients SCRIPT MODE BUILD_DIR [LIBX11_PREFIX]
start_real_clients() {
  mode=${2-} build=${3-}
  if ! set_module_env "$mode" "$build" "${4-}"; then
    echo "usage: $1 registrar|loadable|stock BUILD_DIR [LIBX11_PREFIX]" >&2
    exit 2
  fi
  start_xvfb
}
