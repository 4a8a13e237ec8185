#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-session as a table, in a home and a system directory of the
# test's own: on, off and status for oneself and, as root, for every user;
# what it says of this login, of each kind; values it does not
# understand; and that its reading of the switches is the session files',
# for every combination of the two.
#   session_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/cli/rows.sh"
command=$build/tools/vozid5-session
registrar=$build/tools/vozid5-registrar.so
chmod 755 "$work"
home=$work/home sys=$work/sys
rc=$home/.xsessionrc admin=$sys/vozid5/whole-session
fresh() {
  rm -rf "$home" "$sys"
  mkdir -p "$home" "$sys/vozid5" "$sys/X11/Xsession.d" "$sys/profile.d"
  cp "$source/tools/session/whole-session" "$admin"
  : > "$sys/X11/Xsession.d/90vozid5_whole-session"
  : > "$sys/profile.d/vozid5_whole-session.sh"
}
session() { env -u LD_PRELOAD HOME="$home" VOZID5_SYSCONFDIR="$sys" "$command" "$@"; }
lines() { local IFS=$'\n'; echo "$*"; }

echo "== the command line"
fresh
row "--help, ending with where to report bugs" 0 $'~^Usage: vozid5-session on\\|off\\|status \\[--system\\]$\n~^Report bugs to: <.*@.*>$' \
  empty session --help
row "--help on a full disk fails" 1 empty '=vozid5-session: cannot write to standard output' bash -c '"$0" --help > /dev/full' "$command"
row "--version names the copyright and the licence" 0 $'~^vozid5-session \\(vozid5\\) [0-9]+\\.[0-9]+$\n~^Copyright \\(C\\) \n~^License MIT' \
  empty session --version
row "a command is needed" 2 empty '~^vozid5-session: on, off or status is needed$' session
row "one command only" 2 empty '~^vozid5-session: one of on, off and status only$' session on off
row "an unknown command" 2 empty '~^vozid5-session: unknown command start \(on, off or status\)$' session start
row "an unknown option" 2 empty '~^vozid5-session: unknown option --user$' session on --user

echo "== for oneself"
fresh
row "off at first: neither switch turns it on" 0 \
  "$(lines '~^whole session: off$' "~^why: neither your $rc nor the administrator's $admin turns it on$" \
           '~^next: nothing to do; this login has what is in force$')" empty session status
row "on writes the switch into ~/.xsessionrc" 0 "=turned on for you, in $rc; it takes effect at your next login" empty session on
check "which holds the line" [ "$(cat "$rc")" = VOZID5_WHOLE_SESSION=yes ]
row "status: on, by the user's switch; a new login is needed" 0 \
  "$(lines '~^whole session: on$' "~^why: your $rc sets VOZID5_WHOLE_SESSION=yes, which wins over the administrator's file$" \
           '~^this login: the registrar is not in the programs of this shell$' '~^next: log in again to have it')" \
  empty session status
row "on again changes nothing" 0 "=already on for you, in $rc" empty session on
row "off takes the switch out" 0 "=turned off for you, in $rc; it takes effect at your next login" empty session off
check "and the file it made" test ! -e "$rc"
printf '%s\n' 'xset b off' 'export VOZID5_WHOLE_SESSION="yes"  # by hand' 'xrdb -merge ~/.Xresources' > "$rc"
row "a switch written by hand, quoted and exported, is read" 0 '~^whole session: on$' empty session status
row "off then keeps the other lines" 0 any empty session off
check "as they were" [ "$(cat "$rc")" = "$(printf '%s\n' 'xset b off' 'xrdb -merge ~/.Xresources')" ]
mv "$rc" "$home/dotfiles-xsessionrc"
ln -s dotfiles-xsessionrc "$rc"
row "on through a link" 0 any empty session on
check "writes the file linked to, and the link stays" bash -c '[ -L "$0" ] && grep -qx VOZID5_WHOLE_SESSION=yes "$1"' \
  "$rc" "$home/dotfiles-xsessionrc"

