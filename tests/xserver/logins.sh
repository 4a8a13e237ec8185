#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The whole session in each of Debian 12's logins, through the entry
# scripts of the display managers themselves: extracted from their
# packages (apt-get download, dpkg-deb -x; nothing is installed) and run
# as an unprivileged user, as each display manager runs its sessions,
# with the project's session files in /etc/X11/Xsession.d and
# /etc/profile.d (in a mount namespace of the test's own, beside the
# system's files of those directories):
#   lightdm         its session wrapper (Debian's /etc/X11/Xsession)
#   gdm3, Xorg      /etc/gdm3/Xsession
#   gdm3, Wayland   gnome-session, which starts itself again in a login
#                   shell (/etc/profile)
#   sddm, X11       /etc/sddm/Xsession
#   sddm, Wayland   /etc/sddm/wayland-session (the profile, then the session)
#   startx          xinit's startx from a console login (a login shell),
#                   with Debian's xinitrc and with the user's own ~/.xinitrc,
#                   on an X server of the test's own
# each with the whole session on (the user's switch, as vozid5-session on
# writes it), off (with LD_PRELOAD naming the registrar already, as an
# environment left by an earlier login would), and on with the registrar
# removed.  The session's program writes down its LD_PRELOAD, whether a
# child of it has the registrar mapped, and what vozid5-session status
# says there.  The Wayland logins also clean a session bus's activation
# environment of a registrar an earlier login put there.
#   logins.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
skip() { echo "SKIP: $1"; rm -rf "$work"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the logins run in a mount namespace of their own, as another user: they need root"
require setpriv unshare dpkg-deb apt-get xauth dbus-daemon dbus-send
[ -f /etc/X11/Xsession ] || { rm -rf "$work"; missing_package x11-common "Debian's Xsession is not installed (x11-common)"; }
unshare --mount --propagation private true 2> /dev/null || skip "no mount namespace can be had here"
user=nobody

# The display managers' packages, downloaded once into the build tree.
debs=$build/login-packages
mkdir -p "$debs"
for package in gdm3 sddm lightdm xinit gnome-session-bin; do
  ls "$debs/${package}"_*.deb > /dev/null 2>&1 && continue
  (cd "$debs" && apt-get download "$package" > /dev/null 2>&1) || skip "apt-get download $package failed"
done
for deb in "$debs"/*.deb; do
  name=${deb##*/}
  mkdir -p "$work/x/${name%%_*}"
  dpkg-deb -x "$deb" "$work/x/${name%%_*}"
done
x=$work/x
gnome_session=$x/gnome-session-bin/usr/bin/gnome-session
gdm_xsession=$x/gdm3/etc/gdm3/Xsession
sddm_xsession=$x/sddm/etc/sddm/Xsession
sddm_wayland=$x/sddm/etc/sddm/wayland-session
lightdm_wrapper=$(sed -n 's/^session-wrapper=//p' "$x/lightdm/usr/share/lightdm/lightdm.conf.d/01_debian.conf")
check "lightdm's Debian session wrapper is /etc/X11/Xsession" [ "$lightdm_wrapper" = /etc/X11/Xsession ]
check "gnome-session starts itself again in a login shell" grep -q "exec -l '\$SHELL'" "$gnome_session"
check "sddm's Wayland sessions read the profile" grep -q '\. /etc/profile' "$sddm_wayland"

start_xvfb
. "$here/session_install.sh"
install_session "$build"
trap '[ -n "${bus_pid-}" ] && kill "$bus_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null' EXIT
start_session_bus "$user"

# What the session's program does: its LD_PRELOAD, a child's mappings,
# vozid5-session status (that of this installation).
sed -e "s|^registrar=.*|registrar='$registrar'|" -e "s|^preload=.*|preload='$entry'|" \
  "$build/tools/vozid5-session" > "$work/vozid5-session"
