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
#include "internal.h"

namespace vozid5 {
namespace {

// The charsets reported for each run: the first charset of the locale's
// first code set (ASCII) and of its second (Big5), or null where the locale
// has no such code set.
struct locale_charsets {
    XlcCharSet ascii;
    XlcCharSet big5;
};

locale_charsets charsets_of(XlcConv conv)
{
    const XLCdGenericPart &gen = reinterpret_cast<XLCd>(conv->state)->core->gen;
    return {gen.codeset_num >= 1 ? gen.codeset_list[0]->charset_list[0] : nullptr,
            gen.codeset_num >= 2 ? gen.codeset_list[1]->charset_list[0] : nullptr};
}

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
    int unconvertible = 0;
    bool stored_any = false;
    while (c.in_left > 0) {
        int run = 0;
        while (run < c.in_left && is_ascii(c.in[run]))
            run++;
        if (run > 0) {
            const int taken = out.text(c.in, run);
            c.take(taken);
            stored_any |= taken > 0;
            if (taken < run)
                break;
            continue;
        }
        if (c.in_left >= 2 && isbig5(c.in)) {
            const stored s = out.pair(c.in[0], c.in[1]);
            if (s == stored::full)
                break;
            if (s == stored::none)
                unconvertible += 2;
            stored_any |= s == stored::yes;
            c.take(2);
            continue;
        }
        c.take(1);
        unconvertible++;
    }
    if (!stored_any && c.in_left > 0)
        return c.refuse();
    return c.finish(unconvertible);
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
    const locale_charsets sets = charsets_of(conv);
    call<byte, byte> c(from, from_left, to, to_left);
    char_class run = char_class::other;  // other: no character has joined yet
    XlcCharSet charset = nullptr;
    int unconvertible = 0;

    while (c.in_left > 0) {
        if (c.in_left >= 2 && isbig5(c.in)) {
            if (run == char_class::ascii)
                break;
            if (sets.big5 == nullptr || (!c.fits(2) && run == char_class::other))
                return c.refuse();
            if (!c.fits(2))
                break;
            run = char_class::big5;
            charset = sets.big5;
            c.put(c.in, 2);
            c.take(2);
        } else if (is_ascii(*c.in)) {
            if (run == char_class::big5)
                break;
            if (sets.ascii == nullptr)
                return c.refuse();
            run = char_class::ascii;
            charset = sets.ascii;
            if (!c.fits(1))
                break;
            c.put(c.in, 1);
            c.take(1);
        } else {
            c.take(1);
            unconvertible++;
        }
    }
    report_charset(args, num_args, charset);
    return c.finish(unconvertible);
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
    const locale_charsets sets = charsets_of(conv);
    XlcCharSet charset = nullptr;
    int unconvertible = 0;
    if (c.in_left >= 2 && isbig5(c.in)) {
        if (sets.big5 == nullptr || !c.fits(2))
            return c.refuse();
        c.put(c.in, 2);
        c.take(2);
        charset = sets.big5;
    } else if (is_ascii(*c.in)) {
        if (sets.ascii == nullptr || !c.fits(1))
            return c.refuse();
        c.put(c.in, 1);
        c.take(1);
        charset = sets.ascii;
    } else {
        c.take(1);
        unconvertible = 1;
    }
    report_charset(args, num_args, charset);
    return c.finish(unconvertible);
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
    const locale_charsets sets = charsets_of(conv);
    const wide_bridge wide;
    char_class run = char_class::other;  // other: no character has joined yet
    XlcCharSet charset = nullptr;
    int unconvertible = 0;

    while (c.in_left > 0) {
        const wide_form form = wide.form_of(*c.in);
        if (form.cls == char_class::other) {
            unconvertible++;
            c.take(1);
            continue;
        }
        if (run != char_class::other && run != form.cls)
            break;
        const bool big5 = form.cls == char_class::big5;
        const int size = big5 ? 2 : 1;
        if (run == char_class::other && ((big5 ? sets.big5 : sets.ascii) == nullptr || !c.fits(size)))
            return c.refuse();
        if (!c.fits(size))
            break;
        run = form.cls;
        charset = big5 ? sets.big5 : sets.ascii;
        c.put(form.bytes, size);
        c.take(1);
    }
    report_charset(args, num_args, charset);
    return c.finish(unconvertible);
}

namespace vozid5 {

// UTF-8 text cut into runs as big5_mbstocs cuts Big5 text, each character
// judged by its Big5 form: one run per call, of ASCII or of Big5 (written
// as Big5), with malformed UTF-8 and characters Big5 lacks skipped and
// counted, a byte each.  A Big5 character that does not fit ends the run;
// -1 when it is the run's first, or when the first character's charset is
// missing.  An ASCII character that does not fit ends the run too.
int big5_utf8stocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                   int num_args) noexcept
{
    const locale_charsets sets = charsets_of(conv);
    call<byte, byte> c(from, from_left, to, to_left);
    char_class run = char_class::other;  // other: no character has joined yet
    XlcCharSet charset = nullptr;
    int unconvertible = 0;

    while (c.in_left > 0) {
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        if (ch.length == 0) {
            unconvertible += ch.malformed;
            c.take(ch.malformed);
            continue;
        }
        if (ch.length == 1) {
            if (run == char_class::big5)
                break;
            if (sets.ascii == nullptr)
                return c.refuse();
            run = char_class::ascii;
            charset = sets.ascii;
            if (!c.fits(1))
                break;
            c.put(c.in, 1);
            c.take(1);
            continue;
        }
        const big5_form f = big5_of_utf8(c.in, ch.length, ch.code);
        if (!f.is_char()) {
            unconvertible += ch.length;
            c.take(ch.length);
            continue;
        }
        if (run == char_class::ascii)
            break;
        if (sets.big5 == nullptr || (!c.fits(2) && run == char_class::other))
            return c.refuse();
        if (!c.fits(2))
            break;
        run = char_class::big5;
        charset = sets.big5;
        const byte pair[2] = {f.lead(), f.trail()};
        c.put(pair, 2);
        c.take(ch.length);
    }
    report_charset(args, num_args, charset);
    return c.finish(unconvertible);
}

}  // namespace vozid5
