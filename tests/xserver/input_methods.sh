# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Shared by the typing tests, after xserver.sh and real_clients.sh: Debian's
# Taiwanese input-method servers, each set up in a home of its own, started
# and stopped, and the keys that type the same text through each.
#
# The text is 中文， typed by its sounds (ㄓㄨㄥ ㄨㄣˊ and the full-width
# comma) and a rare character: 碁 (Big5 F9D6, CNS 11643 plane 3, which
# libX11's own Big5 table lacks) and 乂 (plane 2) from the server's phrase
# table where it has one, or 覅 (plane 2) by its sound.  Keys go out
# through XTEST about 200 ms apart, which every server takes reliably.
#
#   use_input_method NAME   hime, gcin, fcitx5 (fcitx5-chewing through its
#                           XIM frontend, on-the-spot) or uim (uim-xim with
#                           uim-chewing); sets im_program, im_name (for
#                           XMODIFIERS), im_on (the key that turns Chinese
#                           on), im_first (the keys that type the text by
#                           its sounds), im_again (the keys that type it
#                           again, shortest), im_text (the text),
#                           im_preedit (whether it sends its on-the-spot
#                           preedit to the client: yes, or no when it draws
#                           the preedit in a window of its own all the
#                           same), and im_setup (what writes its settings
#                           into $HOME)
#   start_input_method LOCALE [ENV...]   starts it in LOCALE, with ENV, and
#                           waits until it serves
#   stop_input_method
key_delay=200

use_input_method() {
  im_program=$1 im_name=$1 im_on=ctrl+space im_preedit=yes
  local sounds='5 j slash space j p 6 shift+comma'
  case "$1" in
  hime | gcin)
    # The phrase table answers Alt+Shift+KEY with its phrase.
    im_first="$sounds alt+shift+q Return" im_again="alt+shift+w Return" im_text='中文，碁乂'
    im_preedit=no im_setup=setup_phrase_table ;;
  fcitx5)
    # Quick Phrase (Super+grave, then its key, then space).
    im_name=fcitx
    im_first="$sounds Return super+grave q q space" im_again="super+grave w w space" im_text='中文，碁乂'
    im_setup=setup_fcitx5 ;;
  uim)
    # uim-chewing has no phrase table; ㄈㄧㄠˋ has 覅 alone.
    im_program=uim-xim
    im_first="$sounds z u l 4 Return" im_again=$im_first im_text='中文，覅'
    im_setup=: ;;
  *) echo "unknown input method $1 (hime gcin fcitx5 uim)" >&2; return 2 ;;
  esac
}

setup_phrase_table() {
  # Each copies its tables into the home on its first start, but not over
  # a phrase table that is already there.  hime's copying script (run by
  # sh, where its pushd fails) finds its directory only if it is there.
  local dir=$HOME/.config/hime
  [ "$im_program" = gcin ] && dir=$HOME/.gcin
  mkdir -p "$dir/config"
  printf 'q 碁乂\nw 中文，碁乂\n' > "$dir/phrase.table"
}

setup_fcitx5() {
  mkdir -p "$HOME/.config/fcitx5/conf" "$HOME/.local/share/fcitx5/data"
  cat > "$HOME/.config/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=chewing

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=chewing
Layout=

[GroupOrder]
0=Default
PROFILE
  printf 'UseOnTheSpot=True\n' > "$HOME/.config/fcitx5/conf/xim.conf"
  printf 'qq 碁乂\nww 中文，碁乂\n' > "$HOME/.local/share/fcitx5/data/QuickPhrase.mb"
}

im_pid=
start_input_method() {
  local locale=$1
  shift
  # A server of an earlier start may have left its name behind.
  xprop -root -remove XIM_SERVERS 2>/dev/null
  local command=("$im_program")
  case "$im_program" in
  fcitx5) command=(dbus-run-session -- fcitx5 --disable=wayland,waylandim,notificationitem,kimpanel,dbusfrontend,ibusfrontend,fcitx4frontend) ;;
  uim-xim) command=(uim-xim --engine=chewing) ;;
  esac
  # In a session of its own, so that it ends with the helpers it starts.
  (cd "$HOME" && exec env LC_ALL="$locale" "$@" setsid "${command[@]}" </dev/null >>"$work/$im_program.log" 2>&1) &
  im_pid=$!
  started+=("$im_pid")
  local i
  for ((i = 0; i < 100; i++)); do
    xprop -root XIM_SERVERS 2>/dev/null | grep -q "@server=$im_name" && return 0
    sleep 0.1
  done
  echo "FAIL: $im_program did not start in $locale"; cat "$work/$im_program.log"
  return 1
}

stop_input_method() {
  [ -n "$im_pid" ] || return 0
  kill -TERM -- "-$im_pid" 2>/dev/null || kill "$im_pid" 2>/dev/null
  wait "$im_pid" 2>/dev/null
  im_pid=
}
