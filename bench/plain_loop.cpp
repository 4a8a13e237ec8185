// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "plain_loop.h"

#include <iconv.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bridge.h"
#include "procedures.h"

namespace vozid5::bench {
namespace {

using cns_char = plain_loops::cns_char;
using packed_utf8 = plain_loops::packed_utf8;

// Besides the planes 1 to 3: what G0 or G1 was last designated to.
constexpr int no_designation = -1, ascii = 0, latin1 = 4;

// The system's answer for one character, or 0 bytes.
size_t ask(iconv_t cd, const unsigned char *form, size_t length, unsigned char *out, size_t room)
{
    char *i = reinterpret_cast<char *>(const_cast<unsigned char *>(form)), *o = reinterpret_cast<char *>(out);
    size_t il = length, ol = room;
    // One descriptor serves thousands of questions, so each begins from the initial state,
    // whatever the one before left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A character without a counterpart, an incomplete one and an answer larger than `room` all
    // end here as 0 bytes.
    if (iconv(cd, &i, &il, &o, &ol) == size_t(-1))
        return 0;
    return room - ol;
}

// Two bytes are plane 1; SS2 and a plane byte lead the four-byte form, so SS2 A2 C4 E3 gives {2,
// C4, E3}. The length is tested first, because after a failed `ask` the buffer may still hold an
// older answer. Plane 0 means no character.
cns_char cns_of_euc(const unsigned char *euc, size_t n)
{
    if (n == 2 && is_gr94(euc[0]) && is_gr94(euc[1]))
        return {1, euc[0], euc[1]};
    if (n == 4 && euc[0] == SS2 && (euc[1] == 0xA2 || euc[1] == 0xA3))
        return {static_cast<uint8_t>(euc[1] - 0xA0), euc[2], euc[3]};
    return {0, 0, 0};
}

// The length goes in the top byte and the text from the lowest byte up: E4 B8 80 becomes
// 0x0380B8E4. No answer, or one of four bytes, becomes 0.
packed_utf8 pack(const unsigned char *utf8, size_t n)
{
    if (n == 0 || n > 3)
        return 0;
    packed_utf8 p = packed_utf8(n) << 24;
    for (size_t i = 0; i < n; i++)
        p |= packed_utf8(utf8[i]) << (8 * i);
    return p;
}

// Each plane takes 14 bits, seven for each byte: plane 2 with A1 A1 is 16384 + 33 * 128 + 33 =
// 20641. The masks keep any byte pair of planes 1 to 3 below 3 << 14, the size of the tables, so
// decode_ct can pass unchecked input bytes.
size_t plane_index(int plane, unsigned char c1, unsigned char c2)
{
    return size_t(plane - 1) << 14 | size_t(c1 & 0x7F) << 7 | (c2 & 0x7F);
}

// The ASCII bytes Compound Text carries as text: the graphic characters,
// SPACE, DEL, TAB and LF.  Any other control byte is dropped.
struct text_bytes {
    // ESC and the bytes from 0x80 up stay false, so a run in decode_ct stops at an escape sequence
    // or a two-byte character.
    bool is[256];
    constexpr text_bytes() : is{}
    {
        for (int b = 0x20; b <= 0x7F; b++)
            is[b] = true;
        is['\t'] = is['\n'] = true;
    }
};
constexpr text_bytes text;

// A character that is not ASCII: what it becomes, and the input bytes it
// takes (0: cut short at the end of the input).
struct read_char {
    // With plane 0 the character has no counterpart, and encode_ct passes over its units without
    // writing.
    cns_char cns;
    size_t units;
};

// The length of the UTF-8 character a lead byte begins, 1 for a byte that
// begins none.
size_t utf8_length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1; }
// E4 B8 AD gives 0x4000 + 0xE00 + 0x2D = 0x4E2D. Lengths 1 and 4 get a value that the callers'
// test against 0x10000 turns away before a table is indexed.
uint32_t utf8_code(const unsigned char *p, size_t n)
{
    if (n == 2)
        return uint32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    if (n == 3)
        return uint32_t(p[0] & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return 0x110000;  // beyond what the tables hold
}

// ASCII from `in` to the next byte that is not, or an ESC, which Compound
// Text cannot carry as text and which is skipped; then each character as
// `next` reads it, each run in its set after its designation.
template <class Next>
size_t encode_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room, Next next)
{
    const unsigned char *const end = in + length;
    unsigned char *o = out, *const out_end = out + room;
    // One variable follows both G0 and G1, so a change between ASCII and a plane writes a
    // designation each time, and the first run of a text always has one.
    int designated = no_designation;
    while (in < end) {
        if (*in < 0x80) {
            const unsigned char *run = in;
            while (in < end && *in < 0x80 && *in != ESC)
                in++;
            if (in == run) {  // ESC
                in++;
                continue;
            }
            const size_t n = size_t(in - run), designation = designated == ascii ? 0 : 3;
            // Designation and run are checked together and written whole or not at all, so the
            // output does not end in a designation without its text.
            if (size_t(out_end - o) < designation + n)
                break;
            if (designation != 0) {
                memcpy(o, "\x1b(B", 3);
                o += 3;
                designated = ascii;
            }
            memcpy(o, run, n);
            o += n;
            continue;
        }
        const read_char c = next(in, end);
        // Ends the conversion; what was written before the incomplete character is still returned.
        if (c.units == 0)
            break;
        // Skipped before any designation is considered, so a dropped character between two of the
        // same plane does not cost a second one.
        if (c.cns.plane == 0) {
            in += c.units;
            continue;
        }
        // Latin-1's right half in G1 after ESC - A, a byte each.
        const bool one_byte = c.cns.plane == latin1;
        // The first character of a plane takes 4 + 2 bytes and the next of the same plane 2; a
        // Latin-1 character takes 3 + 1 and then 1.
        const size_t designation = c.cns.plane == designated ? 0 : one_byte ? 3 : 4, size = one_byte ? 1 : 2;
        if (size_t(out_end - o) < designation + size)
            break;
        if (designation != 0) {
            memcpy(o, one_byte ? "\x1b-A" : "\x1b$)", 3);
            // The final byte names the plane: 'G' for 1, 'H' for 2, 'I' for 3. decode_ct subtracts
            // the same 'F' to get it back.
            if (!one_byte)
                o[3] = static_cast<unsigned char>('F' + c.cns.plane);
            o += designation;
            designated = c.cns.plane;
        }
        // The bytes go out with the high bit set, as they stand in the table, which is what
        // selects G1 for a reader.
        o[0] = c.cns.c1;
        if (!one_byte)
            o[1] = c.cns.c2;
        o += size;
        in += c.units;
    }
    return size_t(o - out);
}

// Compound Text as encode_ct writes it; each character goes to `put`
// (plane index, output cursor, end of room), which returns false when it
// does not fit.
template <class Put>
size_t decode_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room, Put put)
{
    const unsigned char *const end = in + length;
    unsigned char *o = out, *const out_end = out + room;
    int plane = 0;  // the CNS 11643 plane in G1, 0 for none
    while (in < end) {
        if (*in == ESC) {
            // This designates G0, which the bytes below 0x80 use, so the plane in G1 stays in
            // force.
            if (end - in >= 3 && in[1] == '(' && in[2] == 'B') {
                in += 3;
            } else if (end - in >= 4 && in[1] == '$' && in[2] == ')' && in[3] >= 'G' && in[3] <= 'I') {
                plane = in[3] - 'F';
                in += 4;
            } else {
                in++;
            }
            continue;
        }
        if (*in < 0x80) {
            const unsigned char *run = in;
            while (in < end && text.is[*in])
                in++;
            // The byte is below 0x80 and not ESC, yet no text, so it is dropped alone; without
            // this step the loop would not advance.
            if (in == run) {  // a control byte
                in++;
                continue;
            }
            const size_t n = size_t(in - run);
            if (size_t(out_end - o) < n)
                break;
            memcpy(o, run, n);
            o += n;
            continue;
        }
        // A single byte at the end cannot make a pair, so the text ends before it.
        if (end - in < 2)
            break;
        // The plane is tested first because plane_index needs 1 or more; with none designated the
        // pair is skipped. A false from `put` means no room, and ends the text with the pair
        // unread.
        if (plane != 0 && !put(plane_index(plane, in[0], in[1]), o, out_end))
            break;
        in += 2;
    }
    return size_t(o - out);
}

