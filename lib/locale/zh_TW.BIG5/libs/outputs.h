// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Where decoded and joined text goes: Big5 text, wide characters, or
// UTF-8 text.  Each output takes runs of text and characters of the sets
// the decoders read, as the bridge answers for them in its own form, and
// says what it made of each.
#ifndef VOZID5_OUTPUTS_H
#define VOZID5_OUTPUTS_H

#include "bridge.h"
#include "call.h"
#include "runs.h"
#include "wide_bridge.h"

namespace vozid5 {

// An output that takes every character through its Big5 form: each
// character of another set is stored as the Big5 character the bridge
// gives for it, and is skipped where Big5 lacks it.
template <class Output>
class through_big5 {
public:
    outcome put_answer(big5_form f) { return f.is_char() ? self().pair(f.lead(), f.trail()) : outcome::skipped; }

    // A pair of a 94 by 94 set or of an extended segment.
    outcome of_pair(ct_set row, int part, byte c1, byte c2)
    {
        if (row == ct_set_big5_segment) {
            return is_big5_code(c1, c2) ? self().pair(c1, c2) : outcome::skipped;
        }
        if (row == ct_set_big5_halves) {
            const big5_pair p = big5_of_half(part, c1, c2);
            return p.lead != 0 ? of_pair(ct_set_big5_segment, 0, p.lead, p.trail) : outcome::skipped;
        }
        return put_answer(vozid5::of_pair<big5_form>(row, part, c1, c2));
    }
    outcome gr96(ct_set row, byte b) { return put_answer(big5_of_gr96(row, b)); }
    outcome utf8(const byte *bytes, int length, uint32_t code) { return put_answer(big5_of_utf8(bytes, length, code)); }

private:
    Output &self() { return static_cast<Output &>(*this); }
};

// Big5 text.
class big5_output : public through_big5<big5_output> {
public:
    explicit big5_output(call<byte, byte> &c) : c_(c) {}

    outcome pair(byte lead, byte trail)
    {
        if (!c_.fits(2))
            return outcome::full;
        c_.put_pair(lead, trail);
        return outcome::stored;
    }
    int text(const byte *p, int n) { return copy_text(c_, p, n); }

    // The decoders' loop without tokens (see ct_decoder::fast), on cursors
    // of its own: the run of GL text, and the run of CNS 11643 pairs whose
    // Big5 characters the memo holds, at `in`, each looked at as far as `n`
    // bytes and stored as far as the room goes; the bytes taken.  Only with
    // an output area (writes()).
    using unit = byte;
    bool writes() const { return c_.out != nullptr; }
    unit *out() const { return c_.out; }
    static int fast_text(const byte *in, int n, byte *&out, int &room)
    {
        const int limit = n < room ? n : room;
        if (limit <= 0)
            return 0;
        const int taken = copy_run<run_of::gl_text>(in, limit, out);
        out += taken;
        room -= taken;
        return taken;
    }
    static int fast_cns(int plane, const byte *in, int n, byte *&out, int &room)
    {
        const int pairs = (n < room ? n : room) / 2;
        int i = 0;
        for (; i < pairs && both_high(in + 2 * i); i++) {
            const big5_form f = cns_big5.peek(cns_key_at(plane, in + 2 * i));
            if (!f.is_char())
                break;
            store_word(out + 2 * i, f.pair());
        }
        out += 2 * i;
        room -= 2 * i;
        return 2 * i;
    }

    // Joining a segment: its ASCII and its Big5 characters, stored as they
    // are, as far as the room goes; the bytes taken.
    int fast_join(const byte *in, int n)
    {
        if (c_.out == nullptr)
            return 0;
        byte *out = c_.out;
        int room = c_.room, i = 0;
        while (i < n) {
            if (is_ascii(in[i])) {
                const int limit = n - i < room ? n - i : room;
                if (limit <= 0)
                    break;
                const int taken = copy_run<run_of::ascii>(in + i, limit, out);
                i += taken, out += taken, room -= taken;
                continue;
            }
            // A run of Big5 characters, looked for first, then copied at once.
            const int run = big5_run_length(in + i, n - i < room ? n - i : room);
            if (run == 0)
                break;
            copy_bytes(out, in + i, run);
            i += run, out += run, room -= run;
        }
        c_.out = out;
        c_.room = room;
        return i;
    }

private:
    call<byte, byte> &c_;
};

// Wide characters, one unit of room each.
class wide_output : public through_big5<wide_output> {
public:
    explicit wide_output(call<byte, wchar_t> &c) : c_(c) {}

    outcome pair(byte lead, byte trail) { return put(wide_.of_pair(lead, trail)); }
    // Stores the wide characters of as many of n ASCII bytes as fit, and
    // returns how many bytes that was.
    int text(const byte *p, int n)
    {
        if (wide_.ascii_is_itself() && c_.out != nullptr) {
            const int limit = n < c_.room ? n : c_.room;
            const int taken = limit > 0 ? copy_run<run_of::ascii>(p, limit, c_.out) : 0;
            c_.out += taken;
            c_.room -= taken;
            return taken;
        }
        int i = 0;
        for (; i < n; i++)
            if (put(wide_.of_byte(p[i])) == outcome::full)
                break;
        return i;
    }

