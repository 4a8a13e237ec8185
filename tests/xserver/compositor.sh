#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Big5 programs on Debian's default desktop, GNOME on Wayland, where they
# are X clients of XWayland: GNOME's compositor from Debian (mutter,
# headless, with a virtual monitor) and its XWayland, started as a whole
# session's login starts them (the environment the login shells' file
# gives, so that mutter, as gnome-shell there, has the registrar too).
#   - a Big5 xterm started with vozid5-run, and one of the whole session:
#     each window's _NET_WM_NAME, which mutter shows, whole;
#   - PRIMARY and CLIPBOARD between the Big5 xterm and a zh_TW.UTF-8 xterm
#     on stock libX11, on the same XWayland, each way (xterm's own
#     selection code, through OSC 52);
#   - the same selections between the Big5 xterm and a native Wayland
#     client (wl-clipboard) through mutter's bridge between X11 and
#     Wayland selections; mutter's headless seat gets a keyboard, which
#     wl-clipboard needs, from a remote desktop session of mutter's own
#     D-Bus API (virtual_keyboard.py).
# The test runs in a mount and network namespace of its own, with a /tmp
# of its own: XWayland takes the display number mutter chooses, whose
# lock file and sockets then meet no other X server's.
#   compositor.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
if [ -z "${VOZID5_COMPOSITOR_NAMESPACE-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net --propagation private true 2> /dev/null; then
    echo "SKIP: the compositor runs in a mount and network namespace of its own, which needs root"
    exit 77
  fi
  # The real /tmp stays reachable at HOLD inside, for a checkout or a
  # build tree in it, which are put back in place.
  hold=$(mktemp -d /var/tmp/vozid5-compositor.XXXXXX)
  script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  source_tree=$(cd "$(dirname "$0")/../.." && pwd)
  VOZID5_COMPOSITOR_NAMESPACE=$hold unshare --mount --net --propagation private bash -c '
    mount --rbind /tmp "$VOZID5_COMPOSITOR_NAMESPACE" && mount -t tmpfs -o mode=1777 tmpfs /tmp &&
      mkdir -m 1777 /tmp/.X11-unix || exit 1
    for tree in "$2" "$1"; do
      case $tree in /tmp/*)
        [ -d "$tree" ] || { mkdir -p "$tree" && mount --rbind "$VOZID5_COMPOSITOR_NAMESPACE${tree#/tmp}" "$tree"; } || exit 1 ;;
      esac
    done
    exec bash "$0" "$1"' "$script" "$build" "$source_tree"
  status=$?
  rmdir "$hold"
  exit "$status"
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
. "$here/real_clients.sh"
require mutter Xwayland wl-copy wl-paste xterm luit dbus-daemon base64
python=/usr/bin/python3
"$python" -c 'from gi.repository import Gio' 2> /dev/null || { rm -rf "$work"; missing_package python3-gi "python3-gi is not installed"; }
. "$here/session_install.sh"
install_session "$build"
export VOZID5_MODULE=$inst/vozid5.so.2
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# whole_session COMMAND...: COMMAND in the environment a login shell of
# the whole session, on, gives its programs.
whole_session=(env -u LD_PRELOAD VOZID5_WHOLE_SESSION=yes sh -c '. "$0"; exec "$@"' "$work/profile.d/vozid5_whole-session.sh")
outside=(env -u LD_PRELOAD)

# The session bus, and mutter on it.
dbus-daemon --session --nofork --nopidfile --print-address=3 3> "$work/bus" > "$work/bus.log" 2>&1 &
bus_pid=$!
wait_for_size "$work/bus" 1 100
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export WAYLAND_DISPLAY=vozid5-$$
started_at=$(date +%s%N)
"${whole_session[@]}" setsid mutter --wayland --headless --virtual-monitor 1024x768 --wayland-display="$WAYLAND_DISPLAY" \
  > "$work/mutter.log" 2>&1 &
mutter_pid=$!
trap 'stop_started; kill -TERM -- "-$mutter_pid" 2>/dev/null; kill "$bus_pid" 2>/dev/null' EXIT
wait_for_grep "$work/mutter.log" 'Using public X11 display' 200
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/mutter.log")
echo "mutter and XWayland ready after $((($(date +%s%N) - started_at) / 1000000)) ms, on $display"
[ -n "$display" ] || { echo "FAIL: mutter did not start XWayland"; cat "$work/mutter.log"; exit 1; }
export DISPLAY=$display
XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2> /dev/null | head -n 1)
export XAUTHORITY
check "mutter is the window manager of its XWayland" xprop -root _NET_SUPPORTING_WM_CHECK
check "and has the registrar, as in a whole session" grep -qF "$registrar" "/proc/$mutter_pid/maps"

# xterm_on NAME LOCALE TITLE RUNNER...: an xterm titled TITLE (UTF-8; the
# xterm writes it in its locale's encoding) running selection_child.sh,
# started through RUNNER; sets NAME_window and NAME_dir.
xterm_on() {
  local name=$1 locale=$2 title=$3 dir=$work/$1 encoding
  shift 3
  mkdir -p "$dir"
  encoding=UTF-8
  [ "$locale" = zh_TW.BIG5 ] && encoding=BIG5
  "$@" env LC_ALL="$locale" VOZID5_XTERM_DIR="$dir" xterm -geometry 60x4 -xrm '*allowWindowOps: true' \
    -T "$(printf '%s' "$title" | iconv -f UTF-8 -t "$encoding")" -e "$here/selection_child.sh" > "$work/$name.log" 2>&1 &
  started+=("$!")
  wait_for_file "$dir/window" 300 || { echo "FAIL: the xterm $name did not start"; cat "$work/$name.log"; }
  printf -v "${name}_window" '%s' "$(cat "$dir/window" 2> /dev/null)"
  printf -v "${name}_dir" '%s' "$dir"
}
title='臺灣‧中文 €5 碁 視窗'
xterm_on big5 zh_TW.BIG5 "$title" "${outside[@]}" "$build/tools/vozid5-run"
xterm_on session zh_TW.BIG5 "$title" "${whole_session[@]}"
xterm_on utf8 zh_TW.UTF-8 '' "${outside[@]}"
utf8_property() { xprop -id "$1" -notype "$2" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
# xprop shows the UTF-8 as it is in the C locale only when asked for 8u.
net_wm_name() { LC_ALL=C.UTF-8 xprop -id "$1" -f _NET_WM_NAME 8u -notype _NET_WM_NAME | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
for who in big5 session; do
  window_var=${who}_window
  got=$(net_wm_name "${!window_var}")
  echo "the $who xterm's _NET_WM_NAME: $got"
  check "the $who xterm's _NET_WM_NAME on XWayland holds its title whole" [ "$got" = "$title" ]
done
check "mutter manages the Big5 xterms' windows" bash -c 'xprop -root _NET_CLIENT_LIST | grep -q "$(printf "0x%x" "$0")"' \
  "$big5_window"

selection_name() { case $1 in p) echo PRIMARY ;; c) echo CLIPBOARD ;; esac; }
# own NAME WHICH TEXT: NAME's xterm takes selection WHICH (p or c) with
# TEXT.  ask NAME WHICH: NAME's xterm reads selection WHICH; sets read.
own() {
  rm -f "$work/$1/owned-$2"
  printf '%s' "$3" > "$work/$1/own-$2.tmp" && mv "$work/$1/own-$2.tmp" "$work/$1/own-$2"
  wait_for_file "$work/$1/owned-$2" 100
  sleep 0.2
}
ask() {
  : > "$work/$1/input"
  : > "$work/$1/ask-$2"
  wait_for_grep "$work/$1/input" $'\a' 100
  read=$(sed -n 's/.*\x1b]52;[a-z]*;\([A-Za-z0-9+/=]*\)\x07.*/\1/p' "$work/$1/input" | base64 -d 2> /dev/null)
}
selections=(
  # owner | asker | selection | text
  "big5|utf8|p|Big5 的 PRIMARY：臺灣‧中文 碁"
  "big5|utf8|c|Big5 的 CLIPBOARD：視窗 €5 乂"
  "utf8|big5|p|UTF-8 的 PRIMARY：臺灣 中文 碁"
  "utf8|big5|c|UTF-8 的 CLIPBOARD：剪貼 乂"
)
for row in "${selections[@]}"; do
  IFS='|' read -r owner asker which text <<<"$row"
  own "$owner" "$which" "$text"
  ask "$asker" "$which"
  echo "$owner's $(selection_name "$which") read by $asker: $read"
  check "$owner -> $asker, $(selection_name "$which"): whole" [ "$read" = "$text" ]
