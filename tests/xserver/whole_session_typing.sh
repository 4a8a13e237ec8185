#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Typing in a whole session, through a real X server: hime runs in
# zh_TW.BIG5 with the registrar preloaded, as im-config starts it inside a
# session, and types 中文，碁乂 (as typing.sh does) into unmodified toolkits:
# wish (Tcl/Tk) in zh_TW.UTF-8, Python's Tk and Python's GTK 3
# (GTK_IM_MODULE=xim) in zh_TW.UTF-8 and zh_TW.BIG5.  Python's toolkits
# load libX11 with dlopen once they run.  Then a Python GTK 3 window in
# zh_TW.UTF-8 reads a Big5 client's PRIMARY selection as COMPOUND_TEXT
# (GTK converts it with XmbTextPropertyToTextList).
#   whole_session_typing.sh registrar BUILD_DIR
#   whole_session_typing.sh stock BUILD_DIR
# registrar: every client is in the session, the registrar preloaded; all
# must get the text whole, and a Big5 toolkit must have the module.
# stock: the same clients outside the session: they must get what stock
# libX11 gives them from a server on stock libX11, and the Big5 client's
# CNS 11643 selection is lost (the control).
set -u
mode=$1
build=$2
. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/real_clients.sh"
. "$(dirname "$0")/input_methods.sh"
use_input_method hime
python=/usr/bin/python3
require xdotool hime wish "$python"
if ! "$python" -c 'import tkinter, gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null; then
  missing_package "python3-tk python3-gi gir1.2-gtk-3.0" "Python's Tk or GTK 3 is missing"
fi
registrar_env=(LD_PRELOAD=$build/tools/vozid5-registrar.so VOZID5_MODULE=$build/lib/locale/zh_TW.BIG5/libs/vozid5.so.2)
case "$mode" in
registrar) client_env=("${registrar_env[@]}") ;;
stock) client_env=() ;;
*) echo "usage: whole_session_typing.sh registrar|stock BUILD_DIR" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
start_xvfb
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"
"$im_setup"
start_input_method zh_TW.BIG5 "${registrar_env[@]}" || finish

# The clients: NAME|LOCALE|what stock gives it (kept or lost)|COMMAND.
# Tk reads commits with Xutf8LookupString, which stock's zh_TW.big5 reads
# whole; GTK's XIM module with XmbLookupString, where stock's zh_TW.big5
# loses 碁 (sent as JIS X 0208).
clients=(
  "wish|zh_TW.UTF-8|kept|wish $here/typing_window.tcl"
  "Python's Tk|zh_TW.UTF-8|kept|$python $here/tk_window.py $here/typing_window.tcl"
  "Python's Tk|zh_TW.BIG5|kept|$python $here/tk_window.py $here/typing_window.tcl"
  "Python's GTK 3|zh_TW.UTF-8|kept|$python $here/gtk_window.py type"
  "Python's GTK 3|zh_TW.BIG5|lost|$python $here/gtk_window.py type"
)
n=0
for entry in "${clients[@]}"; do
  IFS='|' read -r name locale stock command <<<"$entry"
  n=$((n + 1))
  out=$work/client-$n.out
  # shellcheck disable=SC2086
  exec 7> >(env LC_ALL="$locale" GTK_IM_MODULE=xim XMODIFIERS="@im=$im_name" ${client_env[@]+"${client_env[@]}"} \
            $command >"$out" 2>"$work/client-$n.err")
  if ! wait_for_grep "$out" '^ready' 300; then
    check "$name in $locale started" false; cat "$work/client-$n.err"; exec 7>&-; continue
  fi
  read -r _ window pid < <(grep '^ready' "$out")
  # Tk takes the focus itself; GTK needs it given.
  case "$name" in *GTK*) xdotool windowfocus --sync "$window" ;; esac
  # The input method off again and an x after the text: once the x is
  # there, everything typed before it has been read.
  # shellcheck disable=SC2086
  xdotool key --delay "$key_delay" $im_on $im_first $im_on x
  wait_for_grep "$out" '^text .*x$' 100
  got=$(sed -n 's/^text \(.*\)x$/\1/p' "$out" | tail -n 1)
  modules=$(grep -c 'vozid5\.so\.2' "/proc/$pid/maps" 2>/dev/null)
  exec 7>&-
  echo "  $name in $locale: got [${got:-nothing}]"
  if [ "$mode" = registrar ] || [ "$stock" = kept ]; then
    check "$name in $locale ($mode): the text typed comes whole" [ "$got" = "$im_text" ]
  else
    check "control, $name in $locale outside the session: stock libX11 loses some of it" [ "$got" != "$im_text" ]
  fi
  if [ "$locale" = zh_TW.BIG5 ]; then
    if [ "$mode" = registrar ]; then
      check "$name in $locale: the registrar gave the libX11 it loaded the module" [ "${modules:-0}" -gt 0 ]
    else
      check "$name in $locale outside the session: no module" [ "${modules:-0}" -eq 0 ]
    fi
  fi
done
stop_input_method

# A Big5 client in the session (the module, CNS 11643 planes 1 to 3) owns
# PRIMARY; Python's GTK 3 asks for it as COMPOUND_TEXT.
selection=$(big5 '臺灣 Big5 中文：選取 乂 彝 碁')
exec 5> >(env LC_ALL=zh_TW.BIG5 "${registrar_env[@]}" "$build/tools/vozid5-demo" own "$selection" \
          >"$work/own.out" 2>"$work/own.err")
wait_for_grep "$work/own.out" owner 100
exec 7> >(env LC_ALL=zh_TW.UTF-8 ${client_env[@]+"${client_env[@]}"} "$python" "$here/gtk_window.py" paste \
          >"$work/paste.out" 2>"$work/paste.err")
wait_for_grep "$work/paste.out" '^selection' 200
exec 7>&- 5>&-
echo "  the selection on the wire: $(sed -n 's/^wire: //p' "$work/own.err" | head -n 1)"
expected=$(printf '%s' "$selection" | iconv -f BIG5 -t UTF-8)
got=$(sed -n 's/^selection \{0,1\}//p' "$work/paste.out")
echo "  Python's GTK 3 in zh_TW.UTF-8 read [$got]"
if [ "$mode" = registrar ]; then
  check "Python's GTK 3 in zh_TW.UTF-8 reads the Big5 client's selection whole" [ "$got" = "$expected" ]
else
  check "control, Python's GTK 3 outside the session: stock zh_TW.UTF-8 reads no CNS 11643" [ "$got" != "$expected" ]
fi
stop_started
finish
