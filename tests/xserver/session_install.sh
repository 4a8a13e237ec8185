# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Shared by the tests of the whole session's files, after xserver.sh: an
# installation of the registrar and the module in the test's directory,
# readable by anyone, the registrar in a library directory of the name the
# dynamic loader's $LIB expands to and named through $LIB; the session
# files made from the build's templates with its paths; a user's session
# bus that outlives the logins, and what a service it starts gets.
#   install_session BUILD_DIR
# sets inst, registrar, entry and loader_lib, and writes
# $work/Xsession.d/90vozid5_whole-session,
# $work/profile.d/vozid5_whole-session.sh (each beside a copy of the
# system's files of that directory) and the administrator's switch at
# $work/etc/whole-session, which it leaves out.
install_session() {
  local build=$1 file
  chmod 755 "$work"
  inst=$work/inst
  loader_lib=$(sed -n 's/^VOZID5_LOADER_LIB:INTERNAL=//p' "$build/CMakeCache.txt")
  mkdir -p "$inst/usr/$loader_lib/vozid5"
  registrar=$inst/usr/$loader_lib/vozid5/vozid5-registrar.so
  entry=$inst/usr/\$LIB/vozid5/vozid5-registrar.so
  [ -n "$loader_lib" ] || entry=$registrar
  cp "$build/tools/vozid5-registrar.so" "$registrar"
  cp "$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2" "$inst/"
  chmod -R a+rX "$inst"
  mkdir -p "$work/Xsession.d" "$work/profile.d" "$work/etc"
  cp /etc/X11/Xsession.d/* "$work/Xsession.d/"
  [ -d /etc/profile.d ] && cp -R /etc/profile.d/. "$work/profile.d/"
  for file in X11/Xsession.d/90vozid5_whole-session profile.d/vozid5_whole-session.sh; do
    sed -e "s|@VOZID5_REGISTRAR_PATH@|$registrar|g" -e "s|@VOZID5_PRELOAD_ENTRY@|$entry|g" \
        -e "s|@VOZID5_SESSION_CONFIG@|$work/etc/whole-session|g" \
        "$build/tools/${file##*/}.in" > "$work/${file#X11/}"
  done
  chmod -R a+rX "$work/Xsession.d" "$work/profile.d" "$work/etc"
}

# start_session_bus [USER]: the session bus, run as USER when given, in
# $work/runtime; sets bus (its address) and bus_pid.  A service it starts
# on demand writes down the LD_PRELOAD it was given; what the dynamic
# loader says when it cannot preload goes to the bus's log.
start_session_bus() {
  local as=()
  [ $# -gt 0 ] && as=(setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups)
  mkdir -p "$work/services" "$work/runtime"
  cat > "$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/runtime/bus</listen>
  <servicedir>$work/services</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
BUS
  printf '#!/bin/sh\nprintf "%%s" "${LD_PRELOAD-(unset)}" > "$1"\n' > "$work/service"
  chmod 755 "$work/service"
  chmod 644 "$work/bus.conf"
  [ $# -gt 0 ] && chown "$1" "$work/runtime" "$work/services"
  : > "$work/bus.log"
  chmod 666 "$work/bus.log"
  ${as[@]+"${as[@]}"} dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >> "$work/bus.log" 2>&1 &
  bus_pid=$!
  local _
  for _ in $(seq 100); do [ -S "$work/runtime/bus" ] && break; sleep 0.05; done
  bus=unix:path=$work/runtime/bus
}
# bus_service DIR [USER]: what a service the bus starts now gets, its
# LD_PRELOAD and what the dynamic loader said, into DIR (bus.preload,
# bus.log), asked for as USER when given.  Each time a service of a name
# of its own, which the bus finds when it is asked for: the service writes
# and goes, and the bus waits for it to take its name in vain.
services=0
bus_service() {
  local as=() _
  [ $# -gt 1 ] && as=(setpriv --reuid="$2" --regid="$(id -g "$2")" --clear-groups)
  services=$((services + 1))
  printf '[D-BUS Service]\nName=org.vozid5.Probe%s\nExec=%s %s\n' "$services" "$work/service" "$1/bus.preload" \
    > "$work/services/org.vozid5.Probe$services.service"
  : > "$work/bus.log"
  DBUS_SESSION_BUS_ADDRESS=$bus ${as[@]+"${as[@]}"} dbus-send --session --dest=org.vozid5.Probe$services \
    /org/vozid5/Probe org.vozid5.Probe.Ping > /dev/null 2>&1
  for _ in $(seq 200); do [ -f "$1/bus.preload" ] && break; sleep 0.05; done
  cp "$work/bus.log" "$1/bus.log"
}
