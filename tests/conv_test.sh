#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-conv through the real libX11 with the build tree's registrar, as a
# table of cases by behaviour: its command line (iconv's conventions among
# it), every conversion of the module's list, the conversions on text
# larger than its windows, the Compound Text that has to be cut without an
# escape to cut before, the reports of unconvertible input, an output that
# is also an input, read and write errors, and memory that does not grow
# with the input.
#   conv_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/cli/rows.sh"
unset VOZID5_MODULE
export LOCPATH=${LOCPATH:-$build/locale}
# conv is the command as users of Debian's libX11 run it; stock_conv runs
# on libX11's own converters.  Commands, so that timeout and time run them.
mkdir "$work/bin"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$build/tools/vozid5-run" "$build/tools/vozid5-conv" > "$work/bin/conv"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$build/tools/vozid5-conv" > "$work/bin/stock_conv"
chmod +x "$work/bin/conv" "$work/bin/stock_conv"
export PATH=$work/bin:$PATH
# Runs a command with a hang turned into a failure.
bounded() { timeout 120 "$@"; }
# A command's standard output must be the file's bytes.
gives() { local file=$1; shift; "$@" | cmp - "$file"; }
big5() { printf '%s' "$1" | iconv -f UTF-8 -t BIG5; }

# Fixtures.  200 KB of Big5 and ASCII: every window boundary falls
# somewhere in it.
for i in $(seq 8000); do printf '\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5 word %d \xa5\x40\xac\xc9\n' "$i"; done > "$work/text"
printf '\xa4\xa4\xa4\xe5 Big5\n' > "$work/short"
printf '\x1b$)G\xc4\xe3\xc5\xc6\x1b(B Big5\n' > "$work/short.ct"
# 80 KB of Chinese alone, and the module's Compound Text of it: one
# designation, then 80 KB of GR pairs.
for i in $(seq 4000); do printf '\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5\xa5\x40\xac\xc9\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5'; done > "$work/chinese"
conv multiByte compoundText "$work/chinese" > "$work/chinese.ct"
# 200,000 bytes of ASCII, which is also Compound Text without any escape.
head -c 200000 "$work/text" | LC_ALL=C tr -c 'a-z\n' 'x' > "$work/ascii"
mkdir "$work/a-directory"

echo "== the command line"
row "--help is usage on standard output" 0 \
  $'~^Usage: vozid5-conv \\[OPTION\\.\\.\\.\\] FROM TO \\[FILE\\.\\.\\.\\]$\n~^Report bugs to: <.*@.*>$' empty conv --help
row "-h is --help" 0 '~^Usage: vozid5-conv ' empty conv -h
row "--help on a full disk fails" 1 empty '~^vozid5-conv: cannot write to standard output: No space left on device$' \
  bash -c 'conv --help > /dev/full'
row "--version names the copyright and the licence" 0 \
  $'~^vozid5-conv \\(vozid5\\) [0-9]+\\.[0-9]+$\n~^Copyright \\(C\\) [0-9]{4} \n~^License MIT' empty conv --version
row "an unknown option is a usage error" 2 empty "~^vozid5-conv: unknown option --frobnicate$" conv --frobnicate multiByte compoundText
row "an unknown short option" 2 empty "~^vozid5-conv: unknown option -x$" conv -x multiByte compoundText
row "-o without a file name" 2 empty "~^vozid5-conv: option -o needs a file name$" conv multiByte compoundText -o
row "--output without a file name names --output" 2 empty "~^vozid5-conv: option --output needs a file name$" \
  conv multiByte compoundText --output
row "-f without a type" 2 empty "~^vozid5-conv: option -f needs a type$" conv -f
row "FROM and TO are needed" 2 empty '~^vozid5-conv: FROM and TO are needed$' conv multiByte
row "-f and -t, as iconv takes them" 0 "=$(cat "$work/short.ct")" empty conv -f multiByte -t compoundText "$work/short"
row "their long forms" 0 "=$(cat "$work/short.ct")" empty conv --from-code=multiByte --to-code=compoundText "$work/short"
row "-f without -t" 2 empty '~^vozid5-conv: -f FROM and -t TO go together$' conv -f multiByte "$work/short"
row "type names in any case" 0 "=$(cat "$work/short.ct")" empty conv MULTIBYTE compoundtext "$work/short"
# iconv's names of the same types, as iconv's users type them: each name
# gives what libX11's name of its type gives.
printf '\xe4\xb8\xad\xe6\x96\x87 Big5\n' > "$work/short.utf8"
while read -r name from to input; do
  row "iconv's name $name, as FROM" 0 "=$(conv "$from" "$to" "$work/$input")" empty conv -f "$name" -t "$to" "$work/$input"