    // As big5_output's: each character's wide character as the bridge
    // keeps it, where it keeps one.
    using unit = wchar_t;
    bool writes() const { return c_.out != nullptr; }
    unit *out() const { return c_.out; }
    int fast_text(const byte *in, int n, wchar_t *&out, int &room) const
    {
        const int limit = n < room ? n : room;
        if (limit <= 0)
            return 0;
        int i = 0;
        if (wide_.ascii_is_itself()) {
            i = copy_run<run_of::gl_text>(in, limit, out);
        } else {
            for (; i < limit && in_run<run_of::gl_text>(in[i]); i++) {
                const wide_char wc = wide_.kept_of_byte(in[i]);
                if (!wc.exists)
                    break;
                out[i] = wc.value;
            }
        }
        out += i;
        room -= i;
        return i;
    }
    int fast_cns(int plane, const byte *in, int n, wchar_t *&out, int &room) const
    {
        const int limit = n / 2 < room ? n / 2 : room;
        int i = 0;
        for (; i < limit && both_high(in + 2 * i); i++) {
            const big5_form f = cns_big5.peek(cns_key_at(plane, in + 2 * i));
            if (!f.is_char())
                break;
            const wide_char wc = wide_.kept_of_pair(f.lead(), f.trail());
            if (!wc.exists)
                break;
            out[i] = wc.value;
        }
        out += i;
        room -= i;
        return 2 * i;
    }

    // The run of UTF-8 at `in`, `n` bytes, as far as its characters'
    // wide characters are kept and the room goes: the bytes taken.
    int fast_utf8(const byte *in, int n)
    {
        if (c_.out == nullptr)
            return 0;
        wchar_t *out = c_.out;
        int room = c_.room, i = 0;
        while (i < n && room > 0) {
            if (is_ascii(in[i]) && wide_.ascii_is_itself()) {
                const int limit = n - i < room ? n - i : room;
                const int taken = copy_run<run_of::ascii>(in + i, limit, out);
                i += taken, out += taken, room -= taken;
                continue;
            }
            const short_utf8 ch = read_short_utf8(in + i, n - i);
            const big5_form f = ch.length != 0 ? kept_big5_of_utf8(in + i, n - i, ch.code) : big5_form();
            const wide_char wc = f.is_char() ? wide_.kept_of_pair(f.lead(), f.trail()) : wide_char{false, 0};
            if (!wc.exists)
                break;
            *out++ = wc.value;
            room--;
            i += ch.length;
        }
        c_.out = out;
        c_.room = room;
        return i;
    }

private:
    outcome put(wide_char wc)
    {
        if (!wc.exists)
            return outcome::skipped;
        if (!c_.fits(1))
            return outcome::full;
        c_.put(wc.value);
        return outcome::stored;
    }

    call<byte, wchar_t> &c_;
    wide_bridge wide_;
};

// UTF-8 text: every character straight from its own set, so that what
// Big5 lacks is kept.
class utf8_output {
public:
    explicit utf8_output(call<byte, byte> &c) : c_(c) {}

    int text(const byte *p, int n) { return copy_text(c_, p, n); }
    outcome pair(byte lead, byte trail) { return put_answer(utf8_of_big5(lead, trail)); }
    outcome of_pair(ct_set row, int part, byte c1, byte c2)
    {
        if (row == ct_set_big5_segment)
            return pair(c1, c2);
        return put_answer(vozid5::of_pair<utf8_form>(row, part, c1, c2));
    }
    // Latin-1's right half is Unicode's U+00A0 to U+00FF.
    outcome gr96(ct_set row, byte b)
    {
        if (row != ct_set_latin1)
            return put_answer(ask_utf8(answers_of[row].answers, size_t{b} - 0xA0, &b, 1));
        const byte bytes[2] = {static_cast<byte>(0xC0 | b >> 6), static_cast<byte>(0x80 | (b & 0x3F))};
        return put(bytes, 2);
    }
    outcome utf8(const byte *bytes, int length, uint32_t) { return put(bytes, length); }

    // As big5_output's, each CNS 11643 character straight into UTF-8.
    using unit = byte;
    bool writes() const { return c_.out != nullptr; }
    unit *out() const { return c_.out; }
    static int fast_text(const byte *in, int n, byte *&out, int &room) { return big5_output::fast_text(in, n, out, room); }
    static int fast_cns(int plane, const byte *in, int n, byte *&out, int &room)
    {
        int i = 0;
        // While 8 bytes fit, each answer is stored whole, its bytes past
        // the character's overwritten by the next.
        for (; i + 2 <= n && room >= 8 && both_high(in + i); i += 2) {
            const utf8_form f = cns_utf8.peek(cns_key_at(plane, in + i));
            if (f.length() == 0)
                break;
            f.store_in_8(out);
            out += f.length();
            room -= f.length();
        }
        return i;
    }
    outcome put_answer(utf8_form f)
    {
        if (f.length() == 0)
            return outcome::skipped;
        byte bytes[utf8_form::longest];
        for (int i = 0; i < f.length(); i++)
            bytes[i] = f.at(i);
        return put(bytes, f.length());
    }

private:
    outcome put(const byte *bytes, int length)
    {
        if (!c_.fits(length))
            return outcome::full;
        c_.put(bytes, length);
        return outcome::stored;
    }

    call<byte, byte> &c_;
};

}  // namespace vozid5

#endif