// ASCII copied in runs, every other character as `next` writes it; `next`
// returns the input bytes it took, 0 when the character does not fit or is
// cut short.
template <class Next>
size_t convert_text(const unsigned char *in, size_t length, unsigned char *out, size_t room, Next next)
{
    const unsigned char *const end = in + length;
    unsigned char *o = out, *const out_end = out + room;
    while (in < end) {
        // ESC and the other control bytes are copied like letters here, since neither Big5 nor
        // UTF-8 text uses escape sequences.
        if (*in < 0x80) {
            const unsigned char *run = in;
            while (in < end && *in < 0x80)
                in++;
            const size_t n = size_t(in - run);
            // A run that does not fit is left out whole, not cut at the end of the room.
            if (size_t(out_end - o) < n)
                break;
            memcpy(o, run, n);
            o += n;
            continue;
        }
        const size_t taken = next(in, end, o, out_end);
        if (taken == 0)
            break;
        in += taken;
    }
    return size_t(o - out);
}

// A packed 0 has length 0, so it writes nothing and still returns true: the caller goes on past a
// character without a counterpart. False is kept for lack of room, and then `o` has not moved.
bool put_utf8(packed_utf8 p, unsigned char *&o, unsigned char *out_end)
{
    const size_t n = p >> 24;
    if (size_t(out_end - o) < n)
        return false;
    for (size_t i = 0; i < n; i++)
        o[i] = static_cast<unsigned char>(p >> (8 * i));
    o += n;
    return true;
}

