// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Big5 text and UTF-8 text, each into the other, character by character
// through the system's conversion: the locale's own conversions for the
// calls that speak UTF-8.
#include "bridge.h"
#include "call.h"
#include "outputs.h"
#include "procedures.h"
#include "runs.h"
#include "wide_bridge.h"

namespace vozid5 {

// The character that begins with a byte from 0x80 up.
utf8_char decode_utf8_sequence(const byte *p, int rest)
{
    int start;
    uint32_t code;
    const int length = utf8_well_formed(p, rest, &start, &code);
    return length > 0 ? utf8_char{code, length, 0} : utf8_char{0, 0, start};
}

namespace {

// What one character that is not ASCII gives in a text converter: the
// bytes to store (none: it is skipped and counted), and the input units it
// takes.
struct text_char {
    byte bytes[utf8_form::longest];
    int length;
    int units;
};

// The shape of the text converters: runs of ASCII copied as they are, every
// other character as `next` makes it.  A stop before the first character
// that does not fit counts the input left in the result, as the Compound
// Text converters do.
template <class Fast, class Next>
int convert_text(call<byte, byte> &c, Fast fast, Next next)
{
    int unconvertible = 0;
    while (c.in_left > 0) {
        if (c.out != nullptr) {
            fast(c);
            if (c.in_left == 0)
                break;
        }
        const int run = take_run<run_of::ascii>(c, [&](const byte *p, int n) { return copy_text(c, p, n); });
        if (run < 0)
            break;
        if (run > 0)
            continue;
        const text_char ch = next(c.in, c.in_left);
        if (ch.length == 0) {
            unconvertible += ch.units;
            c.take(ch.units);
            continue;
        }
        if (!c.fits(ch.length))
            break;
        c.put(ch.bytes, ch.length);
        c.take(ch.units);
    }
    return c.finish_counting_left(unconvertible);
}

// The fast loop of the text converters, over locals: runs of ASCII copied
// 16 bytes at a time, and every other character that `one` stores at once
// (it returns the input bytes it took, 0 for a character it leaves to the
// converter's slower way, which also judges what does not fit).
template <class One>
VOZID5_INLINE void fast_text(call<byte, byte> &c, One one)
{
    const byte *in = c.in;
    byte *out = c.out;
    int left = c.in_left, room = c.room;
    while (left > 0) {
        if (is_ascii(*in)) {
            const int limit = left < room ? left : room;
            if (limit <= 0)
                break;
            const int n = copy_run<run_of::ascii>(in, limit, out);
            in += n, out += n, left -= n, room -= n;
            if (n == limit)
                continue;
        }
        int written = 0;
        const int taken = one(in, left, out, room, written);
        if (taken == 0)
            break;
        in += taken, left -= taken, out += written, room -= written;
    }
    c.in = in;
    c.in_left = left;
    c.out = out;
    c.room = room;
}

// Wide characters whose forms the wide bridge keeps, ASCII and the Big5
// characters whose UTF-8 the memo holds, in one loop over locals.
void fast_wide_to_utf8(call<wchar_t, byte> &c, const wide_bridge &wide)
{
    const wchar_t *in = c.in;
    byte *out = c.out;
    int left = c.in_left, room = c.room;
    const uint32_t ascii_tag = wide.kept_tag(char_class::ascii), big5_tag = wide.kept_tag(char_class::big5);
    for (; left > 0; in++, left--) {
        const uint32_t form = wide.kept_form_bits(*in);
        if (form >> 16 == ascii_tag && room >= 1) {
            *out++ = static_cast<byte>(form);
            room--;
            continue;
        }
        const utf8_form f = form >> 16 == big5_tag ? big5_segment_utf8.peek(form & 0xFFFF) : utf8_form();
        if (f.length() == 0 || room < 8)
            break;
        f.store_in_8(out);
        out += f.length();
        room -= f.length();
    }
    c.in = in;
    c.in_left = left;
    c.out = out;
    c.room = room;
}

text_char of_answer(utf8_form f, int units)
{
    text_char t{{}, f.length(), units};
    for (int i = 0; i < f.length(); i++)
        t.bytes[i] = f.at(i);
    return t;
}

}  // namespace

// Big5 text to UTF-8.  Bytes that begin no Big5 character, and Big5
// characters the system has no UTF-8 for, are skipped and counted.
int big5_mbstoutf8s(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    const auto fast = [](call<byte, byte> &text) {
        fast_text(text, [](const byte *in, int left, byte *out, int room, int &written) {
            if (left < 2 || room < 8)
                return 0;
            const utf8_form f = kept_utf8_of_big5(in, left);
            if (f.length() == 0)
                return 0;
            f.store_in_8(out);
            written = f.length();
            return 2;
        });
    };
    return convert_text(c, fast, [](const byte *in, int left) {
        return left >= 2 && is_big5_code(in[0], in[1]) ? of_answer(utf8_of_big5(in[0], in[1]), 2) : text_char{{}, 0, 1};
    });
}

// UTF-8 text to Big5.  Malformed UTF-8 and characters that Big5 lacks are
// skipped and counted, a byte each.
int big5_utf8stombs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    const auto fast = [](call<byte, byte> &text) {
        fast_text(text, [](const byte *in, int left, byte *out, int room, int &written) {
            const short_utf8 ch = read_short_utf8(in, left);
            if (ch.length == 0 || room < 2)
                return 0;
            const big5_form f = kept_big5_of_utf8(in, left, ch.code);
            if (!f.is_char())
                return 0;
            store_word(out, f.pair());
            written = 2;
            return ch.length;
        });
    };
    return convert_text(c, fast, [](const byte *in, int left) {
        const utf8_char ch = decode_utf8(in, left);
        if (ch.length == 0)
            return text_char{{}, 0, ch.malformed};
        const big5_form f = big5_of_utf8(in, ch.length, ch.code);
        return f.is_char() ? text_char{{f.lead(), f.trail()}, 2, ch.length} : text_char{{}, 0, ch.length};
    });
}

