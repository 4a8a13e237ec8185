#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-check on a healthy process and on broken ones, as a table: what it
# says of each check (from what the process has really mapped and what
# really serves the locale), the file it names, and a fix that fits where
# it was run from (this build tree, a tree that looks installed, a libX11
# that loads locale modules); the whole session in a locale other than
# Big5; a libX11 of another build, whose records the registrar checks.
#   check_test.sh BUILD_DIR [LOADABLE_LIBX11_PREFIX]
set -u
build=$(cd "$1" && pwd)
loadable=${2:-}
. "$(dirname "$0")/cli/rows.sh"
unset VOZID5_MODULE
export LOCPATH=${LOCPATH:-$build/locale}
tools=$build/tools
check_cmd=$tools/vozid5-check
run=$tools/vozid5-run
module=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2
ok() { printf '~^ok    %-36s %s$' "$1" "$2"; }
failed_line() { printf '~^FAIL  %-36s %s$' "$1" "$2"; }
fix() { printf '~^      fix: %s$' "$1"; }
lines() { local IFS=$'\n'; echo "$*"; }
# Regular expression of a literal text.
literal() { printf '%s' "$1" | sed 's/[][\.*^$(){}+?|/]/\\&/g'; }

# A tree that has the check but not its registrar or build files: what a
# copy of the installed program sees.
mkdir -p "$work/installed/bin"
cp "$check_cmd" "$work/installed/bin/vozid5-check"
touch "$work/empty.so"

echo "== the command line"
row "--help is usage on standard output, ending with where to report bugs" 0 \
  $'~^Usage: vozid5-check \\[--help \\| --version\\]$\n~^Report bugs to: <.*@.*>$' empty "$check_cmd" --help
row "--help on a full disk fails" 1 empty '~^vozid5-check: cannot write to standard output' bash -c '"$0" --help > /dev/full' "$check_cmd"
row "--version names the copyright and the licence" 0 \
  $'~^vozid5-check \\(vozid5\\) [0-9]+\\.[0-9]+$\n~^Copyright \\(C\\) \n~^License MIT' empty "$check_cmd" --version
row "an argument is a usage error" 2 empty '~^vozid5-check: unexpected argument --frobnicate$' "$check_cmd" --frobnicate

echo "== the registrar"
row "healthy, through the build tree's vozid5-run, which needs no VOZID5_MODULE" 0 \
  "$(lines "$(ok 'the registrar is mapped' "$(literal "$tools/vozid5-registrar.so")")" \
           "$(ok 'the registrar loaded the module' "$(literal "$module")")" \
           "$(ok "libX11 uses the module's converters" "$(literal "$module")")" \
           "$(ok 'round trip through Compound Text' '.*')" \
           '~^All is well')" \
  empty "$run" "$check_cmd"
row "the registrar named in LD_PRELOAD but missing" 1 \
  "$(lines "$(failed_line 'the registrar is mapped' "LD_PRELOAD names $(literal "$work/vozid5-registrar.so"), which does not exist")" \
           "$(fix "LD_PRELOAD names another file than this installation's registrar $(literal "$tools/vozid5-registrar.so"): run X clients with $(literal "$run") PROGRAM, which names it")" \
           "$(failed_line "libX11 uses the module's converters" "the Big5 locale is served by .*libX11.*")" \
           "$(fix 'fix the lines above first')" \
           '!^ok    the registrar')" \
  any env LD_PRELOAD="$work/vozid5-registrar.so" "$check_cmd"
row "the registrar preloaded with a module path that does not exist" 1 \
  "$(lines "$(ok 'the registrar is mapped' "$(literal "$tools/vozid5-registrar.so")")" \
           "$(failed_line 'the registrar loaded the module' "could not load $(literal "$work/none/vozid5.so.2"): .*No such file or directory")" \
           "$(fix "VOZID5_MODULE=$(literal "$work/none/vozid5.so.2") names the module to load: unset it, or name a module that exists \(this build's: $(literal "$module")\)")" \
           "$(failed_line "libX11 uses the module's converters" 'the Big5 locale is served by .*libX11.*')")" \
  '~cannot load the Big5 locale module' env VOZID5_MODULE="$work/none/vozid5.so.2" "$run" "$check_cmd"
row "the registrar preloaded with a file that is no module" 1 \
  "$(failed_line 'the registrar loaded the module' "could not load $(literal "$work/empty.so"): .*file too short")" \
  any env VOZID5_MODULE="$work/empty.so" "$run" "$check_cmd"
