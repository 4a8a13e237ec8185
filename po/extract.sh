#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Writes the template of the commands' messages (a .pot) to standard
# output, from the C commands and the shell ones, with the functions each
# passes its messages through.  msgmerge brings a catalog up to date with
# it: msgmerge -U po/zh_TW.po <(sh po/extract.sh)
#   sh po/extract.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$top"
xgettext --from-code=UTF-8 -L C -k_ -kN_ -kngettext:1,2 -ktext:3 --omit-header --no-location -o "$work/c.pot" \
  tools/common/messages.c tools/conv/vozid5-conv.c tools/check/vozid5-check.c tools/check/fonts.c
xgettext -L Shell -k -ksay -kfail:2 -kusage_error:1 -ktell:1 --omit-header --no-location -o "$work/sh.pot" \
  tools/common/messages.sh tools/registrar/vozid5-run.in tools/session/vozid5-session.in \
  tools/registrar/vozid5-xlc-register
msgcat --no-location "$work/c.pot" "$work/sh.pot"