echo "== for every user"
fresh
row "on --system writes the administrator's file" 0 \
  "$(lines "=turned on for every user, in $admin; it takes effect at each user's next login" \
           "users whose ~/.xsessionrc says VOZID5_WHOLE_SESSION=no keep it off")" empty session on --system
check "which turns it on" grep -qx VOZID5_WHOLE_SESSION=yes "$admin"
row "status: on, by the administrator's file" 0 \
  "$(lines '~^whole session: on$' "~^why: the administrator's $admin turns it on for every user, and your $rc does not set it$" \
           "~^for every user: on, in $admin$")" empty session status
row "off for oneself then writes a switch that turns it off" 0 \
  "~^turned off for you, in $rc \\(VOZID5_WHOLE_SESSION=no, since the administrator turns it on for every user\\)" empty session off
row "and the user's switch wins" 0 "$(lines '~^whole session: off$' "~^why: your $rc sets VOZID5_WHOLE_SESSION=no")" empty session status
row "off --system" 0 any empty session off --system
check "puts the administrator's file back as shipped" cmp "$admin" "$source/tools/session/whole-session"
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  fresh
  chown -R nobody "$home"
  as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env -u LD_PRELOAD HOME="$home" VOZID5_SYSCONFDIR="$sys" "$command" "$@"; }
  row "as a user, --system is refused" 1 empty \
    '=vozid5-session: --system is for the administrator: run it as root (sudo vozid5-session on --system)' as_user on --system
  check "and the administrator's file is as shipped" cmp "$admin" "$source/tools/session/whole-session"
  row "as a user, on writes the user's own switch" 0 any empty as_user on
  check "owned by the user" [ "$(stat -c %U "$rc")" = nobody ]
else
  echo "SKIP: the rows as another user need root and setpriv"
fi

echo "== this login"
fresh
row "off, with the registrar in this shell's programs: log in again" 0 \
  "$(lines '~^this login: the registrar is mapped into the programs of this shell$' '~^next: log in again to be without it$')" \
  empty env HOME="$home" VOZID5_SYSCONFDIR="$sys" "$build/tools/vozid5-run" "$command" status
session on > /dev/null
row "on, with the registrar: nothing to do" 0 '~^next: nothing to do; this login has what is in force$' \
  empty env HOME="$home" VOZID5_SYSCONFDIR="$sys" "$build/tools/vozid5-run" "$command" status
# A registrar that the dynamic loader cannot map: no shared object at all.
: > "$work/not-a-library.so"
sed "s|^registrar=.*|registrar='$work/not-a-library.so'|" "$command" > "$work/session-unmappable"
sed "s|^registrar=.*|registrar='$work/gone/vozid5-registrar.so'|" "$command" > "$work/session-without-registrar"
chmod +x "$work/session-unmappable" "$work/session-without-registrar"
row "LD_PRELOAD names the registrar but it is not mapped" 0 \
  '~^this login: LD_PRELOAD names the registrar, but the dynamic loader did not map it$' any \
  env HOME="$home" VOZID5_SYSCONFDIR="$sys" LD_PRELOAD="$work/not-a-library.so" "$work/session-unmappable" status
row "the registrar gone: said, and nothing is in force" 0 \
  "$(lines "~^but the registrar $work/gone/vozid5-registrar.so is missing" '~^next: nothing to do')" empty \
  env HOME="$home" VOZID5_SYSCONFDIR="$sys" "$work/session-without-registrar" status
rm "$sys/X11/Xsession.d/90vozid5_whole-session"
row "the session file gone: said" 0 "~^but the session file $sys/X11/Xsession.d/90vozid5_whole-session is missing" empty \
  session status