cp "$build/tests/vozid5-preload-probe" "$work/preload-probe"
cat > "$work/session-program" <<'PROGRAM'
#!/bin/sh
out=$VOZID5_TEST_OUT
printf '%s' "${LD_PRELOAD-}" > "$out/preload"
"$VOZID5_TEST_DIR/preload-probe" > "$out/maps" 2> "$out/maps.err"
VOZID5_SYSCONFDIR=$VOZID5_TEST_DIR/sys "$VOZID5_TEST_DIR/vozid5-session" status > "$out/status" 2> "$out/status.err"
echo done > "$out/done"
PROGRAM
chmod 755 "$work/session-program" "$work/vozid5-session" "$work/preload-probe"
# vozid5-session's view of the system directory: the same files.
mkdir -p "$work/sys/X11" "$work/sys/vozid5"
ln -s "$work/Xsession.d" "$work/sys/X11/Xsession.d"
ln -s "$work/profile.d" "$work/sys/profile.d"
ln -s "$work/etc/whole-session" "$work/sys/vozid5/whole-session"
# gnome-session, its session binary the program.
sed "s|/usr/libexec/gnome-session-binary|$work/session-program|" "$gnome_session" > "$work/gnome-session"
# xinit's startx with the extracted xinit and its xinitrc.
sed -e "s|^sysclientrc=.*|sysclientrc=$x/xinit/etc/X11/xinit/xinitrc|" \
    -e "s|^\( *\)xinit |\1$x/xinit/usr/bin/xinit |" "$x/xinit/usr/bin/startx" > "$work/startx"
chmod 755 "$work/gnome-session" "$work/startx"
chmod -R a+rX "$x"
check "startx runs the extracted xinit" grep -q "$x/xinit/usr/bin/xinit " "$work/startx"

# A display for startx's own X server: the highest of the range that no
# server holds.
range=${VOZID5_X_DISPLAYS:-100-199}
free_display() {
  local n
  for n in $(seq "${range#*-}" -1 "${range%-*}"); do
    [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
  done
}

# login NAME STATE ENV... -- COMMAND...: one login of the user, as its
# display manager starts it, with the system's session directories in
# place; its results in $work/NAME-STATE.
login() {
  local name=$1 state=$2 out vars=()
  shift 2
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  out=$work/$name-$state
  mkdir -p "$out"
  chown "$user" "$out"
  rm -rf "$work/home"
  mkdir -p "$work/home"
  case $state in
  on | removed) printf '%s\n' 'VOZID5_WHOLE_SESSION=yes' > "$work/home/.xsessionrc" ;;
  off) vars+=("LD_PRELOAD=$entry") ;;
  esac
  case $name in
  startx*) install -m 755 "$work/session-program" "$work/home/.xsession" ;;
  esac
  [ "$name" = startx-xinitrc ] && install -m 755 "$work/session-program" "$work/home/.xinitrc"
  chown -R "$user" "$work/home"
  [ "$state" = removed ] && mv "$registrar" "$work/registrar-away"
  unshare --mount --propagation private sh -c '
    mount --bind "$0/profile.d" /etc/profile.d && mount --bind "$0/Xsession.d" /etc/X11/Xsession.d &&
    exec "$@"' "$work" \
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
    XDG_RUNTIME_DIR="$work/runtime" DBUS_SESSION_BUS_ADDRESS="$bus" XDG_SESSION_CLASS=user \
    VOZID5_TEST_OUT="$out" VOZID5_TEST_DIR="$work" "${vars[@]}" "$@" > "$out/login.out" 2>&1 < /dev/null
  [ "$state" = removed ] && mv "$work/registrar-away" "$registrar"
  echo "login $name, $state: LD_PRELOAD=[$(cat "$out/preload" 2>/dev/null)]; a child has $(tr '\n' ' ' < "$out/maps" 2>/dev/null)"
  sed -n 's/^\(login\|this login\|next\): /  status: &/p' "$out/status" 2>/dev/null
  check "$name, $state: the session's program ran" test -f "$out/done"
  [ -f "$out/done" ] || sed 's/^/  its login said: /' "$out/login.out" | head -20
}
mapped() { grep -qF "$registrar" "$1/maps"; }
first_and_once() {  # OUT: the registrar named first, once
  local preload
  preload=$(cat "$1/preload")
  case $preload in "$entry" | "$entry:"*) ;; *) return 1 ;; esac
  [ "$(tr ':' '\n' <<<"$preload" | grep -c vozid5-registrar)" -eq 1 ]
}
quiet() { ! grep -q "cannot be preloaded\|ld\.so" "$1/login.out" "$1/maps.err"; }

