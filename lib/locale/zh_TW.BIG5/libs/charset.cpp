// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The character-set segment converters: Big5 and wide-character text cut
// into runs of one of the locale's two character sets, ASCII or Big5, and
// segments joined back into Big5 text or wide characters.
//
// The locale description gives ASCII a char_size of 1 and Big5 one of 2,
// the bytes one character of each takes.  The counts here move by the bytes
// actually read and written, so that a count and its pointer can never
// disagree, whatever sizes a locale description might declare.
#include "bridge.h"
#include "call.h"
#include "outputs.h"
#include "procedures.h"
#include "runs.h"
#include "wide_bridge.h"

namespace vozid5 {
namespace {

// The charsets reported for each run: the first charset of the locale's
// first code set (ASCII) and of its second (Big5), or null where the locale
// has no such code set.
struct locale_charsets {
    XlcCharSet ascii;
    XlcCharSet big5;
};

// The first charset of the locale's code set `n`, or null.
XlcCharSet charset_of(XlcConv conv, int n)
{
    const XLCdGenericPart &gen = reinterpret_cast<XLCd>(conv->state)->core->gen;
    return gen.codeset_num > n ? gen.codeset_list[n]->charset_list[0] : nullptr;
}

locale_charsets charsets_of(XlcConv conv) { return {charset_of(conv, 0), charset_of(conv, 1)}; }

void report_charset(XPointer *args, int num_args, XlcCharSet charset)
{
    if (num_args > 0)
        *reinterpret_cast<XlcCharSet *>(args[0]) = charset;
}

// Joins a segment: every ASCII byte and Big5 character goes to the output,
// whatever charset the segment was reported in, and every other byte is
// skipped and counted.  A unit that does not fit ends the call, which is
// -1 when nothing was stored before it.
template <class Output, class Call>
int join(Call &c, Output out)
{
    const int room_before = c.room;
    int unconvertible = 0;
    while (c.in_left > 0) {
        // A segment of one character, as text that alternates its charsets
        // is cut into, costs only the steps; an output without a loop of
        // its own for joining (wide characters) takes the steps too.
        if constexpr (requires { out.fast_join(c.in, c.in_left); }) {
            if (c.in_left > 2) {
                c.take(out.fast_join(c.in, c.in_left));
                if (c.in_left == 0)
                    break;
            }
        }
        const int run = take_run<run_of::ascii>(c, [&](const byte *p, int n) { return out.text(p, n); });
        if (run < 0)
            break;
        if (run > 0)
            continue;
        if (c.in_left >= 2 && isbig5(c.in)) {
            const outcome s = out.pair(c.in[0], c.in[1]);
            if (s == outcome::full)
                break;
            if (s == outcome::skipped)
                unconvertible += 2;
            c.take(2);
            continue;
        }
        c.take(1);
        unconvertible++;
    }
    if (c.room == room_before && c.in_left > 0)
        return c.refuse();
    return c.finish(unconvertible);
}

// One character as the run converters see it: its class, the bytes it is
// written as (one ASCII byte, or a Big5 pair), and the input units it takes.
struct run_char {
    char_class cls;
    byte bytes[2];
    int units;
};

// Whether a unit of input is ASCII's.
constexpr bool is_ascii_unit(byte b) { return is_ascii(b); }
constexpr bool is_ascii_unit(wchar_t wc) { return wc >= 0 && wc < 0x80; }

// The cursors of a call handed to a run's fast loop, apart from the call
// itself, which then stays in registers.
template <class In>
struct run_cursor {
    const In *in;
    int left;
    byte *out;
    int room;
};

// What every run converter does with the characters `next` reads: one run
// per call, from the input position, of every character of the charset of
// the first one, with the characters of neither charset before, inside and
// after it skipped and counted.  A character that does not fit ends the
// run; -1 when it is the run's first (unless an ASCII character that does
// not fit ends an empty ASCII run, as `empty_ascii_run` says), or when the
// first character's charset is missing.
template <class In, class Next, class Fast>
int cut_run(XlcConv conv, call<In, byte> &c, XPointer *args, int num_args, bool empty_ascii_run, Next next, Fast fast)
{
    const locale_charsets sets = charsets_of(conv);
    char_class run = char_class::other;  // other: no character has joined yet
    XlcCharSet charset = nullptr;
    int unconvertible = 0;

    while (c.in_left > 0) {
        const run_char ch = next(c);
        if (ch.cls == char_class::other) {
            unconvertible += ch.units;
            c.take(ch.units);
            continue;
        }
        if (run != char_class::other && run != ch.cls)
            break;
        const bool big5 = ch.cls == char_class::big5;
        const XlcCharSet set = big5 ? sets.big5 : sets.ascii;
        const int size = big5 ? 2 : 1;
        if (set == nullptr)
            return c.refuse();
        if (!c.fits(size)) {
            if (run != char_class::other)
                break;
            if (big5 || !empty_ascii_run)
                return c.refuse();
            charset = set;
            break;
        }
        run = ch.cls;
        charset = set;
        c.put_char(ch.bytes, size);
        c.take(ch.units);
        // The rest of the run in one loop, unless the run ends here: a
        // unit of ASCII or not, as the run, tells that at a glance.
        if (c.out != nullptr && c.in_left > 0 && is_ascii_unit(*c.in) == (run == char_class::ascii)) {
            run_cursor<In> k{c.in, c.in_left, c.out, c.room};
            fast(k, run);
            c.in = k.in, c.in_left = k.left, c.out = k.out, c.room = k.room;
        }
    }
    report_charset(args, num_args, charset);
    return c.finish(unconvertible);
}

// The run of characters of one class at the input position, in one loop
// over locals, as far as `one` stores them at once (it returns the input
// units it took, 0 for a character it leaves to cut_run, which also judges
// what does not fit).
template <class In, class One>
VOZID5_INLINE void fast_run(run_cursor<In> &c, One one)
{
    const In *in = c.in;
    byte *out = c.out;
    int left = c.left, room = c.room;
    while (left > 0) {
        const int taken = one(in, left, out, room);
        if (taken == 0)
            break;
        in += taken, left -= taken;
    }
    c = {in, left, out, room};
}

// Stores a Big5 pair at `out`, with room for it; the input units taken.
VOZID5_INLINE int store_pair(uint16_t pair, int units, byte *&out, int &room)
{
    if (room < 2)
        return 0;
    store_word(out, pair);
    out += 2, room -= 2;
    return units;
}

// A character of Big5 text: a Big5 pair, an ASCII byte, or a byte of
// neither.
run_char next_of_big5(const call<byte, byte> &c)
{
    if (c.in_left >= 2 && isbig5(c.in))
        return {char_class::big5, {c.in[0], c.in[1]}, 2};
    return {is_ascii(*c.in) ? char_class::ascii : char_class::other, {*c.in, 0}, 1};
}

// The rest of a run of ASCII in text of bytes.
void fast_big5_text_ascii(run_cursor<byte> &c)
{
    const int limit = c.left < c.room ? c.left : c.room;
    if (limit <= 0)
        return;
    const int n = copy_run<run_of::ascii>(c.in, limit, c.out);
    c = {c.in + n, c.left - n, c.out + n, c.room - n};
}

// The rest of a run of ASCII or of Big5 characters in Big5 text.
void fast_big5_text(run_cursor<byte> &c, char_class run)
{
    if (run == char_class::ascii) {
        fast_big5_text_ascii(c);
        return;
    }
    // A run of Big5 characters is looked for first, then copied at once.
    const int n = big5_run_length(c.in, c.left < c.room ? c.left : c.room);
    if (n > 0)
        copy_bytes(c.out, c.in, n);
    c = {c.in + n, c.left - n, c.out + n, c.room - n};
}

}  // namespace

// Joins a segment back into Big5 text.
int big5_cstombs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    return join(c, big5_output(c));
}

