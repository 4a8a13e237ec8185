#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-session as a table, in a home and a system directory of the
# test's own: on, off and status for oneself and, as root, for every user;
# what it says of this login; and that its reading of the switches is the
# session file's, for every combination of the two.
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
  mkdir -p "$home" "$sys/vozid5" "$sys/X11/Xsession.d"
  cp "$source/tools/session/whole-session" "$admin"
  : > "$sys/X11/Xsession.d/90vozid5_whole-session"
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

echo "== the switches read as the session file reads them"
# The session file from the build's template, with this test's paths: what
# it preloads after a ~/.xsessionrc has been sourced is what is in force.
sed -e "s|@VOZID5_REGISTRAR_PATH@|$registrar|g" -e "s|@VOZID5_PRELOAD_ENTRY@|$registrar|g" \
    -e "s|@VOZID5_SESSION_CONFIG@|$admin|g" "$build/tools/90vozid5_whole-session.in" > "$work/session-file"
session_file_says() {
  env -u LD_PRELOAD -u VOZID5_WHOLE_SESSION HOME="$home" sh -c \
    '. "$HOME/.xsessionrc"; . "$0"; case ${LD_PRELOAD-} in "") echo off ;; *) echo on ;; esac' "$work/session-file"
}
for user_line in "" "VOZID5_WHOLE_SESSION=yes" "VOZID5_WHOLE_SESSION=no" "VOZID5_WHOLE_SESSION=" \
                 "VOZID5_WHOLE_SESSION=YES" "export VOZID5_WHOLE_SESSION='on'" "VOZID5_WHOLE_SESSION=maybe"; do
  for admin_line in "#VOZID5_WHOLE_SESSION=yes" "VOZID5_WHOLE_SESSION=yes"; do
    fresh
    printf '%s\n' "$user_line" > "$rc"
    printf '%s\n' "$admin_line" > "$admin"
    expected=$(session_file_says)
    row "user [$user_line], administrator [$admin_line]: $expected" 0 "~^whole session: $expected\$" empty session status
  done
done
finish
