#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Writes the fuzz targets' seed corpus, fuzz/corpus/<converter>/, from the
# cases of the test tables.  Each seed is a flags byte, two bytes of room
# (low byte first) and the text: Big5 or Compound Text bytes, or wide
# characters of four bytes each, low byte first.
#   bash fuzz/make-seeds.sh
set -eu
corpus=$(cd "$(dirname "$0")" && pwd)/corpus

# seed CONVERTER NAME PAYLOAD-BYTES (printf escapes); each payload is
# written with ample room, with little room, with a null *to, and without
# arguments.
seed() {
  local converter=$1 name=$2 payload=$3
  mkdir -p "$corpus/$converter"
  printf "\x00\x00\x04$payload" > "$corpus/$converter/$name"
  printf "\x00\x05\x00$payload" > "$corpus/$converter/$name.little-room"
  printf "\x01\x00\x04$payload" > "$corpus/$converter/$name.null-to"
  printf "\x02\x00\x04$payload" > "$corpus/$converter/$name.no-arguments"
}

# Wide characters, given as hexadecimal code points.
wide() {
  local out= c
  for c in "$@"; do
    c=$((16#$c))
    out+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((c & 255)) $((c >> 8 & 255)) $((c >> 16 & 255)) $((c >> 24 & 255)))
  done
  printf '%s' "$out"
}

# Big5 text: "Big5 中文測試：Hello 世界 end", characters of CNS 11643
# planes 1, 2 and 3, one without CNS 11643, and bytes that are no Big5.
big5_sample='Big5 \xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5\xa1\x47Hello \xa5\x40\xac\xc9 end'
big5_planes='\xa4\x40\xc9\x40\xf9\xd6\xa3\xe1 x \xc6\xa1\xc7\x40\xf9\xfe'
big5_strays='\x80\xff\xa1\x20\x1b(B\x1b$)G\x09\x0a\x0d\x00\x7f\xa4'
for converter in mbstocts mbstocs mbtocs cstombs cstowcs mbstoutf8s; do
  seed $converter sample "$big5_sample"
  seed $converter planes "$big5_planes"
  seed $converter strays "$big5_strays"
done

# Compound Text as the module writes it and as other clients do.
ct_module='A\x1b$)G\xc4\xa1\x1b(BB\x1b$)H\xa1\xa1\x1b$)I\xa1\xa1'
ct_g0='\x1b$(G\x44\x21\x20\x44\x22\x1b(Bok\x1b$(H\x21\x21\x0a'
ct_foreign='\x1b$(B\x30\x21\x1b$B\x30\x22\x1b$A\x30\x21\x1b$)A\xb0\xa1\x1b$)C\xb0\xa1\x1b-A\xe9\xfc\x1b(Bz'
ct_segments='\x1b%%/2\x80\x8bbig5-0\x02\xa4\x40\xa5\x40 \x1b%%/2\x80\x88gbk-0\x02\xd6\xd0\x1b%%G\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80\xc3\x1b%%@x'
ct_broken='\x1b%%/2\x81\x80big5-0\x02\xa4\x40\x1b$\x1b\x1b(\x1bZ\xa1\x1b$)G\xa1\x1b$)G\xa1\xa1\xa1'
# emacs's halves of Big5, the EUC-TW peer's plane forms in a CNS run, and
# big5hkscs-0 segments.
ct_peers='\x1b$(0\x26\x64\x1b$(1\x72\x47\x1b$)0\xa6\xe4\x1b$)G\xc4\xa1\x8e\xa3\xa1\xa1\x8e\xa2\xa1\xa1\x8e\xa4\xa1\x8e\x1b%%/2\x80\x90big5hkscs-0\x02\x88\x62\xa4\x40'
for converter in ctstombs ctstowcs ctstoutf8s; do
  seed $converter peers "$ct_peers"
  seed $converter module "$ct_module"
  seed $converter g0 "$ct_g0"
  seed $converter foreign "$ct_foreign"
  seed $converter segments "$ct_segments"
  seed $converter broken "$ct_broken"
done

# Wide characters: ASCII, Chinese, NUL, ESC, characters without a Big5
# form, one whose form is no Big5 character, language tags, and values
# that are no character at all.
wide_sample=$(wide 41 4e2d 6587 20 42 0 1b 43)
wide_strays=$(wide e9 4e2d e0000 6587 80 f6b1 e007f 7fffffff 110000 ffffffff 41)
for converter in wcstocts wcstocs wcstoutf8s; do
  seed $converter sample "$wide_sample"
  seed $converter strays "$wide_strays"
done

# UTF-8 text: ASCII, Chinese, Latin-1, what Big5 lacks, controls, ESC and
# malformed sequences.
utf8_sample='A\xe4\xb8\xad\xe6\x96\x87 caf\xc3\xa9 \xed\x95\x9c\xf0\x9f\x98\x80\xe7\xa2\x81 B'
utf8_strays='\x1b(B\xc2\x85\x09\x0a\x00\xff\xc0\x80\xed\xa0\x80\xe4\xb8\xf4\x90\x80\x80\xe4'
for converter in utf8stombs utf8stocts utf8stowcs utf8stocs utf8stoutf8s; do
  seed $converter sample "$utf8_sample"
  seed $converter strays "$utf8_strays"
done

# The registrar's readers (fuzz_readers): a byte choosing the locale and
# the reader, two bytes of room, the Compound Text; each text for every
# locale and reader, with ample room and with little.
reader_seed() {
  local name=$1 payload=$2 k
  mkdir -p "$corpus/readers"
  for k in 0 1 2 3 4 5 6 7 8; do
    printf "\x0$k\x00\x04$payload" > "$corpus/readers/$name.$k"
    printf "\x0$k\x05\x00$payload" > "$corpus/readers/$name.$k.little-room"
  done
}
reader_seed cns '\x1b$)G\xe1\xfe\xe1\xa7\x1b(B Big5 \x1b$)H\xa1\xa1\x1b(B \x1b$)I\xd7\xe4'
reader_seed g0 '\x1b$(G\x44\x63\x1b$(H\x21\x21\x1b(Bx'
reader_seed peer '\x1b$)G\xc4\xe3\x8e\xa2\xa1\xa1\x8e\xa3\xd7\xe4\xc4\xe3'
reader_seed emacs '\x1b$(0\x26\x64\x1b$)1\xa1\xa1\x1b(BA'
reader_seed segments '\x1b%%/2\x80\x8bbig5-0\x02\xa4\xa4\xf9\xd6\xf9\xfe A \x1b%%G\xe4\xb8\xad\x1b%%@\xe9'
reader_seed latin '\x1b-A\xe9\xe8 caf\xe9 \x1b-B\xb1'

# Texts longer than the pieces the readers hand to libX11 one after the
# other: stock's big5-0 segments, one of them with characters the UTF-8
# locales lose (路／) past the first pieces.  For fuzz_differential (a
# byte choosing the locale and the reader, then the text as it is), and
# for fuzz_readers' wide readers, with the most room it gives.
stock_run='\x1b%%/2\x80\x8bbig5-0\x02\xa4\xa4\xa4\xe5\x1b(B ok '
lost_run='\x1b%%/2\x80\x8bbig5-0\x02\xb8\xf4\xa2\x41\x1b(B ok '
long_stock=
for i in $(seq 130); do
  if [ "$i" -eq 100 ]; then long_stock+=$lost_run; else long_stock+=$stock_run; fi
done
mkdir -p "$corpus/differential"
for k in 0 1 2 3 4 5 6 7 8; do
  printf "\x0$k$long_stock" > "$corpus/differential/long-stock.$k"
done
for k in 3 4 5; do
  printf "\x0$k\xff\x0f$long_stock" > "$corpus/readers/long-stock.$k"
done