// Joins a segment into wide characters, one unit of room each.  A Big5
// character the locale has no wide character for is skipped and counts 2.
int big5_cstowcs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, wchar_t> c(from, from_left, to, to_left);
    return join(c, wide_output(c));
}

// UTF-8 text cut into runs as big5_mbstocs cuts Big5 text, each character
// judged by its Big5 form and written as Big5; malformed UTF-8 and
// characters Big5 lacks are skipped and counted, a byte each.
int big5_utf8stocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                   int num_args) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    const auto fast = [](run_cursor<byte> &text, char_class run) {
        if (run == char_class::ascii) {
            fast_big5_text_ascii(text);
            return;
        }
        fast_run(text, [](const byte *in, int left, byte *&out, int &room) {
            const short_utf8 ch = read_short_utf8(in, left);
            const big5_form f = ch.length != 0 ? kept_big5_of_utf8(in, left, ch.code) : big5_form();
            const byte pair[2] = {f.lead(), f.trail()};
            return f.is_char() && isbig5(pair) ? store_pair(f.pair(), ch.length, out, room) : 0;
        });
    };
    return cut_run(conv, c, args, num_args, true, [](const call<byte, byte> &in) -> run_char {
        const utf8_char ch = decode_utf8(in.in, in.in_left);
        if (ch.length == 0)
            return {char_class::other, {}, ch.malformed};
        if (ch.length == 1)
            return {char_class::ascii, {*in.in, 0}, 1};
        const big5_form f = big5_of_utf8(in.in, ch.length, ch.code);
        const byte pair[2] = {f.lead(), f.trail()};
        return {f.is_char() && isbig5(pair) ? char_class::big5 : char_class::other, {f.lead(), f.trail()}, ch.length};
    }, fast);
}

}  // namespace vozid5

