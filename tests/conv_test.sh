#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# vozid5-conv through the real libX11 with the build tree's registrar, as a
# table of cases by behaviour: its command line, the conversions on text
# larger than its windows, the Compound Text that has to be cut without an
# escape to cut before, the reports of unconvertible input, read and write
# errors, and memory that does not grow with the input.
#   conv_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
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
row "--help is usage on standard output" 0 '~^Usage: vozid5-conv \[OPTION\.\.\.\] FROM TO \[FILE\.\.\.\]$' empty conv --help
row "--version" 0 '~^vozid5-conv \(vozid5\) [0-9]+\.[0-9]+' empty conv --version
row "an unknown option is a usage error" 2 empty "~^vozid5-conv: unknown option --frobnicate$" conv --frobnicate multiByte compoundText
row "-o without a file name" 2 empty "~^vozid5-conv: option -o needs a file name$" conv multiByte compoundText -o
row "FROM and TO are needed" 2 empty '~^vozid5-conv: FROM and TO are needed$' conv multiByte
row "an unknown type is named" 2 empty '~^vozid5-conv: unknown input type nothing ' conv nothing multiByte
row "char is for output only" 2 empty '~^vozid5-conv: unknown input type char ' conv char multiByte
row "a conversion libX11 does not have is refused" 2 empty \
  '=vozid5-conv: libX11 has no compoundText to charSet conversion in zh_TW.BIG5' conv compoundText charSet
row "options after the operands" 0 '~^<ESC \$ \) G>\[C4\]\[E3\]\[C5\]\[C6\]<ESC \( B> Big5$' empty \
  conv multiByte compoundText "$work/short" -r
in=$work/short row "- is standard input" 0 "=$(cat "$work/short.ct")" empty conv multiByte compoundText -
row "-o writes the output to a file, and nothing to standard output" 0 empty empty \
  conv -o "$work/out.ct" multiByte compoundText "$work/short"
check "the file holds the output" cmp "$work/out.ct" "$work/short.ct"
row "several files are converted in turn" 0 "=$(cat "$work/short.ct" "$work/short.ct")" empty \
  conv multiByte compoundText "$work/short" "$work/short"
row "-- ends the options" 1 empty '=vozid5-conv: cannot open -r: No such file or directory' \
  conv multiByte compoundText -- -r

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
row "escapes can be spelled out" 0 '=<ESC $ ) G>[C4][E3]<ESC ( B> A' empty \
  bash -c 'printf "\xa4\xa4 A" | conv -r multiByte compoundText'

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
in=/dev/null row "Compound Text by the range that held it" 1 any \
  "=$(printf 'vozid5-conv: unconvertible in bytes 0 to 5\nvozid5-conv: 2 unconvertible')" \
  bash -c 'printf "\x1b\$)G\xfe\xfe" | conv compoundText multiByte'
{ head -c 70000 "$work/ascii"; printf '\x1b$)G\xfe\xfe'; } > "$work/late.ct"
in=$work/late.ct row "a range past the first window" 1 any '~^vozid5-conv: unconvertible in bytes 65536 to 70005$' \
  conv compoundText multiByte
# 1 MB of random bytes: a quarter of a million bad places, ten listed.
head -c 1000000 /dev/urandom > "$work/random"
row "messages are capped" 1 any $'#12\n~^vozid5-conv: \\.\\.\\. and [0-9]+ more$\n~^vozid5-conv: [0-9]+ unconvertible$' \
  conv wideChar compoundText "$work/random"
row "the same for Big5 text" 1 any $'#12\n~^vozid5-conv: \\.\\.\\. and [0-9]+ more$' \
  conv multiByte compoundText "$work/random"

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
  echo "SKIP: /usr/bin/time is missing (install the time package)"
fi
finish
