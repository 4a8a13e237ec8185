#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# An unmodified emacs from Debian (emacs-lucid, -Q) in zh_TW.BIG5 on stock
# libX11, through a real X server, against Big5 clients with the module:
# emacs's frame title and PRIMARY selection read by the module, and the
# module's selection read by emacs.
#   real_clients_emacs.sh registrar BUILD_DIR
#   real_clients_emacs.sh loadable BUILD_DIR LIBX11_PREFIX
#   real_clients_emacs.sh stock BUILD_DIR
# "stock" is the control: readers and writers that lose the Chinese in the
# same exchanges (stock zh_TW.eucTW has none of emacs's Big5 sets; emacs
# reads no big5hkscs-0 segment, which stock zh_HK.big5hkscs writes).
#
# emacs writes its title with its own halves of Big5 in G0 (ESC $ ( 0 for
# the leads 0xA1-0xC8, ESC $ ( 1 for 0xC9-0xF9, GL pairs), and answers a
# COMPOUND_TEXT request for its selection with big5-0 extended segments.
set -u
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
start_real_clients real_clients_emacs.sh "$@"
# The reader is a Big5 client with the module, or stock EUC-TW as the control.
if [ "$mode" = stock ]; then
  reader_env=(LC_ALL=zh_TW.EUC-TW)
else
  reader_env=(LC_ALL=zh_TW.BIG5 "${module_env[@]}")
fi
demo=$build/tools/vozid5-demo
# The client on the other side of emacs: a Big5 client with the module, or
# in the control a stock client whose locale emacs or it cannot cope with.
peer() { env "${reader_env[@]}" "$@"; }
# Text in the peer's encoding.
peer_text() { if [ "$mode" = stock ]; then printf '%s' "$1" | iconv -c -f BIG5 -t EUC-TW 2>/dev/null; else printf '%s' "$1"; fi; }

# Both halves and their edges: A140 A141 (the first pairs), C67E (the last
# of the first half), C940 (the first of the second), F9D6 F9D7 F9FE (the
# end, which libX11's own Big5 table lacks), with ASCII between.
title=$(big5 '　，視窗標題：Big5 籲 乂 碁銹▓ 齱')
dir=$work/emacs
mkdir -p "$dir"
printf '%s' "$title" > "$dir/title.b5"
LC_ALL=zh_TW.BIG5 VOZID5_EMACS_DIR="$dir" \
  emacs-lucid -Q -l "$(dirname "$0")/emacs-client.el" >"$work/emacs.log" 2>&1 &
started+=("$!")
if ! wait_for_file "$dir/window" 600; then
  echo "FAIL: emacs did not start"; cat "$work/emacs.log"; failures=$((failures + 1)); stop_started; finish
fi
window=$(cat "$dir/window")
wm_name=$(xprop -id "$window" -f WM_NAME 8x WM_NAME)
echo "emacs's WM_NAME: $wm_name"
check "emacs writes its title in its own Big5 sets" grep -q '0x1b, 0x24, 0x28, 0x30' <<<"$wm_name"

# 1. emacs's title, read by the peer (xprop).
read_back=$(peer xprop -id "$window" WM_NAME | property_text)
expect_intact "emacs's title is read whole" "$(peer_text "$title")" "$read_back"

# 2. emacs's selection (it owns PRIMARY with the same text), asked for as
#    COMPOUND_TEXT by the peer.
got=$(peer timeout 10 "$demo" request 2>"$work/request.err")
echo "emacs's selection on the wire: $(sed -n 's/^wire: //p' "$work/request.err")"
# (stock zh_TW.eucTW reads none of the big5-0 segments emacs writes)
expect_intact "emacs's selection is read whole" "$(peer_text "$title")" "$got"

# 3. The peer's selection, read by emacs as COMPOUND_TEXT.  With the module,
#    planes 1, 2 and 3 of CNS 11643; in the control, a stock
#    zh_HK.big5hkscs client's big5hkscs-0 segments.
if [ "$mode" = stock ]; then
  owner_env=(LC_ALL=zh_HK.BIG5-HKSCS)
  selection=$(big5 '臺灣 Big5 中文：乂')
  owned=$(printf '%s' "$selection" | iconv -f BIG5 -t BIG5-HKSCS)
else
  owner_env=("${reader_env[@]}")
  selection=$(big5 '臺灣 Big5 中文：乂 碁銹')
  owned=$selection
fi
exec 5> >(env "${owner_env[@]}" "$demo" own "$owned" >"$work/own.out" 2>"$work/own.err")
wait_for_grep "$work/own.out" owner 100
touch "$dir/read-COMPOUND_TEXT"
wait_for_file "$dir/got-COMPOUND_TEXT.b5" 100
echo "the peer's selection on the wire: $(sed -n 's/^wire: //p' "$work/own.err")"
echo "emacs's charsets: $(cat "$dir/got-COMPOUND_TEXT.charsets" 2>/dev/null)"
if [ "$mode" != stock ]; then
  check "the module writes its selection as CNS 11643" grep -q '^wire: 1B 24 29 47' "$work/own.err"
fi
expect_intact "emacs reads the peer's selection whole" "$selection" "$(cat "$dir/got-COMPOUND_TEXT.b5" 2>/dev/null)"
exec 5>&-

touch "$dir/quit"
stop_started
finish