done <<'NAMES'
BIG5          multiByte    compoundText short
big5-tw       multiByte    compoundText short
UTF-8         utf8String   compoundText short.utf8
utf-8         utf8String   multiByte    short.utf8
COMPOUND_TEXT compoundText multiByte    short.ct
compound-text compoundText utf8String   short.ct
WCHAR_T       wideChar     compoundText short
wchar_t       wideChar     utf8String   short
NAMES
row "-f BIG5 -t UTF-8, as for iconv" 0 "=$(cat "$work/short.utf8")" empty conv -f BIG5 -t UTF-8 "$work/short"
row "-t COMPOUND-TEXT, as TO" 0 "=$(cat "$work/short.ct")" empty conv BIG5 COMPOUND-TEXT "$work/short"
row "a name iconv knows that is no type here is still refused" 2 empty '~^vozid5-conv: unknown input type EUC-TW ' \
  conv -f EUC-TW -t UTF-8 "$work/short"
row "-l lists the module's conversions, one FROM TO a line" 0 "=$(sed -n 's/^ *X(big5_[a-z0-9]*, "\([A-Za-z0-9]*\)", "\([A-Za-z0-9]*\)").*/\1 \2/p' "$source/lib/locale/zh_TW.BIG5/libs/conversions.h")" \
  empty conv -l
check "which are all of the module's list" [ "$(conv --list | wc -l)" -eq "$(grep -c '^ *X(big5_' "$source/lib/locale/zh_TW.BIG5/libs/conversions.h")" ]
row "an unknown type is named" 2 empty '~^vozid5-conv: unknown input type nothing ' conv nothing multiByte
row "char is for output only" 2 empty '~^vozid5-conv: unknown input type char ' conv char multiByte
row "a conversion libX11 does not have is refused" 2 empty \
  '=vozid5-conv: libX11 has no compoundText to charSet conversion in zh_TW.BIG5' conv compoundText charSet
row "options after the operands" 0 '~^<ESC \$ \) G>\[C4 E3 C5 C6\]<ESC \( B> Big5$' empty \
  conv multiByte compoundText "$work/short" -r
in=$work/short row "- is standard input" 0 "=$(cat "$work/short.ct")" empty conv multiByte compoundText -
row "-o writes the output to a file, and nothing to standard output" 0 empty empty \
  conv -o "$work/out.ct" multiByte compoundText "$work/short"
check "the file holds the output" cmp "$work/out.ct" "$work/short.ct"
row "several files are converted in turn" 0 "=$(cat "$work/short.ct" "$work/short.ct")" empty \
  conv multiByte compoundText "$work/short" "$work/short"
row "-- ends the options" 1 empty '=vozid5-conv: cannot open -r: No such file or directory' \
  conv multiByte compoundText -- -r

echo "== every conversion of the module's list"
# One text in every type: Chinese, a space, ASCII, a line feed.
big5 '中文 A
' > "$work/sample.multiByte"
cp "$work/sample.multiByte" "$work/sample.wideChar"
cp "$work/sample.multiByte" "$work/sample.charSet"
printf '中文 A\n' > "$work/sample.utf8String"
printf '\x1b$)G\xc4\xe3\xc5\xc6\x1b(B A\n' > "$work/sample.compoundText"
cp "$work/sample.multiByte" "$work/expected.multiByte"
cp "$work/sample.multiByte" "$work/expected.wideChar"
cp "$work/sample.utf8String" "$work/expected.utf8String"
cp "$work/sample.compoundText" "$work/expected.compoundText"
printf 'BIG5-0:GLGR    A4 A4 A4 E5\t\xa4\xa4\xa4\xe5\nISO8859-1:GL   20 41 0A\t A \n' > "$work/expected.charSet"
printf 'BIG5-0:GLGR    A4 A4\t\xa4\xa4\nBIG5-0:GLGR    A4 E5\t\xa4\xe5\nISO8859-1:GL   20\t \nISO8859-1:GL   41\tA\nISO8859-1:GL   0A\t \n' \
  > "$work/expected.char"
