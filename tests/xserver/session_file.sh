#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The whole-session file as a real session uses it: Debian's own Xsession
# (/etc/X11/Xsession, from x11-common) started with a session program, as
# a display manager starts it, reading a copy of the system's Xsession.d
# with the project's file in it (made from the build's template with the
# paths of an installation in the test's directory, the registrar named
# through the dynamic loader's $LIB); a home with its ~/.xsessionrc; one
# session bus (dbus-daemon) that outlives every login, as a user's does,
# and the user's runtime directory.  Each row is one login: the whole
# session turned off, on by the user, on by the administrator, turned off
# again by the user, with the module's file removed, with the registrar's
# file removed (the package gone, the session file left behind), and on
# with LD_PRELOAD naming the registrar already, twice, or after another
# library.  In each session: what LD_PRELOAD is, what a stock zh_TW.UTF-8
# client reads of a Big5 client's title, what a Big5 client writes and
# says, that a program without libX11 and a set-user-ID program are not
# touched, and what a service the bus starts after the login gets.
#   session_file.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
[ -f /etc/X11/Xsession ] && [ -d /etc/X11/Xsession.d ] ||
  { rm -rf "$work"; missing_package x11-common "Debian's Xsession is not installed (x11-common)"; }
[ -f /etc/X11/Xsession.d/95dbus_update-activation-env ] ||
  { rm -rf "$work"; missing_package dbus-x11 "Debian's D-Bus session files are not installed (dbus-x11)"; }
require setpriv dbus-daemon dbus-send
start_xvfb
trap '[ -n "${bus_pid-}" ] && kill "$bus_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null' EXIT

. "$here/session_install.sh"
install_session "$build"
# Another library to preload: the module, which runs nothing when mapped.
cp "$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2" "$inst/other-than-vozid5.so"
chmod a+r "$inst/other-than-vozid5.so"
sed "s|^SYSSESSIONDIR=.*|SYSSESSIONDIR=$work/Xsession.d|" /etc/X11/Xsession > "$work/Xsession"
check "Debian's Xsession reads the copied session directory" grep -q "^SYSSESSIONDIR=$work/Xsession.d$" "$work/Xsession"
check "the registrar is named through \$LIB" [ -n "$loader_lib" ]
start_session_bus
check "the session bus runs" test -S "$work/runtime/bus"

# The set-user-ID root copy of the probe, and a plain one, for nobody.
probe=$build/tests/vozid5-preload-probe
suid=
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$work/bin"
  cp "$probe" "$work/bin/suid-probe"
  cp "$probe" "$work/bin/plain-probe"
  chown root:root "$work/bin/suid-probe"
  chmod 4755 "$work/bin/suid-probe"
  chmod 755 "$work/bin" "$work/bin/plain-probe"
  suid=yes
else
  echo "SKIP: the set-user-ID rows need root (to make the program set-user-ID root)"
fi

# A Big5 client with the module (vozid5-run) keeps a window with a title.
title=$(big5 '視窗標題 Big5 乂 彝')
exec 6> >(LC_ALL=zh_TW.BIG5 VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2 \
          "$build/tools/vozid5-run" "$build/tests/vozid5-set-title" "$title" > "$work/window")
for _ in $(seq 50); do [ -s "$work/window" ] && break; sleep 0.1; done
window=$(cat "$work/window")
check "the Big5 client's title is CNS 11643" bash -c "xprop -id $window -f WM_NAME 8x WM_NAME | grep -q '0x1b, 0x24, 0x29, 0x47'"

# The session program: what the session gives its clients, written to $out.
cat > "$work/session-program" <<'PROGRAM'
#!/bin/sh
out=$VOZID5_TEST_OUT
# The build's glibc locales: LOCPATH does not survive the set-group-ID
# ssh-agent that Debian's Xsession starts the session with.
LOCPATH=$VOZID5_TEST_LOCPATH
export LOCPATH
printf '%s' "${LD_PRELOAD-}" > "$out/preload"
LC_ALL=zh_TW.UTF-8 xprop -id "$VOZID5_TEST_WINDOW" -f WM_NAME 8t WM_NAME > "$out/title" 2> "$out/title.err"
LC_ALL=zh_TW.BIG5 xprop -root -f VOZID5_SESSION 8t -set VOZID5_SESSION "$VOZID5_TEST_BIG5" 2> "$out/big5.err"
xprop -root -f VOZID5_SESSION 8x VOZID5_SESSION > "$out/big5.wire" 2>&1
printf 'b\na\n' | sort > "$out/sort" 2> "$out/sort.err"
"$VOZID5_TEST_PROBE" > "$out/maps" 2> "$out/maps.err"
if [ -n "$VOZID5_TEST_SUID" ]; then
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$VOZID5_TEST_BIN/suid-probe" > "$out/suid" 2> "$out/suid.err"
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$VOZID5_TEST_BIN/plain-probe" > "$out/plain" 2> "$out/plain.err"
fi
echo done > "$out/done"
PROGRAM
chmod 755 "$work/session-program"