row "no registrar with a libX11 that cannot load modules: the build tree's vozid5-run" 1 \
  "$(lines "$(failed_line 'libX11 loads locale modules' 'no: .*libX11\.so\.6 cannot load locale modules, and no registrar is mapped')" \
           "$(fix "run X clients with the registrar: $(literal "$run") PROGRAM \(here: $(literal "$run $check_cmd")\)")" \
           "$(failed_line 'round trip through Compound Text' 'the sentence does not come back as CNS 11643')")" \
  empty "$check_cmd"

echo "== fixes for an installed copy"
row "no registrar: the installed vozid5-run" 1 \
  "$(fix 'run X clients with the registrar: vozid5-run PROGRAM \(here: vozid5-run vozid5-check\)')" \
  empty "$work/installed/bin/vozid5-check"
# The installation's own registrar, as compiled into the check.  Where an
# installation is on this machine (a packager upgrading their own
# package), the check runs in a mount namespace of its own in which that
# directory is empty: the row is the same whatever is installed.
own_registrar=$(strings "$work/installed/bin/vozid5-check" | grep "/vozid5/vozid5-registrar\.so$")
mkdir "$work/nothing"
without_installation() {
  if [ -e "$own_registrar" ]; then
    unshare -rm sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$work/nothing" "${own_registrar%/*}" "$@"
  else
    "$@"
  fi
}
row "the installation's own registrar missing: install again" 1 \
  "$(lines "$(failed_line 'the registrar is mapped' "LD_PRELOAD names $(literal "$own_registrar"), which does not exist")" \
           "$(fix 'install it again: cmake --install BUILD-DIR \(as for the first install\)')")" \
  any without_installation env LD_PRELOAD="$own_registrar" "$work/installed/bin/vozid5-check"

echo "== the glibc locale"
# The fix for the whole system is the one the locales package keeps: its
# line in /etc/locale.gen, which locale-gen reads at every upgrade.  Which
# of its forms depends on that file.
if grep -qx 'zh_TW BIG5' /etc/locale.gen 2>/dev/null; then
  system_fix='/etc/locale.gen has the line zh_TW BIG5: run sudo locale-gen'
elif grep -qE '^# *zh_TW BIG5$' /etc/locale.gen 2>/dev/null; then
  system_fix="uncomment Debian's line for it in /etc/locale.gen and make it: sudo sed -i 's/^# *zh_TW BIG5\$/zh_TW BIG5/' /etc/locale.gen && sudo locale-gen; or sudo dpkg-reconfigure locales and choose zh_TW BIG5"
else
  system_fix="add the line zh_TW BIG5 to /etc/locale.gen and make it: echo 'zh_TW BIG5' | sudo tee -a /etc/locale.gen && sudo locale-gen; or sudo dpkg-reconfigure locales and choose zh_TW BIG5"
fi
system_fix=$(literal "$system_fix")
row "no glibc Big5 locale, in the build tree" 1 \
  "$(lines "$(failed_line 'glibc locale zh_TW.BIG5' 'missing \(not in LOCPATH=/nonexistent\)')" \
           "$(fix "the build makes it: LOCPATH=$(literal "$build/locale") $(literal "$run $check_cmd"); for the whole system, $system_fix")")" \
  empty env LOCPATH=/nonexistent "$run" "$check_cmd"
row "no glibc Big5 locale, installed: the line the locales package keeps" 1 \
  "$(lines "$(fix "$system_fix")" '!localedef')" \
  empty env LOCPATH=/nonexistent "$work/installed/bin/vozid5-check"

echo "== the whole session, in a locale other than Big5"
row "in zh_TW.UTF-8 with the registrar: its readers, and the module through them" 0 \
  "$(lines "$(ok 'whole session: the readers' "in front of libX11's in zh_TW\.UTF-8: $(literal "$tools/vozid5-registrar.so")")" \
           "$(ok 'whole session: the module' 'CNS 11643 read in zh_TW\.UTF-8 through the module')" \
           '~^All is well: .* and clients in zh_TW\.UTF-8 read it\.$')" \
  empty env -u LC_ALL LC_CTYPE=zh_TW.UTF-8 LC_MESSAGES=C "$run" "$check_cmd"
row "in en_US.UTF-8 without it: libX11's own readers" 1 \
  "$(lines "$(failed_line 'whole session: the readers' '.*libX11.* reads Compound Text in en_US\.UTF-8')" \
           "$(failed_line 'whole session: the module' 'CNS 11643 does not come through in en_US\.UTF-8')")" \
  empty env LC_ALL=en_US.UTF-8 "$check_cmd"
row "in zh_TW.UTF-8 with the module missing: the file the registrar could not load" 1 \
  "$(failed_line 'whole session: the module' "could not load $(literal "$work/none/vozid5.so.2"): .*No such file.*")" \
  any env -u LC_ALL LC_CTYPE=zh_TW.UTF-8 LC_MESSAGES=C VOZID5_MODULE="$work/none/vozid5.so.2" "$run" "$check_cmd"
row "in C, only the Big5 checks" 0 '!^[a-zA-Z]+ +whole session' empty "$run" "$check_cmd"

echo "== this login"
# Its kind, and the whole session's switch read as the session file reads
# it (the X11 file from the build's template, after ~/.xsessionrc): a
# value it does not understand is warned of.
mkdir -p "$work/home" "$work/sys/vozid5"
sed -e "s|@VOZID5_REGISTRAR_PATH@|$tools/vozid5-registrar.so|g" -e "s|@VOZID5_PRELOAD_ENTRY@|$tools/vozid5-registrar.so|g" \
    -e "s|@VOZID5_SESSION_CONFIG@|$work/sys/vozid5/whole-session|g" "$build/tools/90vozid5_whole-session.in" > "$work/session-file"
login_check() { env -u WAYLAND_DISPLAY -u DISPLAY HOME="$work/home" VOZID5_SYSCONFDIR="$work/sys" "$@" "$run" "$check_cmd"; }
for user_line in "" VOZID5_WHOLE_SESSION=yes VOZID5_WHOLE_SESSION=Yes "VOZID5_WHOLE_SESSION='yes '" VOZID5_WHOLE_SESSION=no \
                 "export VOZID5_WHOLE_SESSION=ON  # by hand" "VOZID5_WHOLE_SESSION='  '"; do
  printf '%s\n' "$user_line" > "$work/home/.xsessionrc"
  printf '%s\n' VOZID5_WHOLE_SESSION=no > "$work/sys/vozid5/whole-session"
  said=$(env -u LD_PRELOAD -u VOZID5_WHOLE_SESSION HOME="$work/home" sh -c \
    '. "$HOME/.xsessionrc"; . "$0"; case ${LD_PRELOAD-} in "") echo off ;; *) echo on ;; esac' "$work/session-file")
  row "[$user_line]: the whole session is $said, as the session file reads it" 0 \
    "~^ok    this login +X11 \(XDG_SESSION_TYPE=x11\): the whole session is $said" empty login_check XDG_SESSION_TYPE=x11
done
printf '%s\n' VOZID5_WHOLE_SESSION=maybe > "$work/home/.xsessionrc"
row "a value neither yes nor no: warned of, with the file it is in" 0 \
  "$(lines "~^warn  this login +Wayland \(XDG_SESSION_TYPE=wayland\): $(literal "$work/home/.xsessionrc") sets VOZID5_WHOLE_SESSION=maybe, which is neither yes nor no: the whole session is off while it does$" \
           "$(fix 'write yes or no there, or run vozid5-session on or vozid5-session off')")" \
  empty login_check XDG_SESSION_TYPE=wayland
printf '%s\n' VOZID5_WHOLE_SESSION=yes > "$work/home/.xsessionrc"
row "on, and this login without the registrar: warned of" 1 \
  "$(lines "~^warn  this login +X11 started with startx from a console login \(XDG_SESSION_TYPE=tty\): the whole session is on, in $(literal "$work/home/.xsessionrc"), but the registrar is not in the programs of this login$" \
           "$(fix 'vozid5-session status says what would give it')")" \
  empty env HOME="$work/home" VOZID5_SYSCONFDIR="$work/sys" XDG_SESSION_TYPE=tty DISPLAY=:0 "$check_cmd"
rm "$work/home/.xsessionrc"
printf '%s\n' VOZID5_WHOLE_SESSION=yes > "$work/sys/vozid5/whole-session"
row "on by the administrator's file" 0 \
  "~^ok    this login +a console or remote login \(XDG_SESSION_TYPE=tty\): the whole session is on, in $(literal "$work/sys/vozid5/whole-session")$" \
  empty login_check XDG_SESSION_TYPE=tty

echo "== a libX11 of another build"
shim=$build/tests/vozid5-records-shim.so
row "whose records read as declared: the registrar goes on, quietly" 0 \
  "$(lines "$(ok "libX11's records are as built for" '.*')" "$(ok "libX11 uses the module's converters" '.*')" '~^All is well')" \
  empty env VOZID5_TEST_RECORDS=same LD_PRELOAD="$shim" "$run" "$check_cmd"
# A login of the test's own: its runtime directory, where the first
# client that finds such a libX11 leaves its note.
mkdir "$work/login"
shifted() { env XDG_RUNTIME_DIR="$work/login" VOZID5_TEST_RECORDS=shifted LD_PRELOAD="$shim" "$@"; }
row "laid out otherwise: the cause named, and the vozid5 built for this libX11 as the fix" 1 \
  "$(lines "$(failed_line "libX11's records are as built for" "$(literal "$shim") does not lay out the public part .* as the libX11 vozid5 was built for")" \
           "$(fix "a vozid5 built for this libX11 \((libx11-6 [^)]+|libX11)\) is needed: $(literal "cmake $build && cmake --build $build"); until then the registrar steps aside, and Big5 clients get libX11's own locale \(if there is none yet, report it to <.*@.*> with the line above\)")" \
           '!locale data' '!libx11-data' \
           "$(failed_line "libX11 uses the module's converters" 'the Big5 locale is served by .*libX11.*')" \
           "$(failed_line 'whole session: the readers' '.*')" '!fix: this libX11 does not export')" \
  $'#1\n~^vozid5: .* does not lay out the public part .*; the registrar steps aside, .*\(vozid5-check says what to do\)$' \
  shifted env -u LC_ALL LC_CTYPE=zh_TW.UTF-8 LC_MESSAGES=C "$run" "$check_cmd"
# Another client of libX11 (vozid5-conv links it).
client=("$tools/vozid5-conv" --version)
row "the next client of the same login: nothing on its standard error" 0 any empty shifted "$run" "${client[@]}"
row "and vozid5-check still names the cause" 1 "$(failed_line "libX11's records are as built for" '.*')" empty \
  shifted "$run" "$check_cmd"
row "installed: the fix is the package's or the install's" 1 \
  "$(fix "a vozid5 built for this libX11 .* is needed: $(literal 'cmake BUILD-DIR && cmake --build BUILD-DIR && sudo cmake --install BUILD-DIR'); .*")" \
  empty shifted env LD_PRELOAD="$shim $tools/vozid5-registrar.so" "$work/installed/bin/vozid5-check"
row "without a runtime directory, each client says it" 0 any '~^vozid5: .*the registrar steps aside' \
  env -u XDG_RUNTIME_DIR VOZID5_TEST_RECORDS=shifted LD_PRELOAD="$shim" "$run" "${client[@]}"

if [ -n "$loadable" ]; then
  echo "== a libX11 that loads locale modules"
  row "healthy: the module found through XI18N_OBJS" 0 \
    "$(lines "$(ok 'libX11 loads locale modules' "$(literal "$loadable/lib/libX11.so.6") loads them from $(literal "$loadable/lib/X11/locale")")" \
             "$(ok 'the module is installed' "$(literal "$loadable/lib/X11/locale/zh_TW.BIG5/libs/vozid5.so.2")")" \
             "$(ok 'XI18N_OBJS lists the module first' "$(literal "$loadable/share/X11/locale/zh_TW.big5/XI18N_OBJS")")" \
             "$(ok "libX11 uses the module's converters" "$(literal "$loadable/lib/X11/locale/zh_TW.BIG5/libs/vozid5.so.2")")" \
             '~^All is well')" \
    empty env LD_LIBRARY_PATH="$loadable/lib" "$check_cmd"
  # The same locale data with the module's line taken out, as after an
  # upgrade of the locale data.
  cp -r "$loadable/share/X11/locale" "$work/xlocale"
  "$tools/vozid5-xlc-register" --unregister "$work/xlocale"
  row "XI18N_OBJS without the module's line: register again" 1 \
    "$(lines "$(failed_line 'XI18N_OBJS lists the module first' "$(literal "$work/xlocale/zh_TW.big5/XI18N_OBJS"): first XLC line is \"XLC	common/xlibi18n	_XlcGenericLoader.*\"")" \
             "$(fix "$(literal "$tools/vozid5-xlc-register $work/xlocale") \(again after each upgrade of libX11's locale data\)")" \
             "$(failed_line "libX11 uses the module's converters" "the Big5 locale is served by $(literal "$loadable/lib")/.*")" \
             "$(fix 'fix the lines above first')")" \
    empty env XLOCALEDIR="$work/xlocale" LD_LIBRARY_PATH="$loadable/lib" "$check_cmd"
fi
finish