// UTF-8 to UTF-8: the text as it is, whatever the locale lacks, since
// UTF-8 holds it all.  Malformed UTF-8 is skipped and counted, a byte each.
int big5_utf8stoutf8s(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    const auto fast = [](call<byte, byte> &text) {
        fast_text(text, [](const byte *in, int left, byte *out, int room, int &written) {
            const short_utf8 ch = read_short_utf8(in, left);
            if (ch.length == 0 || room < ch.length)
                return 0;
            out[0] = in[0];
            out[1] = in[1];
            if (ch.length == 3)
                out[2] = in[2];
            written = ch.length;
            return ch.length;
        });
    };
    return convert_text(c, fast, [](const byte *in, int left) {
        const utf8_char ch = decode_utf8(in, left);
        text_char t{{}, ch.length, ch.length == 0 ? ch.malformed : ch.length};
        for (int i = 0; i < ch.length; i++)
            t.bytes[i] = in[i];
        return t;
    });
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
        if (c.out != nullptr)
            fast_wide_to_utf8(c, wide);
        if (c.in_left == 0)
            break;
        const wide_form form = wide.form_of(*c.in);
        const text_char t = form.cls == char_class::big5    ? of_answer(utf8_of_big5(form.bytes[0], form.bytes[1]), 1)
                            : form.cls == char_class::ascii ? text_char{{form.bytes[0]}, 1, 1}
                                                            : text_char{{}, 0, 1};
        if (t.length == 0) {
            unconvertible++;
        } else if (!c.fits(t.length)) {
            break;
        } else {
            c.put(t.bytes, t.length);
        }
        c.take(1);
    }
    return c.finish_counting_left(unconvertible);
}

// UTF-8 to wide characters, each through its Big5 form, one unit of room
// each.  Malformed UTF-8 and characters that Big5 or the locale lacks are
// skipped and counted, a byte each.
int big5_utf8stowcs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<byte, wchar_t> c(from, from_left, to, to_left);
    wide_output out(c);
    int unconvertible = 0;
    while (c.in_left > 0) {
        c.take(out.fast_utf8(c.in, c.in_left));
        if (c.in_left == 0)
            break;
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        const int units = ch.length == 0 ? ch.malformed : ch.length;
        const outcome s = ch.length == 0 ? outcome::skipped
                         : ch.length == 1 ? (out.text(c.in, 1) == 1 ? outcome::stored : outcome::full)
                                          : out.utf8(c.in, ch.length, ch.code);
        if (s == outcome::full)
            break;
        if (s == outcome::skipped)
            unconvertible += units;
        c.take(units);
    }
    return c.finish_counting_left(unconvertible);
}

}  // namespace vozid5