while read -r from to; do
  row "$from to $to" 0 "=$(cat "$work/expected.$to")" empty conv "$from" "$to" "$work/sample.$from"
done < <(conv -l)

echo "== conversions on text larger than a window"
row "Big5 text goes to CNS 11643 designations" 0 '~\$\)G' empty conv multiByte compoundText "$work/text"
conv multiByte compoundText "$work/text" > "$work/text.ct"
check "and comes back whole" gives "$work/text" conv compoundText multiByte "$work/text.ct"
check "the same through wide characters" gives "$work/text" \
  bash -c 'conv wideChar compoundText "$0" | conv compoundText wideChar' "$work/text"
row "segments are listed with their charsets" 0 '~^BIG5-0:GLGR    A4 A4 A4 E5 B4 FA B8 D5	' empty \
  conv multiByte charSet "$work/text"
row "one character a line" 0 "=$(printf 'BIG5-0:GLGR    A4 A4\t\xa4\xa4\nISO8859-1:GL   41\tA')" empty \
  bash -c 'printf "\xa4\xa4A" | conv multiByte char'
row "escapes can be spelled out, runs of the right half in brackets" 0 '=<ESC $ ) G>[C4 E3 C5 C6]<ESC ( B> A' empty \
  bash -c 'printf "\xa4\xa4\xa4\xe5 A" | conv -r multiByte compoundText'

echo "== Compound Text with no escape to cut before"
for size in 65535 65536 65537; do
  head -c "$size" "$work/ascii" > "$work/ascii-$size"
  in=$work/ascii-$size check "$size bytes of ASCII Compound Text come through" gives "$work/ascii-$size" \
    bounded conv compoundText multiByte -
done
check "200,000 bytes of ASCII Compound Text come through" gives "$work/ascii" \
  bounded conv compoundText multiByte "$work/ascii"
check "80 KB of the module's Compound Text of Chinese comes back" gives "$work/chinese" \
  bounded conv compoundText multiByte "$work/chinese.ct"
check "and the same as wide characters" gives "$work/chinese" bounded conv compoundText wideChar "$work/chinese.ct"
# One designation of G1, then pairs between ASCII words that never
# designate again: every window must start with G1 still CNS 11643, and
# pairs must not be split, wherever the window falls.
for lead in 0 1 2 3; do
  { head -c "$lead" "$work/ascii"; printf '\x1b$)G'; for i in $(seq 30000); do printf '\xc4\xe3 x\n'; done; } > "$work/held.ct"
  { head -c "$lead" "$work/ascii"; for i in $(seq 30000); do printf '\xa4\xa4 x\n'; done; } > "$work/held"
  check "a G1 designation holds across windows ($lead bytes before it)" gives "$work/held" \
    bounded conv compoundText multiByte "$work/held.ct"
done
{ printf '\x1b%%G'; for i in $(seq 20000); do printf '\xe4\xb8\xad\xe6\x96\x87 '; done; printf '\x1b%%@ end\n'; } > "$work/utf8.ct"
check "a UTF-8 segment across windows" gives <(sed -n 's/\x1b%G//; s/\x1b%@//; p' "$work/utf8.ct" | iconv -f UTF-8 -t BIG5) \
  bounded conv compoundText multiByte "$work/utf8.ct"
# Stock libX11's own Compound Text: big5-0 extended segments, which
# carry their length, in every window.
stock_conv multiByte compoundText "$work/text" > "$work/stock.ct" 2>/dev/null
check "stock libX11 writes extended segments" grep -q $'\x1b%/2' "$work/stock.ct"
check "extended segments across windows come back whole" gives "$work/text" \
  bounded conv compoundText multiByte "$work/stock.ct"
head -c 100000 /dev/zero | tr '\0' '$' | { printf '\x1b'; cat; } > "$work/endless-escape"
row "an escape sequence that nothing ends" 1 any '~^vozid5-conv: [0-9]+ unconvertible$' \
  bounded conv compoundText multiByte "$work/endless-escape"
head -c 100000 /dev/zero | tr '\0' '\351' > "$work/latin1"
row "100,000 bytes of Latin-1 and nothing else" 1 empty '~^vozid5-conv: 100000 unconvertible$' \
  bounded conv compoundText multiByte "$work/latin1"