using namespace vozid5;

// One run per call: from the input position, every character of the
// charset of the first one, with the bytes that are neither ASCII nor Big5
// before, inside and after it skipped and counted.  A Big5 character that
// does not fit ends the run; -1 when it is the run's first, or when the
// first character's charset is missing.  An ASCII character that does not
// fit ends the run too, even the first.  No input at all gives an empty
// run: result 0, a null charset.
int big5_mbstocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                 int num_args) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    return cut_run(conv, c, args, num_args, true, next_of_big5, fast_big5_text);
}

// One character per call.  An unconvertible byte is consumed alone, with a
// result of 1 and a null charset.  -1 when no input is left, when the
// character does not fit, or when its charset is missing.
int big5_mbtocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                int num_args) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    if (c.in_left <= 0)
        return c.refuse();
    const run_char ch = next_of_big5(c);
    // Only the charset of the character is looked up: this runs once a
    // character.
    const XlcCharSet charset = ch.cls == char_class::other ? nullptr : charset_of(conv, ch.cls == char_class::big5 ? 1 : 0);
    if (ch.cls != char_class::other) {
        if (charset == nullptr || !c.fits(ch.units))
            return c.refuse();
        c.put_char(ch.bytes, ch.units);
    }
    c.take(ch.units);
    report_charset(args, num_args, charset);
    return c.finish(ch.cls == char_class::other ? 1 : 0);
}

// One run per call, as big5_mbstocs, with each wide character judged by its
// multibyte form in the current locale.  *from_left counts one per wide
// character.  A character that does not fit ends the run, ASCII as well as
// Big5; -1 when it is the run's first, when the first character's charset
// is missing, or when no input is left.
int big5_wcstocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                 int num_args) noexcept
{
    call<wchar_t, byte> c(from, from_left, to, to_left);
    if (c.in_left <= 0)
        return c.refuse();
    const wide_bridge wide;
    const auto fast = [&wide](run_cursor<wchar_t> &text, char_class run) {
        const uint32_t tag = wide.kept_tag(run);
        fast_run(text, [&wide, tag, run](const wchar_t *in, int, byte *&out, int &room) {
            const uint32_t form = wide.kept_form_bits(*in);
            if (form >> 16 != tag)
                return 0;
            if (run == char_class::ascii) {
                if (room < 1)
                    return 0;
                *out++ = static_cast<byte>(form);
                room--;
                return 1;
            }
            const byte pair[2] = {static_cast<byte>(form), static_cast<byte>(form >> 8)};
            return isbig5(pair) ? store_pair(word_of(pair[0], pair[1]), 1, out, room) : 0;
        });
    };
    return cut_run(conv, c, args, num_args, false, [&wide](const call<wchar_t, byte> &in) -> run_char {
        const wide_form form = wide.form_of(*in.in);
        // Only the characters of the locale's Big5 charset make a run of it.
        const bool big5 = form.cls == char_class::big5 && isbig5(form.bytes);
        return {big5 || form.cls == char_class::ascii ? form.cls : char_class::other, {form.bytes[0], form.bytes[1]}, 1};
    }, fast);
}
