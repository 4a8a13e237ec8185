# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Sourced by the scripts that need an X server of their own.
#   start_xvfb DIR   starts Xvfb (without resets, which would drop the root
#                    window's properties between clients), waits for its
#                    display, exports DISPLAY and leaves its process id in
#                    xvfb_pid; DIR holds its display number and log.
start_xvfb() {
  exec 4> "$1/display"
  Xvfb -displayfd 4 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  DISPLAY=:$(cat "$1/display")
  export DISPLAY
}
