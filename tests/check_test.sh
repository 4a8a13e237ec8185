#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-check on a healthy process and on broken ones, as a table: what it
# says of each check (from what the process has really mapped and what
# really serves the locale), the file it names, and a fix that fits where
# it was run from (this build tree, a tree that looks installed, a libX11
# that loads locale modules).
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
row "--help is usage on standard output" 0 '~^Usage: vozid5-check \[--help \| --version\]$' empty "$check_cmd" --help
row "--version" 0 '~^vozid5-check \(vozid5\) [0-9]+\.[0-9]+' empty "$check_cmd" --version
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
row "the installation's own registrar missing: install again" 1 \
  "$(lines "$(failed_line 'the registrar is mapped' 'LD_PRELOAD names /.*/vozid5/vozid5-registrar\.so, which does not exist')" \
           "$(fix 'install it again: cmake --install BUILD-DIR \(as for the first install\)')")" \
  any bash -c 'LD_PRELOAD=$(strings "$0" | grep "/vozid5/vozid5-registrar\.so$") "$0"' "$work/installed/bin/vozid5-check"

echo "== the glibc locale"
row "no glibc Big5 locale, in the build tree" 1 \
  "$(lines "$(failed_line 'glibc locale zh_TW.BIG5' 'missing \(not in LOCPATH=/nonexistent\)')" \
           "$(fix "the build makes it: LOCPATH=$(literal "$build/locale") $(literal "$run $check_cmd"); for the whole system, sudo localedef -i zh_TW -f BIG5 zh_TW.BIG5")")" \
  empty env LOCPATH=/nonexistent "$run" "$check_cmd"
row "no glibc Big5 locale, installed" 1 \
  "$(fix 'sudo localedef -i zh_TW -f BIG5 zh_TW.BIG5 \(from the locales package\), or add "zh_TW.BIG5 BIG5" to /etc/locale.gen and run sudo locale-gen')" \
  empty env LOCPATH=/nonexistent "$work/installed/bin/vozid5-check"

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
