#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The install under DESTDIR and the uninstall target: every command comes
# with its manual page, the documentation is there, and the uninstall
# leaves nothing the install wrote (the XI18N_OBJS registration, when the
# build makes one, is taken out again).
#   install_test.sh BUILD_DIR [X-LOCALE-DIR-REGISTERED-BY-THE-INSTALL]
set -u
build=$(cd "$1" && pwd)
registered=${2:-}
. "$(dirname "$0")/cli/rows.sh"
stage=$work/stage
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
line=$(printf 'XLC\tzh_TW.BIG5/libs/vozid5\t_VavIzu5Ravize')

row "install under DESTDIR" 0 any any env DESTDIR="$stage" cmake --install "$build"
for command in vozid5-run vozid5-session vozid5-check vozid5-conv vozid5-xlc-register; do
  check "$command is installed" test -x "$stage$prefix/bin/$command"
  check "with its manual page" test -f "$stage$prefix/share/man/man1/$command.1"
done
check "the module" test -f "$stage$prefix/lib/X11/locale/zh_TW.BIG5/libs/vozid5.so.2" -o \
  -n "$(find "$stage" -path '*/X11/locale/zh_TW.BIG5/libs/vozid5.so.2')"
check "the registrar" test -n "$(find "$stage" -path '*/vozid5/vozid5-registrar.so')"
check "and its part for libX11 beside it" test -f "$(dirname "$(find "$stage" -path '*/vozid5/vozid5-registrar.so')")/vozid5-registrar-libx11.so"
check "the README and its picture" test -f "$stage$prefix/share/doc/vozid5/README.md" -a \
  -f "$stage$prefix/share/doc/vozid5/docs/demo.png"
check "the installed vozid5-run names the installed registrar" \
  grep -q "^registrar='$prefix/.*/vozid5/vozid5-registrar.so'$" "$stage$prefix/bin/vozid5-run"
check "and sets no module of the build tree" bash -c '! grep -q "$0" "$1"' "$build" "$stage$prefix/bin/vozid5-run"
if [ -n "$registered" ]; then
  check "the install registered the module in the staged XI18N_OBJS" \
    grep -qF "$line" "$stage$registered/zh_TW.big5/XI18N_OBJS"
fi

row "uninstall under DESTDIR" 0 any any env DESTDIR="$stage" cmake --build "$build" --target uninstall
if [ -n "$registered" ]; then
  check "leaves only the staged XI18N_OBJS, without the module's line" \
    bash -c '[ "$(cd "$0" && find . -type f)" = "./${1#/}/zh_TW.big5/XI18N_OBJS" ] &&
             grep -vF "$2" "$1/zh_TW.big5/XI18N_OBJS" | cmp - "$0$1/zh_TW.big5/XI18N_OBJS"' \
    "$stage" "$registered" "$line"
else
  check "leaves no file" [ -z "$(find "$stage" -type f)" ]
fi
check "nor the project's own directories" [ -z "$(find "$stage" -name vozid5 -o -name zh_TW.BIG5)" ]
finish