# login NAME XSESSIONRC [ADMIN-FILE]: one session, its results in $work/NAME.
login() {
  local name=$1 rc=$2 admin=${3-}
  out=$work/$name
  mkdir -p "$out" "$work/home-$name"
  printf '%s\n' "$rc" > "$work/home-$name/.xsessionrc"
  rm -f "$work/etc/whole-session"
  [ -n "$admin" ] && printf '%s\n' "$admin" > "$work/etc/whole-session"
  xprop -root -remove VOZID5_SESSION
  env -u LD_PRELOAD -u VOZID5_MODULE -u VOZID5_WHOLE_SESSION HOME="$work/home-$name" USER=root LOGNAME=root \
    DBUS_SESSION_BUS_ADDRESS="$bus" XDG_RUNTIME_DIR="$work/runtime" \
    VOZID5_TEST_OUT="$out" VOZID5_TEST_LOCPATH="${LOCPATH-}" VOZID5_TEST_WINDOW="$window" VOZID5_TEST_BIG5="$(big5 '中文 Big5')" \
    VOZID5_TEST_PROBE="$probe" VOZID5_TEST_SUID="$suid" VOZID5_TEST_BIN="$work/bin" \
    sh "$work/Xsession" "$work/session-program" > "$out/xsession.out" 2>&1
  bus_service "$out"
  echo "login $name: LD_PRELOAD=[$(cat "$out/preload" 2>/dev/null)] title: $(cat "$out/title" 2>/dev/null | iconv -f UTF-8 -t UTF-8 -c)"
  echo "  a service the bus starts next: LD_PRELOAD=[$(cat "$out/bus.preload" 2>/dev/null)]"
  check "$name: the session ran its program" test -f "$out/done"
}
has_registrar() { grep -q "$registrar" "$1/maps"; }
preloaded() { [ "$(cat "$1/preload")" = "$2" ]; }
bus_preloads() { [ "$(cat "$1/bus.preload")" = "$2" ] && ! grep -q "cannot be preloaded" "$1/bus.log"; }
intact_title() { grep -qF "$(printf '%s' "$title" | iconv -f BIG5 -t UTF-8)" "$1/title"; }
title_lost() { ! intact_title "$1"; }
big5_wrote_cns() { grep -q '0x1b, 0x24, 0x29, 0x47' "$1/big5.wire"; }
untouched() {  # NAME: the program without libX11 and the set-user-ID one
  local out=$work/$1
  check "$1: a program without libX11 runs as before" bash -c '[ "$(cat "$0/sort")" = "$(printf "a\nb")" ] && [ ! -s "$0/sort.err" ]' "$out"
  check "$1: and the module is not mapped into it" bash -c '! grep -q "vozid5.so.2" "$0/maps"' "$out"
  if [ -n "$suid" ]; then
    check "$1: a set-user-ID program gets no registrar" bash -c '[ "$(cat "$0/suid")" = none ] && [ ! -s "$0/suid.err" ]' "$out"
  fi
}

user_on="VOZID5_WHOLE_SESSION=yes
export VOZID5_MODULE=$inst/vozid5.so.2"

login off "# nothing"
check "off: nothing is preloaded" test ! -s "$work/off/preload"
check "off: the UTF-8 client loses the Chinese of the Big5 client's title" title_lost "$work/off"
check "off: the bus's services get no LD_PRELOAD" bus_preloads "$work/off" "(unset)"
untouched off

