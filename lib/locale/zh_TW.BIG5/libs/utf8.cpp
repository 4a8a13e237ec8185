// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Big5 text and UTF-8 text, each into the other, character by character
// through the system's conversion: the locale's own conversions for the
// calls that speak UTF-8.
#include "internal.h"

namespace vozid5 {

utf8_char decode_utf8(const byte *p, int rest)
{
    const byte lead = p[0];
    int length;
    uint32_t code;
    byte low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80)
        return {lead, 1, 0};
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2, code = lead & 0x1Fu;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3, code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4, code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 0, 1};
    }
    for (int i = 1; i < length; i++) {
        if (i >= rest || !in_range(p[i], i == 1 ? low : 0x80, i == 1 ? high : 0xBF))
            return {0, 0, i};
        code = code << 6 | (p[i] & 0x3Fu);
    }
    return {code, length, 0};
}

namespace {

// Stops before the first character that does not fit, and then counts the
// input left in its result, as the Compound Text converters do.
int finish_text(call<byte, byte> &c, int unconvertible) { return c.finish(unconvertible + (c.in_left > 0 ? c.in_left : 0)); }

// Copies a run of ASCII as far as the room goes; false when it did not all fit.
bool copy_ascii(call<byte, byte> &c)
{
    int run = 0;
    while (run < c.in_left && is_ascii(c.in[run]))
        run++;
    const int fit = c.room <= 0 ? 0 : c.room < run ? c.room : run;
    if (fit > 0) {
        c.put(c.in, fit);
        c.take(fit);
    }
    return fit == run;
}

}  // namespace

// Big5 text to UTF-8.  Bytes that begin no Big5 character, and Big5
// characters the system has no UTF-8 for, are skipped and counted.
int big5_mbstoutf8s(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    int unconvertible = 0;
    while (c.in_left > 0) {
        if (is_ascii(*c.in)) {
            if (!copy_ascii(c))
                break;
            continue;
        }
        if (c.in_left < 2 || !isbig5(c.in)) {
            unconvertible++;
            c.take(1);
            continue;
        }
        const utf8_form f = utf8_of_big5(c.in[0], c.in[1]);
        if (f.length() == 0) {
            unconvertible += 2;
            c.take(2);
            continue;
        }
        if (!c.fits(f.length()))
            break;
        for (int i = 0; i < f.length(); i++)
            c.put(f.at(i));
        c.take(2);
    }
    return finish_text(c, unconvertible);
}

// UTF-8 text to Big5.  Malformed UTF-8 (each byte of it) and characters
// that Big5 lacks (each byte of them) are skipped and counted.
int big5_utf8stombs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    int unconvertible = 0;
    while (c.in_left > 0) {
        if (is_ascii(*c.in)) {
            if (!copy_ascii(c))
                break;
            continue;
        }
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        if (ch.length == 0) {
            unconvertible += ch.malformed;
            c.take(ch.malformed);
            continue;
        }
        const big5_form f = big5_of_utf8(c.in, ch.length, ch.code);
        if (!f.is_char()) {
            unconvertible += ch.length;
            c.take(ch.length);
            continue;
        }
        if (!c.fits(2))
            break;
        const byte pair[2] = {f.lead(), f.trail()};
        c.put(pair, 2);
        c.take(ch.length);
    }
    return finish_text(c, unconvertible);
}

// Wide characters to UTF-8, each through its Big5 form in the calling
// thread's locale.  Wide characters with no form of ASCII or Big5, or whose
// Big5 form the system has no UTF-8 for, are skipped and counted.
int big5_wcstoutf8s(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<wchar_t, byte> c(from, from_left, to, to_left);
    const wide_bridge wide;
    int unconvertible = 0;
    while (c.in_left > 0) {
        const wide_form form = wide.form_of(*c.in);
        utf8_form f;
        if (form.cls == char_class::big5)
            f = utf8_of_big5(form.bytes[0], form.bytes[1]);
        if (form.cls == char_class::ascii) {
            if (!c.fits(1))
                break;
            c.put(form.bytes[0]);
        } else if (f.length() == 0) {
            unconvertible++;
        } else {
            if (!c.fits(f.length()))
                break;
            for (int i = 0; i < f.length(); i++)
                c.put(f.at(i));
        }
        c.take(1);
    }
    return c.finish(unconvertible + (c.in_left > 0 ? c.in_left : 0));
}

// UTF-8 to wide characters, each through its Big5 form, one unit of room
// each.  Malformed UTF-8 and characters that Big5 or the locale lacks are
// skipped and counted, a byte each.
int big5_utf8stowcs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, wchar_t> c(from, from_left, to, to_left);
    const wide_bridge wide;
    int unconvertible = 0;
    while (c.in_left > 0) {
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        if (ch.length == 0) {
            unconvertible += ch.malformed;
            c.take(ch.malformed);
            continue;
        }
        wide_char wc{false, 0};
        if (ch.length == 1) {
            wc = wide.of_byte(*c.in);
        } else {
            const big5_form f = big5_of_utf8(c.in, ch.length, ch.code);
            if (f.is_char())
                wc = wide.of_pair(f.lead(), f.trail());
        }
        if (!wc.exists) {
            unconvertible += ch.length;
            c.take(ch.length);
            continue;
        }
        if (!c.fits(1))
            break;
        c.put(wc.value);
        c.take(ch.length);
    }
    return c.finish(unconvertible + (c.in_left > 0 ? c.in_left : 0));
}

// UTF-8 to UTF-8: the text as it is, whatever the locale lacks, since
// UTF-8 holds it all.  Malformed UTF-8 is skipped and counted, a byte each.
int big5_utf8stoutf8s(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    int unconvertible = 0;
    while (c.in_left > 0) {
        if (is_ascii(*c.in)) {
            if (!copy_ascii(c))
                break;
            continue;
        }
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        if (ch.length == 0) {
            unconvertible += ch.malformed;
            c.take(ch.malformed);
            continue;
        }
        if (!c.fits(ch.length))
            break;
        c.put(c.in, ch.length);
        c.take(ch.length);
    }
    return finish_text(c, unconvertible);
}

}  // namespace vozid5