// The high byte goes first, so 0xA440 is written as A4 40. The 0 that stands for no counterpart is
// tested before the room, so it succeeds even when the area is full.
bool put_big5(uint16_t pair, unsigned char *&o, unsigned char *out_end)
{
    if (pair == 0)
        return true;
    if (out_end - o < 2)
        return false;
    o[0] = static_cast<unsigned char>(pair >> 8);
    o[1] = static_cast<unsigned char>(pair);
    o += 2;
    return true;
}

}  // namespace

plain_loops::plain_loops()
    : cns_of_big5_(0x10000), cns_of_code_(0x10000), big5_of_cns_(3 << 14), utf8_of_cns_(3 << 14),
      utf8_of_big5_(0x10000), big5_of_code_(0x10000), careful_of_big5_(0x10000)
{
    iconv_t big5_euc = iconv_open("EUC-TW", "BIG5"), euc_big5 = iconv_open("BIG5", "EUC-TW");
    iconv_t big5_utf8 = iconv_open("UTF-8", "BIG5"), euc_utf8 = iconv_open("UTF-8", "EUC-TW");
    iconv_t utf8_big5 = iconv_open("BIG5", "UTF-8"), utf8_euc = iconv_open("EUC-TW", "UTF-8");
    unsigned char answer[8];
    for (size_t pair = 0; pair < 0x10000; pair++) {
        const unsigned char big5[2] = {static_cast<unsigned char>(pair >> 8), static_cast<unsigned char>(pair)};
        if (!isbig5(big5))
            continue;
        cns_of_big5_[pair] = cns_of_euc(answer, ask(big5_euc, big5, 2, answer, 4));

        utf8_of_big5_[pair] = pack(answer, ask(big5_utf8, big5, 2, answer, 4));
    }
    for (uint32_t code = 0x80; code < 0x10000; code++) {
        if (code >= 0xD800 && code < 0xE000)
            continue;
        const unsigned char utf8[3] = {static_cast<unsigned char>(code < 0x800 ? 0xC0 | code >> 6 : 0xE0 | code >> 12),
                                       static_cast<unsigned char>(code < 0x800 ? 0x80 | (code & 0x3F)
                                                                               : 0x80 | (code >> 6 & 0x3F)),
                                       static_cast<unsigned char>(0x80 | (code & 0x3F))};
        const size_t n = code < 0x800 ? 2 : 3;
        cns_of_code_[code] = code >= 0xA0 && code <= 0xFF ? cns_char{latin1, static_cast<uint8_t>(code), 0}
                                                          : cns_of_euc(answer, ask(utf8_euc, utf8, n, answer, 4));
        if (ask(utf8_big5, utf8, n, answer, 2) == 2 && isbig5(answer))
            big5_of_code_[code] = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
    }
    // The careful loop's forms, by the pair as it lies in memory: its
    // Compound Text pair as it is stored, under the tag of its plane, or
    // the tag of what else the pair is.
    for (size_t lead = 0; lead < 0x100; lead++)
        for (size_t trail = 0; trail < 0x100; trail++) {
            const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            uint16_t key;
            memcpy(&key, pair, 2);
            uint32_t f = careful_no_code << 16;
            if (lead < 0x80) {
                f = careful_ascii_lead << 16;
            } else if (isbig5(pair)) {
                const cns_char &c = cns_of_big5_[lead << 8 | trail];
                const unsigned char gr[2] = {c.c1, c.c2};
                uint16_t stored;
                memcpy(&stored, gr, 2);
                f = c.plane != 0 ? uint32_t(c.plane) << 16 | stored : careful_no_cns << 16;
            }
            careful_of_big5_[key] = f;
        }
    for (int plane = 1; plane <= 3; plane++)
        for (int c1 = 0xA1; c1 <= 0xFE; c1++)
            for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
                const unsigned char euc[4] = {SS2, static_cast<unsigned char>(0xA0 + plane), static_cast<unsigned char>(c1),
                                              static_cast<unsigned char>(c2)};
                const unsigned char *form = plane == 1 ? euc + 2 : euc;
                const size_t n = plane == 1 ? 2 : 4, at = plane_index(plane, euc[2], euc[3]);
                if (ask(euc_big5, form, n, answer, 4) == 2 && isbig5(answer))
                    big5_of_cns_[at] = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
                utf8_of_cns_[at] = pack(answer, ask(euc_utf8, form, n, answer, 4));
            }
    for (iconv_t cd : {big5_euc, euc_big5, big5_utf8, euc_utf8, utf8_big5, utf8_euc})
        iconv_close(cd);
}