echo "== unconvertible input"
printf 'A\x80B\xa4\x40\x1bC' > "$work/bad"
in=$work/bad row "each place by byte offset, then the count" 1 any \
  "=$(printf 'vozid5-conv: unconvertible at byte 1\nvozid5-conv: unconvertible at byte 5\nvozid5-conv: 2 unconvertible')" \
  conv multiByte compoundText
row "a named file is named" 1 any "~^vozid5-conv: $work/bad: unconvertible at byte 1$" \
  conv multiByte compoundText "$work/bad"
{ cat "$work/chinese" "$work/chinese" "$work/chinese"; printf '\x80'; } > "$work/late"
in=$work/late row "a place past the first window, by its byte offset" 1 any \
  '~^vozid5-conv: unconvertible at byte 240000$' conv multiByte compoundText -
# A code of private use has no place in the locale's Big5 charset.
{ cat "$work/chinese" "$work/chinese" "$work/chinese"; printf '\xc6\xa1'; } > "$work/late-wide"
in=$work/late-wide row "a wide character past the first window, by its character offset" 1 any \
  '~^vozid5-conv: unconvertible at character 120000$' conv wideChar charSet
{ cat "$work/chinese" "$work/chinese" "$work/chinese"; printf '\xff'; } > "$work/late-byte"
in=$work/late-byte row "a byte that is no Big5 text, before wide characters, by its byte offset" 1 any \
  '~^vozid5-conv: not Big5 text at byte 240000$' conv wideChar compoundText
printf '\xa3\xc0' > "$work/unmapped"
in=$work/unmapped row "a two-byte Big5 code that maps to no character counts once" 1 empty \
  "=$(printf 'vozid5-conv: unconvertible at byte 0\nvozid5-conv: 1 unconvertible')" conv multiByte compoundText
in=/dev/null row "Compound Text by the byte offset of the character" 1 any \
  "=$(printf 'vozid5-conv: unconvertible at byte 4\nvozid5-conv: 1 unconvertible')" \
  bash -c 'printf "\x1b\$)G\xfe\xfe" | conv compoundText multiByte'
{ head -c 70000 "$work/ascii"; printf '\x1b$)G\xfe\xfe\xc4\xe3\xfe\xfe'; } > "$work/late.ct"
in=$work/late.ct row "Compound Text past the first window, each character" 1 any \
  "=$(printf 'vozid5-conv: unconvertible at byte 70004\nvozid5-conv: unconvertible at byte 70008\nvozid5-conv: 2 unconvertible')" \
  conv compoundText multiByte
printf 'A\x80B\xa4\xa4\xf0\x9f\x98\x80\xa1\xc3' > "$work/mixed"
in=$work/bad row "-s says nothing of it, and the exit status still tells" 1 any empty conv -s multiByte compoundText
in=$work/bad row "--silent is -s" 1 any empty conv --silent multiByte compoundText
in=$work/bad row "-s with -c: nothing said, and success" 0 any empty conv -s -c multiByte compoundText
in=$work/mixed row "-c leaves out what cannot be converted, silently" 0 \
  '=<ESC ( B>AB<ESC $ ) G>[C4 E3]<ESC % G>[EF BF A3]<ESC % @>' empty conv -c -r multiByte compoundText
printf '\xe4\xb8\xad\xf0\x9f\x98\x80\xe6\x96' > "$work/emoji"
in=$work/emoji row "UTF-8 by the byte offset of each character" 1 "=$(big5 '中')" \
  "=$(printf 'vozid5-conv: unconvertible at byte 3\nvozid5-conv: unconvertible at byte 7\nvozid5-conv: 2 unconvertible')" \
  conv utf8String multiByte
# 1 MB of random bytes: a quarter of a million bad places, ten listed.
head -c 1000000 /dev/urandom > "$work/random"
row "messages are capped" 1 any $'#12\n~^vozid5-conv: \\.\\.\\. and [0-9]+ more$\n~^vozid5-conv: [0-9]+ unconvertible$' \
  conv wideChar compoundText "$work/random"
row "the same for Big5 text" 1 any $'#12\n~^vozid5-conv: \\.\\.\\. and [0-9]+ more$' \
  conv multiByte compoundText "$work/random"