done

# The bridge: a native Wayland client and the Big5 xterm, each way.
exec 8> >("$python" "$here/virtual_keyboard.py" > "$work/keyboard.out" 2> "$work/keyboard.err")
wait_for_grep "$work/keyboard.out" ready 100
check "mutter's seat has a keyboard (a remote desktop session)" grep -q ready "$work/keyboard.out"
for which in c p; do
  flag=
  [ "$which" = p ] && flag=-p
  text="Big5 xterm 給 Wayland 的 $(selection_name "$which")：臺灣 碁"
  own big5 "$which" "$text"
  got=$(timeout 10 wl-paste $flag --no-newline 2> "$work/wl-paste.err")
  echo "wl-paste $flag read the Big5 xterm's $(selection_name "$which"): $got"
  check "the Big5 xterm -> wl-paste, $(selection_name "$which"): whole" [ "$got" = "$text" ]
  text="Wayland 給 Big5 xterm 的 $(selection_name "$which")：中文 乂"
  printf '%s' "$text" | timeout 10 wl-copy $flag 2> "$work/wl-copy.err"
  sleep 0.3
  ask big5 "$which"
  echo "the Big5 xterm read wl-copy $flag's $(selection_name "$which"): $read"
  check "wl-copy -> the Big5 xterm, $(selection_name "$which"): whole" [ "$read" = "$text" ]
done

exec 8>&-
for dir in big5 session utf8; do : > "$work/$dir/quit"; done
stop_started
kill -TERM -- "-$mutter_pid" 2> /dev/null
kill "$bus_pid" 2> /dev/null
trap - EXIT
finish