size_t plain_loops::big5_to_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    return encode_ct(in, length, out, room, [this](const unsigned char *p, const unsigned char *end) {
        // A lone last byte ends the text. A pair that is not Big5 takes one byte, so that the
        // second can still begin a character.
        if (end - p < 2)
            return read_char{{}, 0};
        if (!isbig5(p))
            return read_char{{}, 1};
        return read_char{cns_of_big5_[size_t(p[0]) << 8 | p[1]], 2};
    });
}

size_t plain_loops::utf8_to_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    return encode_ct(in, length, out, room, [this](const unsigned char *p, const unsigned char *end) {
        const size_t n = utf8_length(*p);
        if (size_t(end - p) < n)
            return read_char{{}, 0};
        const uint32_t code = utf8_code(p, n);
        // A four-byte character is passed over whole, as its code lies beyond the table and gets
        // plane 0.
        return read_char{code < 0x10000 ? cns_of_code_[code] : cns_char{}, n};
    });
}

size_t plain_loops::ct_to_big5(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    return decode_ct(in, length, out, room, [this](size_t at, unsigned char *&o, unsigned char *out_end) {
        return put_big5(big5_of_cns_[at], o, out_end);
    });
}

size_t plain_loops::ct_to_utf8(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    return decode_ct(in, length, out, room, [this](size_t at, unsigned char *&o, unsigned char *out_end) {
        return put_utf8(utf8_of_cns_[at], o, out_end);
    });
}