logins=(
  # name | kind, as status names it | environment | command
  "lightdm|X11 \\(XDG_SESSION_TYPE=x11|XDG_SESSION_TYPE=x11 XDG_SESSION_DESKTOP=xfce DISPLAY=$DISPLAY|$lightdm_wrapper $work/session-program"
  "gdm3-xorg|X11 \\(XDG_SESSION_TYPE=x11|XDG_SESSION_TYPE=x11 GDMSESSION=gnome-xorg XDG_CURRENT_DESKTOP=GNOME DISPLAY=$DISPLAY|$gdm_xsession $work/session-program"
  "gdm3-wayland|Wayland|XDG_SESSION_TYPE=wayland GDMSESSION=gnome XDG_CURRENT_DESKTOP=GNOME|$work/gnome-session"
  "sddm-x11|X11 \\(XDG_SESSION_TYPE=x11|XDG_SESSION_TYPE=x11 XDG_SESSION_DESKTOP=KDE DISPLAY=$DISPLAY|$sddm_xsession $work/session-program"
  "sddm-wayland|Wayland|XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE|$sddm_wayland $work/session-program"
  "startx|X11 started with startx from a console login: |XDG_SESSION_TYPE=tty|$work/console-startx"
  "startx-xinitrc|X11 started with startx from a console login, with your own|XDG_SESSION_TYPE=tty|$work/console-startx"
)
# A console login's shell (a login shell) that starts X with startx, on a
# display of the test's range.
cat > "$work/console-startx" <<'CONSOLE'
#!/bin/sh
exec bash -l -c "\"\$VOZID5_TEST_DIR/startx\" -- /usr/bin/Xvfb :$VOZID5_TEST_X -nolisten tcp -noreset"
CONSOLE
chmod 755 "$work/console-startx"
for entry_row in "${logins[@]}"; do
  IFS='|' read -r name kind environment command <<<"$entry_row"
  for state in on off removed; do
    [ "${name%%-*}" = startx ] && environment="XDG_SESSION_TYPE=tty VOZID5_TEST_X=$(free_display)"
    if [ "$state" = off ] && [ "${name#*-}" = wayland ]; then
      # An earlier login put the registrar into the bus's activation
      # environment, and noted it.
      DBUS_SESSION_BUS_ADDRESS=$bus setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
        dbus-update-activation-environment "LD_PRELOAD=$entry" 2> /dev/null
      : > "$work/runtime/vozid5-whole-session-bus"
    fi
    # shellcheck disable=SC2086
    login "$name" "$state" $environment -- $command
    out=$work/$name-$state
    case $state in
    on)
      check "$name, on: a child of the session has the registrar mapped" mapped "$out"
      check "$name, on: LD_PRELOAD names it once, first, through \$LIB" first_and_once "$out"
      check "$name, on: status says nothing is to be done" grep -q '^next: nothing to do' "$out/status"
      ;;
    off)
      check "$name, off: no child has the registrar mapped" bash -c '! grep -qF "$0" "$1/maps"' "$registrar" "$out"
      check "$name, off: LD_PRELOAD does not name it" bash -c '! grep -q vozid5-registrar "$0/preload"' "$out"
      check "$name, off: status says nothing is to be done" grep -q '^next: nothing to do' "$out/status"
      if [ "${name#*-}" = wayland ]; then
        bus_service "$out" "$user"
        check "$name, off: the bus's services no longer get the registrar" \
          bash -c '[ "$(cat "$0/bus.preload")" = "" ] && ! grep -q "cannot be preloaded" "$0/bus.log"' "$out"
      fi
      ;;
    removed)
      check "$name, on with the registrar removed: nothing preloads it" bash -c '! grep -q vozid5-registrar "$0/preload"' "$out"
      check "$name, on with the registrar removed: no error from the dynamic loader" quiet "$out"
      ;;
    esac
    check "$name, $state: status names the kind of login" grep -qE "^login: $kind" "$out/status"
  done
done
kill "$bus_pid"
finish
