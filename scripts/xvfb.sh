# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# An X server of the caller's own (Xvfb), on the first free display of a
# range, so that runs on a shared machine neither collide with each other
# nor take the displays people's own servers use.  VOZID5_X_DISPLAYS
# names the range as FIRST-LAST (100-199 unless set).  Xvfb writes its
# display number on a descriptor once it accepts connections; a display
# another server holds makes it exit at once, and the next one is tried.
#   xvfb_start DIR [XVFB-ARGUMENT...]
# sets xvfb_pid and exports DISPLAY; its log is DIR/xvfb.log.  It fails,
# with the reason on standard error, when no display of the range could be
# had.
xvfb_start() {
  local dir=$1 range=${VOZID5_X_DISPLAYS:-100-199} first last n
  shift
  first=${range%-*} last=${range#*-}
  case "$first$last" in '' | *[!0-9]*)
    echo "VOZID5_X_DISPLAYS must be FIRST-LAST, two display numbers: $range" >&2
    return 1 ;;
  esac
  for n in $(seq "$first" "$last"); do
    [ -e "/tmp/.X$n-lock" ] && continue
    rm -f "$dir/display"
    Xvfb ":$n" -displayfd 3 -nolisten tcp -noreset "$@" 3> "$dir/display" > "$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local _
    for _ in $(seq 200); do
      [ -s "$dir/display" ] && break
      kill -0 "$xvfb_pid" 2> /dev/null || break
      sleep 0.05
    done
    if [ -s "$dir/display" ]; then
      export DISPLAY=:$n
      return 0
    fi
    if kill -0 "$xvfb_pid" 2> /dev/null; then
      kill "$xvfb_pid"
      echo "Xvfb did not start on :$n within 10 seconds:" >&2
      cat "$dir/xvfb.log" >&2
      return 1
    fi
    wait "$xvfb_pid" 2> /dev/null || true
  done
  echo "no free X display in $range (VOZID5_X_DISPLAYS)" >&2
  return 1
}