size_t plain_loops::big5_to_utf8(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    return convert_text(in, length, out, room,
                        [this](const unsigned char *p, const unsigned char *end, unsigned char *&o, unsigned char *out_end) {
                            // Returning 1 drops the byte and goes on; 0 would make convert_text
                            // stop. A lone last byte is dropped this way too.
                            if (end - p < 2 || !isbig5(p))
                                return size_t(1);
                            // The two bytes count as taken even when the table holds nothing for
                            // them, so 0 here means lack of room alone.
                            return put_utf8(utf8_of_big5_[size_t(p[0]) << 8 | p[1]], o, out_end) ? size_t(2) : 0;
                        });
}

size_t plain_loops::utf8_to_big5(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    return convert_text(in, length, out, room,
                        [this](const unsigned char *p, const unsigned char *end, unsigned char *&o, unsigned char *out_end) {
                            const size_t n = utf8_length(*p);
                            if (size_t(end - p) < n)
                                return size_t(0);
                            const uint32_t code = utf8_code(p, n);
                            // A character without a Big5 pair, or beyond the table, becomes pair
                            // 0: nothing is written and its `n` bytes are taken.
                            return put_big5(code < 0x10000 ? big5_of_code_[code] : 0, o, out_end) ? n : 0;
                        });
}

namespace {

// The careful loop, given room for anything the text can become (4 bytes
// a byte: an ASCII byte between two characters of CNS 11643 takes ESC ( B
// with it), so that nothing is tested for room at all.
size_t careful_with_ample_room(const unsigned char *in, size_t length, unsigned char *out, const uint32_t *forms,
                               uint32_t ascii_tag, uint32_t ascii_lead, uint32_t no_cns)
{
    const unsigned char *const end = in + length;
    unsigned char *o = out;
    static constexpr unsigned char designations[4][4] = {
        {0x1B, '(', 'B', 0}, {0x1B, '$', ')', 'G'}, {0x1B, '$', ')', 'H'}, {0x1B, '$', ')', 'I'}};
    uint32_t designated = ~uint32_t{0};  // nothing yet
    while (in < end) {
        if (*in < 0x80) {
            if (designated != ascii_tag) {
                memcpy(o, designations[0], 4);
                o += 3;
                designated = ascii_tag;
            }
#ifdef __SSE2__
            const __m128i esc = _mm_set1_epi8(ESC);
            while (end - in >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
                const unsigned stop = unsigned(_mm_movemask_epi8(v)) | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, esc)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
                if (stop != 0) {
                    const unsigned n = unsigned(__builtin_ctz(stop));
                    in += n;
                    o += n;
                    goto stopped;
                }
                in += 16;
                o += 16;
            }
#endif
            while (in < end && *in < 0x80 && *in != ESC)
                *o++ = *in++;
#ifdef __SSE2__
        stopped:
#endif
            if (in < end && *in == ESC)  // Compound Text cannot carry it as text
                in++;
            continue;
        }
        // A run of pairs: one load of the pair as it lies in memory, one of
        // its form, one compare and one store for a pair of the plane
        // designated last; a designation as one store more.
        while (end - in >= 2) {
            uint16_t key;
            memcpy(&key, in, 2);
            const uint32_t f = forms[key], tag = f >> 16;
            if (tag == designated) {
                memcpy(o, &f, 2);
                o += 2;
                in += 2;
            } else if (tag <= 3) {
                memcpy(o, designations[tag], 4);
                memcpy(o + 4, &f, 2);
                o += 6;
                in += 2;
                designated = tag;
            } else if (tag == ascii_lead) {
                break;
            } else {
                in += tag == no_cns ? 2 : 1;
            }
        }
        if (end - in == 1 && *in >= 0x80)
            break;  // cut short
    }
    return size_t(o - out);
}

}  // namespace

size_t plain_loops::careful_big5_to_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    if (room / 4 < length + 2)
        return 0;
    return careful_with_ample_room(in, length, out, careful_of_big5_.data(), careful_ascii, careful_ascii_lead,
                                   careful_no_cns);
}

}  // namespace vozid5::bench