echo "== an output that is also an input"
cp "$work/short" "$work/same"
chmod 640 "$work/same"
row "-o F ... F converts F, as iconv does" 0 empty empty conv -o "$work/same" multiByte compoundText "$work/same"
check "F holds the output" cmp "$work/same" "$work/short.ct"
check "and keeps its mode" [ "$(stat -c %a "$work/same")" = 640 ]
cp "$work/short" "$work/same"
in=$work/same row "the same through standard input" 0 empty empty conv -o "$work/same" multiByte compoundText
check "F holds the output" cmp "$work/same" "$work/short.ct"
cp "$work/short" "$work/same"
ln -s same "$work/same-link"
row "through a symbolic link to the input" 0 empty empty conv -o "$work/same-link" multiByte compoundText "$work/same"
check "the file pointed to holds the output, the link stays" bash -c 'cmp "$0/same" "$0/short.ct" && [ -L "$0/same-link" ]' "$work"
check "and nothing else is left in the directory" bash -c '! ls -a "$0" | grep -q "^\.vozid5-conv"' "$work"

echo "== which converters serve"
row "no warning when the module serves" 0 any empty conv multiByte compoundText "$work/short"
row "a warning when libX11's own converters serve" 0 any \
  "~^vozid5-conv: warning: libX11's own converters serve zh_TW.BIG5, not the module's; run it as vozid5-run" \
  stock_conv multiByte compoundText "$work/short"
row "no warning for a conversion libX11 builds on the module's" 0 any empty conv multiByte wideChar "$work/short"

echo "== read and write errors"
row "a directory as input" 1 empty "=vozid5-conv: cannot read $work/a-directory: Is a directory" \
  conv multiByte compoundText "$work/a-directory"
row "a file that is not there" 1 empty "=vozid5-conv: cannot open $work/none: No such file or directory" \
  conv multiByte compoundText "$work/none"
row "the other files are still converted" 1 "=$(cat "$work/short.ct")" "~cannot open $work/none" \
  conv multiByte compoundText "$work/none" "$work/short"
row "-o /dev/full" 1 empty '=vozid5-conv: cannot write to /dev/full: No space left on device' \
  conv -o /dev/full multiByte compoundText "$work/text"
to_full() { "$@" > /dev/full; }
row "standard output on /dev/full" 1 empty '=vozid5-conv: cannot write to standard output: No space left on device' \
  to_full conv multiByte compoundText "$work/short"
# A reader that goes away, with SIGPIPE ignored: the writes fail with EPIPE.
closed_pipe() { (trap '' PIPE; "$@" | head -c 1 > /dev/null; exit "${PIPESTATUS[0]}"); }
row "a closed pipe with SIGPIPE ignored" 1 empty '=vozid5-conv: cannot write to standard output: Broken pipe' \
  closed_pipe conv multiByte compoundText "$work/text" "$work/text" "$work/text"
row "-o a file that cannot be made" 1 empty "=vozid5-conv: cannot open $work/none/out: No such file or directory" \
  conv -o "$work/none/out" multiByte compoundText "$work/short"

echo "== memory does not grow with the input"
if command -v /usr/bin/time >/dev/null; then
  yes "$(cat "$work/short")" | head -c 1048576 > "$work/1m"
  yes "$(cat "$work/short")" | head -c 67108864 > "$work/64m"
  peak() { /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2>&1; tail -n 1 "$work/rss"; }
  for way in "multiByte compoundText" "multiByte wideChar"; do
    small=$(peak conv $way "$work/1m"); large=$(peak conv $way "$work/64m")
    echo "  $way: peak resident $small KiB on 1 MiB, $large KiB on 64 MiB"
    check "$way: 64 MiB takes no more memory than 1 MiB (within 1 MiB)" [ "$large" -le $((small + 1024)) ]
  done
  conv multiByte compoundText "$work/64m" > "$work/64m.ct"
  small=$(peak conv compoundText multiByte "$work/1m"); large=$(peak conv compoundText multiByte "$work/64m.ct")
  echo "  compoundText multiByte: peak resident $small KiB on 1 MiB, $large KiB on 64 MiB"
  check "compoundText multiByte: the same" [ "$large" -le $((small + 1024)) ]
  rm -f "$work/64m" "$work/64m.ct"
else
  skip_rows time "/usr/bin/time is missing (install the time package)"
fi
finish