echo "== this login, of each kind"
# What status says of the kind of login it runs in, and whether a new
# login of that kind would have what is in force: it is on for the user.
# kind NAME [VARIABLE=VALUE...]: status in a login of that environment.
kind() { env -u LD_PRELOAD -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u XDG_CURRENT_DESKTOP \
  HOME="$home" VOZID5_SYSCONFDIR="$sys" SHELL=/bin/bash "$@" "$command" status; }
xsession=$sys/X11/Xsession.d/90vozid5_whole-session profile=$sys/profile.d/vozid5_whole-session.sh
login_rows=(
  # name | environment | what it says of this login | next
  "GNOME on Wayland|XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME|login: Wayland \(XDG_SESSION_TYPE=wayland, desktop GNOME\): it reads the switch through the profile of its login shell, $profile$|next: log in again to have it \($profile preloads it at login\)$"
  "Wayland with a login shell that does not read /etc/profile|XDG_SESSION_TYPE=wayland SHELL=/usr/bin/zsh|login: Wayland|next: a new login would not have it: your login shell, /usr/bin/zsh, does not read /etc/profile; source $profile in its own login file"
  "Wayland, the login shells' file gone|XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0|login: Wayland|next: a new login would not have it: $profile is missing; install vozid5 again$"
  "X11|XDG_SESSION_TYPE=x11 DISPLAY=:0 XDG_CURRENT_DESKTOP=XFCE|login: X11 \(XDG_SESSION_TYPE=x11, desktop XFCE\): it reads the switch through Debian's Xsession, $xsession$|next: log in again to have it \($xsession preloads it at login\)$"
  "X11 by its display alone|DISPLAY=:0|login: X11 \(XDG_SESSION_TYPE=\?, desktop \?\)|next: log in again to have it \($xsession"
  "startx from a console login|XDG_SESSION_TYPE=tty DISPLAY=:0|login: X11 started with startx from a console login: it reads the switch through the profile of the console login's shell, $profile, and Debian's Xsession, $xsession$|next: log in again to have it"
  "startx with the user's own ~/.xinitrc|XDG_SESSION_TYPE=tty DISPLAY=:0|login: X11 started with startx from a console login, with your own $home/.xinitrc, which does not read Debian's Xsession: it has the switch through the profile of the console login's shell, $profile$|next: log in again to have it \($profile"
  "a console login|XDG_SESSION_TYPE=tty|login: a console or remote login \(XDG_SESSION_TYPE=tty\): it reads the switch through the profile of its login shell, $profile$|next: log in again to have it \($profile"
  "a login of a kind not known|XDG_SESSION_TYPE=unspecified|login: of a kind not known \(XDG_SESSION_TYPE=unspecified\)|next: log in again to have it"
)
for login_row in "${login_rows[@]}"; do
  IFS='|' read -r name environment says next <<<"$login_row"
  fresh
  session on > /dev/null
  case $name in
  *"file gone"*) rm "$profile" ;;
  *xinitrc*) : > "$home/.xinitrc" ;;
  esac
  # shellcheck disable=SC2086
  row "$name" 0 "$(lines "~^$says" "~^$next")" empty kind $environment
done

echo "== values it does not understand"
fresh
printf '%s\n' 'VOZID5_WHOLE_SESSION=maybe' > "$rc"
row "status: off, with a warning that names the file and the value" 0 '~^whole session: off$' \
  "=vozid5-session: warning: $rc sets VOZID5_WHOLE_SESSION=maybe, which is neither yes nor no: the whole session is off while it does" \
  session status
row "off takes such a switch out" 0 "=turned off for you, in $rc; it takes effect at your next login" '~warning: ' session off
check "and the file it was alone in" test ! -e "$rc"
printf '%s\n' 'VOZID5_WHOLE_SESSION=maybe' > "$rc"
row "on writes yes in its place" 0 "=turned on for you, in $rc; it takes effect at your next login" '~warning: ' session on
check "which is then the only switch" [ "$(cat "$rc")" = VOZID5_WHOLE_SESSION=yes ]
printf '%s\n' 'VOZID5_WHOLE_SESSION=maybe' > "$admin"
row "the administrator's value too" 0 any "~warning: $admin sets VOZID5_WHOLE_SESSION=maybe" session status

