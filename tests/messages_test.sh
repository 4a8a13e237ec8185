#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The commands' messages in Traditional Chinese, as a table: the catalog
# holds every message of every command (the template made from the
# sources), in characters Big5 has; each command speaks it under
# LANGUAGE=zh_TW, in UTF-8 or in Big5 as the user's locale says, while
# vozid5-conv goes on converting in the Big5 locale's character type.
#   messages_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
. "$(dirname "$0")/cli/rows.sh"
export LOCPATH=${LOCPATH:-$build/locale}
unset VOZID5_MODULE
tools=$build/tools
catalog=$source_dir/po/zh_TW.po
# A Chinese user of a UTF-8 locale, one of Big5, and one who asks for
# Chinese messages in an English locale.
utf8() { env LC_ALL=zh_TW.UTF-8 "$@"; }
big5_user() { env LC_ALL=zh_TW.BIG5 "$@"; }
english_but_chinese() { env -u LC_ALL LANG=en_US.UTF-8 LANGUAGE=zh_TW "$@"; }
big5() { printf '%s' "$1" | iconv -f UTF-8 -t BIG5; }

echo "== the catalog"
sh "$source_dir/po/extract.sh" > "$work/vozid5.pot"
check "the template is made from the sources" test -s "$work/vozid5.pot"
row "the catalog translates every message of the commands" 0 any any msgcmp "$catalog" "$work/vozid5.pot"
row "nothing in it is fuzzy or untranslated" 0 empty empty msgattrib --only-fuzzy --untranslated --no-obsolete "$catalog"
row "its formats agree with the messages'" 0 any empty msgfmt --check -o /dev/null "$catalog"
row "every character of it is in Big5" 0 any empty iconv -f UTF-8 -t BIG5 -o /dev/null "$catalog"

echo "== each command, in zh_TW.UTF-8"
row "vozid5-conv --help" 0 '~^用法：vozid5-conv \[選項\.\.\.\] FROM TO \[檔案\.\.\.\]$' empty utf8 "$tools/vozid5-conv" --help
row "vozid5-conv's usage errors" 2 empty $'=vozid5-conv: 不明的選項 --frobnicate\n請執行「vozid5-conv --help」以取得更多資訊。' \
  utf8 "$tools/vozid5-conv" --frobnicate
row "vozid5-conv --version" 0 $'~^著作權 \\(C\\) 2026 vozid5 開發者$\n~^授權條款 MIT' empty utf8 "$tools/vozid5-conv" --version
printf '\xa3\xc0' > "$work/unmapped"
in=$work/unmapped row "vozid5-conv speaks UTF-8 while it converts Big5" 1 empty \
  $'=vozid5-conv: 第 0 位元組無法轉換\nvozid5-conv: 1 個無法轉換' utf8 "$tools/vozid5-run" "$tools/vozid5-conv" multiByte compoundText
big5 '中文' > "$work/chinese"
in=$work/chinese row "and reads wide characters in the Big5 locale's character type" 0 "=$(printf '\x1b$)G\xc4\xe3\xc5\xc6')" empty \
  utf8 "$tools/vozid5-run" "$tools/vozid5-conv" wideChar compoundText
row "strerror in the user's language too, not in Big5" 1 empty '~^vozid5-conv: 無法開啟 /nonexistent/x: ' \
  utf8 "$tools/vozid5-run" "$tools/vozid5-conv" multiByte compoundText /nonexistent/x
check "all of it well-formed UTF-8" bash -c 'LC_ALL=zh_TW.UTF-8 "$0/vozid5-run" "$0/vozid5-conv" multiByte compoundText /nonexistent/x 2>&1 |
  iconv -f UTF-8 -t UTF-8 > /dev/null' "$tools"
row "vozid5-run, a program that is not found" 127 empty '=vozid5-run: no-such-program：找不到' utf8 "$tools/vozid5-run" no-such-program
row "vozid5-run --help" 0 '~^用法：vozid5-run PROGRAM \[ARGUMENT\.\.\.\]$' empty utf8 "$tools/vozid5-run" --help
mkdir -p "$work/home" "$work/sys/vozid5" "$work/sys/X11/Xsession.d"
cp "$source_dir/tools/session/whole-session" "$work/sys/vozid5/"
: > "$work/sys/X11/Xsession.d/90vozid5_whole-session"
row "vozid5-session status" 0 $'~^整個工作階段：關閉$\n~^接下來：不必做什麼' empty \
  utf8 env -u LD_PRELOAD HOME="$work/home" VOZID5_SYSCONFDIR="$work/sys" "$tools/vozid5-session" status
row "vozid5-check, its names in a column of their own, measured in columns" 0 \
  $'~^ok    glibc 語系 zh_TW\\.BIG5                存在$\n~^ok    註冊器已載入                         \n~^一切正常' \
  empty utf8 "$tools/vozid5-run" "$tools/vozid5-check"
row "vozid5-xlc-register --help" 0 '~^用法：vozid5-xlc-register ' empty utf8 "$tools/vozid5-xlc-register" --help

echo "== the reasons, and the commands' names, in both languages"
# A message about a file the system refused ends in the system's own
# reason, in the user's language; every message begins with the command's
# name and an ASCII colon; nothing inside a Chinese line stays English.
session_in() { env -u LD_PRELOAD HOME=/nonexistent VOZID5_SYSCONFDIR="$work/sys" "$@" "$tools/vozid5-session" on; }
row "vozid5-session: a file it cannot write, and why" 1 empty \
  '=vozid5-session: cannot write /nonexistent/.xsessionrc: No such file or directory' session_in env LC_ALL=C
row "the same in Traditional Chinese" 1 empty \
  "=vozid5-session: 無法寫入 /nonexistent/.xsessionrc: $(LC_ALL=zh_TW.UTF-8 cat /nonexistent/x 2>&1 | sed 's/.*: //')" \
  session_in env LC_ALL=zh_TW.UTF-8
row "vozid5-check's usage error, its name as the others write theirs" 2 empty \
  $'~^vozid5-check: 非預期的引數 --frobnicate$\n!vozid5-check：' utf8 "$tools/vozid5-check" --frobnicate
row "vozid5-check's conversions of the system, in Chinese" 0 \
  $'~^ok    iconv 的 Big5 與 EUC-TW +由 BIG5 轉為 EUC-TW; 由 EUC-TW 轉為 BIG5$\n! from ' \
  empty utf8 "$tools/vozid5-run" "$tools/vozid5-check"
row "and in English" 0 '~^ok    iconv Big5 and EUC-TW +EUC-TW from BIG5; BIG5 from EUC-TW$' empty \
  env LC_ALL=C "$tools/vozid5-run" "$tools/vozid5-check"

echo "== LANGUAGE, and a Big5 user"
row "LANGUAGE=zh_TW in an English locale" 127 empty '=vozid5-run: no-such-program：找不到' \
  english_but_chinese "$tools/vozid5-run" no-such-program
row "the same for a C command" 2 empty '~^vozid5-conv: 需要 FROM 和 TO$' english_but_chinese "$tools/vozid5-conv" multiByte
row "in zh_TW.BIG5, the messages in Big5" 127 empty "=$(big5 'vozid5-run: no-such-program：找不到')" \
  big5_user "$tools/vozid5-run" no-such-program
row "and a C command's" 2 empty "~^$(big5 'vozid5-conv: 需要 FROM 和 TO')\$" big5_user "$tools/vozid5-conv" multiByte
row "without a language of its own, English" 127 empty '=vozid5-run: no-such-program: not found' \
  env LC_ALL=en_US.UTF-8 "$tools/vozid5-run" no-such-program
finish
