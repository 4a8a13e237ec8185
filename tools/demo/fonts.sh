# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Serves Debian's WenQuanYi bitmap font (xfonts-wqy) to the X server on
# $DISPLAY under the charsets both Chinese locales' font sets ask for: BIG5-0
# for zh_TW.big5, CNS11643.1986-1 and -2 for zh_TW.eucTW.  The X server
# cannot re-encode a bitmap font, so the font's Unicode glyphs are written
# out once per charset, each at the code the system's conversion gives its
# character (bdf-reencode).  ASCII comes from the server's "fixed".
#   serve_chinese_fonts DIR BDF-REENCODE
serve_chinese_fonts() {
  local dir=$1 reencode=$2 font=/usr/share/fonts/X11/misc/wenquanyi_12pt.pcf charset
  [ -f "$font" ] || { echo "the font $font is missing: install xfonts-wqy" >&2; return 1; }
  mkdir -p "$dir"
  if [ ! -f "$dir/fonts.dir" ]; then
    pcf2bdf "$font" > "$dir/unicode.bdf" || return 1
    for charset in big5 cns1 cns2; do
      "$reencode" "$charset" < "$dir/unicode.bdf" | bdftopcf -o "$dir/wqy-$charset.pcf" || return 1
    done
    rm "$dir/unicode.bdf"
    mkfontdir "$dir" || return 1
  fi
  xset +fp "$dir" && xset fp rehash
}