echo "== the switches read as the session files read them"
# The session files from the build's templates, with this test's paths:
# what they preload, the X11 file after a ~/.xsessionrc has been sourced,
# the login shells' file in a login shell, is what is in force.
for file in 90vozid5_whole-session vozid5_whole-session.sh; do
  sed -e "s|@VOZID5_REGISTRAR_PATH@|$registrar|g" -e "s|@VOZID5_PRELOAD_ENTRY@|$registrar|g" \
      -e "s|@VOZID5_SESSION_CONFIG@|$admin|g" "$build/tools/$file.in" > "$work/$file"
done
session_file_says() {
  env -u LD_PRELOAD -u VOZID5_WHOLE_SESSION HOME="$home" sh -c \
    '. "$HOME/.xsessionrc"; . "$0"; case ${LD_PRELOAD-} in "") echo off ;; *) echo on ;; esac' \
    "$work/90vozid5_whole-session" 2> /dev/null
}
profile_file_says() {
  env -u LD_PRELOAD -u VOZID5_WHOLE_SESSION HOME="$home" sh -c \
    '. "$0"; case ${LD_PRELOAD-} in "") echo off ;; *) echo on ;; esac' "$work/vozid5_whole-session.sh" 2> /dev/null
}
for user_line in "" "VOZID5_WHOLE_SESSION=yes" "VOZID5_WHOLE_SESSION=no" "VOZID5_WHOLE_SESSION=" \
                 "VOZID5_WHOLE_SESSION=YES" "VOZID5_WHOLE_SESSION=Yes" "VOZID5_WHOLE_SESSION='yes '" \
                 "export VOZID5_WHOLE_SESSION='on'" "VOZID5_WHOLE_SESSION=' no'" "VOZID5_WHOLE_SESSION='  '" \
                 "VOZID5_WHOLE_SESSION=maybe"; do
  for admin_line in "#VOZID5_WHOLE_SESSION=yes" "VOZID5_WHOLE_SESSION=yes" "VOZID5_WHOLE_SESSION='YES '"; do
    fresh
    printf '%s\n' "$user_line" > "$rc"
    printf '%s\n' "$admin_line" > "$admin"
    expected=$(session_file_says)
    check "user [$user_line], administrator [$admin_line]: the login shells' file reads it as the X11 file" \
      [ "$(profile_file_says)" = "$expected" ]
    row "user [$user_line], administrator [$admin_line]: $expected" 0 "~^whole session: $expected\$" any session status
  done
done
# The values as the README states them: yes and no, in any case, with
# blanks around them (the administrator's file as shipped).
fresh
check "yes, Yes, YES and 'yes ' turn it on; no, blanks and maybe do not" bash -c '
  for value in yes Yes YES "yes "; do
    env -u LD_PRELOAD VOZID5_WHOLE_SESSION="$value" sh -c ". \"\$0\"; [ -n \"\${LD_PRELOAD-}\" ]" "$1" 2>/dev/null || exit 1
  done
  for value in no NO "  " maybe; do
    env -u LD_PRELOAD VOZID5_WHOLE_SESSION="$value" sh -c ". \"\$0\"; [ -z \"\${LD_PRELOAD-}\" ]" "$1" 2>/dev/null || exit 1
  done' _ "$work/90vozid5_whole-session"
row "the session files say, in one line, that they do not understand a value" 0 empty \
  '=vozid5: VOZID5_WHOLE_SESSION=maybe is neither yes nor no: the whole session stays off' \
  env VOZID5_WHOLE_SESSION=maybe sh -c '. "$0"' "$work/vozid5_whole-session.sh"
finish