login on "$user_on"
check "on: the registrar is preloaded, through \$LIB" preloaded "$work/on" "$entry"
check "on: the UTF-8 client reads the Big5 client's title whole" intact_title "$work/on"
check "on: a Big5 client of the session writes CNS 11643" big5_wrote_cns "$work/on"
check "on: and says nothing" test ! -s "$work/on/big5.err" -a ! -s "$work/on/title.err"
check "on: the program without libX11 has the registrar mapped" has_registrar "$work/on"
check "on: the bus's services get the registrar too" bus_preloads "$work/on" "$entry"
untouched on
if [ -n "$suid" ]; then
  check "on: the same program, not set-user-ID, has the registrar mapped (the control)" \
    grep -q "$registrar" "$work/on/plain"
fi

login admin "export VOZID5_MODULE=$inst/vozid5.so.2" "VOZID5_WHOLE_SESSION=yes"
check "on for every user by the administrator's file" preloaded "$work/admin" "$entry"
check "admin: the UTF-8 client reads the title whole" intact_title "$work/admin"

login admin-empty "VOZID5_WHOLE_SESSION=
export VOZID5_MODULE=$inst/vozid5.so.2" "VOZID5_WHOLE_SESSION=yes"
check "an empty VOZID5_WHOLE_SESSION leaves it to the administrator's file" preloaded "$work/admin-empty" "$entry"

login user-off "VOZID5_WHOLE_SESSION=no
export LD_PRELOAD='$entry'" "VOZID5_WHOLE_SESSION=yes"
check "turned off again by the user's ~/.xsessionrc, though it names the registrar" test ! -s "$work/user-off/preload"
check "user-off: and out of what the bus's services get" bus_preloads "$work/user-off" ""

# On, with LD_PRELOAD set before: the registrar once, first, in every
# client, whatever was there.
for case in "named:$entry" "twice:$entry:$registrar" "other:$inst/other-than-vozid5.so:$entry"; do
  name=${case%%:*} before=${case#*:}
  login "$name" "$user_on
export LD_PRELOAD='$before'"
  expected=$entry
  [ "$name" = other ] && expected=$entry:$inst/other-than-vozid5.so
  check "on with LD_PRELOAD=$before: the registrar once, first" preloaded "$work/$name" "$expected"
  check "$name: the session's programs have it mapped (Xsession's set-group-ID ssh-agent passed)" has_registrar "$work/$name"
  check "$name: the UTF-8 client reads the title whole" intact_title "$work/$name"
done
check "other: and the other library too" grep -q "$inst/other-than-vozid5.so" "$work/other/maps"

cp "$inst/vozid5.so.2" "$work/module-kept"
rm "$inst/vozid5.so.2"
login no-module "$user_on"
check "no module: the registrar is still preloaded" preloaded "$work/no-module" "$entry"
check "no module: the UTF-8 client reads as it does without it, quietly" \
  bash -c '[ ! -s "$0/title.err" ] && grep -q "Big5" "$0/title"' "$work/no-module"
check "no module: the Big5 client says so, in one line" \
  bash -c '[ "$(wc -l < "$0/big5.err")" -eq 1 ] && grep -q "^vozid5: cannot load the Big5 locale module: .*vozid5.so.2" "$0/big5.err"' \
  "$work/no-module"
check "no module: and writes as stock libX11 does" grep -q '0x1b, 0x25, 0x2f' "$work/no-module/big5.wire"
untouched no-module
cp "$work/module-kept" "$inst/vozid5.so.2"

login on-again "$user_on"
check "on again: the bus's services get the registrar" bus_preloads "$work/on-again" "$entry"
rm "$registrar"
login no-registrar "$user_on"
check "no registrar: nothing is preloaded" test ! -s "$work/no-registrar/preload"
check "no registrar: the session says nothing of it" \
  bash -c '! grep -q "cannot be preloaded\|^vozid5: \|ld\.so" "$0/xsession.out" "$1"' \
  "$work/no-registrar" "$work/home-no-registrar/.xsession-errors"
check "no registrar: the bus's services get no registrar, and no error" bus_preloads "$work/no-registrar" ""
untouched no-registrar

# Sourced under set -e, as a shell with errexit would, on and off.
for setting in yes no ""; do
  check "sourced under set -e with VOZID5_WHOLE_SESSION=$setting" \
    env VOZID5_WHOLE_SESSION="$setting" sh -e -c '. "$0"' "$work/Xsession.d/90vozid5_whole-session"
done
exec 6>&-
kill "$bus_pid"
finish
