// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The byte ranges the module's text is made of, each named once: ASCII,
// the halves of the code table, Big5's lead and trail bytes and its test,
// the places of characters in the tables kept per character, and UTF-8's
// sequences.
#ifndef VOZID5_BYTES_H
#define VOZID5_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include "xlc_host.h"

#define VOZID5_EXPORT __attribute__((visibility("default")))
// For the few small functions of the converters' inner loops.
#define VOZID5_INLINE __attribute__((always_inline)) inline

namespace vozid5 {

using byte = unsigned char;

constexpr bool in_range(byte b, byte lo, byte hi) { return b >= lo && b <= hi; }

constexpr byte ESC = 0x1B;
constexpr byte SS2 = 0x8E;  // EUC-TW's single shift, before a plane byte

constexpr bool is_ascii(byte b) { return b < 0x80; }
// A byte with its top bit set: the right half of the code table, C1 included.
constexpr bool is_high(byte b) { return b >= 0x80; }
// A byte of a character of a 94-character or 94 by 94 set, in GL or GR.
constexpr bool is_gl94(byte b) { return in_range(b, 0x21, 0x7E); }
constexpr bool is_gr94(byte b) { return in_range(b, 0xA1, 0xFE); }
// A byte of a character of a 96-character set's right half (Latin-1's).
constexpr bool is_gr96(byte b) { return in_range(b, 0xA0, 0xFF); }

// A Big5 lead byte: 0xA1 to 0xC6 or 0xC9 to 0xF9.  0xC7 and 0xC8 lead no
// character of the set this module converts.
constexpr bool is_big5_lead(byte b) { return in_range(b, 0xA1, 0xC6) || in_range(b, 0xC9, 0xF9); }

// A Big5 trail byte: 0x40 to 0x7E or 0xA1 to 0xFE, and after the lead 0xC6
// only 0x40 to 0x7E (the upper half of row 0xC6 is not part of the set).
constexpr bool is_big5_trail(byte lead, byte trail)
{
    return in_range(trail, 0x40, 0x7E) || (lead != 0xC6 && in_range(trail, 0xA1, 0xFE));
}

// A Big5 code as the system's conversion and libX11's description of the
// Big5 locale know Big5: any lead byte 0xA1 to 0xF9 with a trail byte 0x40
// to 0x7E or 0xA1 to 0xFE.  Besides the characters above it holds the codes
// C6A1 to C8FE, which the system maps to private use (they are ETen's
// extensions, not part of standard Big5), and codes of no character.  The
// Compound Text converters keep every code the system maps; the segment
// converters keep to the characters above.
constexpr bool is_big5_code_lead(byte b) { return in_range(b, 0xA1, 0xF9); }

// The same tests by table, for the converters' loops: a lead byte's class
// (bit 0 for a lead, bit 1 for the lead 0xC6; bit 2 for the lead of any
// Big5 code) and a trail byte's (3 for 0x40 to 0x7E, valid after any lead;
// 1 for 0xA1 to 0xFE; bit 2 for both) share a bit of the low two exactly
// when the pair is a Big5 character, and bit 2 when it is a Big5 code.  A
// trail byte's slot is its place among the 157 trail bytes, for the dense
// table of Big5-HKSCS.
constexpr byte big5_code_bit = 4;
struct big5_byte_classes {
    byte lead[256];
    byte trail[256];
    byte slot[256];
    constexpr big5_byte_classes() : lead{}, trail{}, slot{}
    {
        for (int b = 0; b < 256; b++) {
            const auto c = static_cast<byte>(b);
            lead[b] = static_cast<byte>((c == 0xC6 ? 2 : is_big5_lead(c) ? 1 : 0) | (is_big5_code_lead(c) ? big5_code_bit : 0));
            trail[b] = static_cast<byte>(in_range(c, 0x40, 0x7E) ? 3 | big5_code_bit : in_range(c, 0xA1, 0xFE) ? 1 | big5_code_bit : 0);
            slot[b] = static_cast<byte>(in_range(c, 0x40, 0x7E) ? b - 0x40 : in_range(c, 0xA1, 0xFE) ? b - 0xA1 + 63 : 0);
        }
    }
};
inline constexpr big5_byte_classes big5_classes{};

// 1 when a Big5 character starts at s, else 0.  The second byte is read
// only when the first is a lead byte, so s may point at the last byte of
// an input whose last byte is no lead byte.
VOZID5_INLINE int isbig5(const byte *s)
{
    const byte lead = big5_classes.lead[s[0]] & 3;
    return lead != 0 && (lead & big5_classes.trail[s[1]]) != 0;
}

// Whether lead and trail form a Big5 code.
VOZID5_INLINE bool is_big5_code(byte lead, byte trail)
{
    return (big5_classes.lead[lead] & big5_classes.trail[trail] & big5_code_bit) != 0;
}

// Tables kept per Big5 code are indexed by the pair as it lies in memory,
// its first byte lowest, as one little-endian 16-bit load reads it: a
// converter's loop finds a code's entry with one load and no test of its
// bytes.  (Measured: faster on text than the pair read first byte highest,
// or a dense index with the code tested.)  The entries of pairs that are
// no code are never filled, so such a pair always takes the converter's
// slower way, where it is tested.
constexpr size_t pair_count = 0x10000;
VOZID5_INLINE constexpr size_t pair_key(byte first, byte second) { return first | size_t{second} << 8; }
VOZID5_INLINE size_t pair_key_at(const byte *p) { return pair_key(p[0], p[1]); }

// Two bytes as the 16-bit word that lies in memory as `first`, `second`,
// to be stored in one go.
VOZID5_INLINE uint16_t word_of(byte first, byte second)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<uint16_t>(first | second << 8);
#else
    return static_cast<uint16_t>(first << 8 | second);
#endif
}
VOZID5_INLINE void store_word(byte *out, uint16_t word) { __builtin_memcpy(out, &word, 2); }
// The same for four bytes.
VOZID5_INLINE constexpr uint32_t word32_of(byte b0, byte b1, byte b2, byte b3)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return b0 | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
#else
    return uint32_t{b0} << 24 | uint32_t{b1} << 16 | uint32_t{b2} << 8 | b3;
#endif
}
VOZID5_INLINE void store_word32(byte *out, uint32_t word) { __builtin_memcpy(out, &word, 4); }

// The place of no character in a table kept per character.
constexpr size_t unindexed = static_cast<size_t>(-1);

// ---------------------------------------------------------------------------
// UTF-8

// A UTF-8 character: its code point and length, or a length of 0 and the
// number of bytes of a malformed sequence to skip (the longest start of a
// well-formed one, at least one byte).
struct utf8_char {
    uint32_t code;
    int length;
    int malformed;
};
utf8_char decode_utf8_sequence(const byte *p, int rest);
VOZID5_INLINE utf8_char decode_utf8(const byte *p, int rest)
{
    return is_ascii(p[0]) ? utf8_char{p[0], 1, 0} : decode_utf8_sequence(p, rest);
}

// A well-formed character of two or three bytes at p, `rest` bytes left,
// for the converters' fast loops: its code point and length, or a length
// of 0 for anything else (ASCII, four bytes, malformed), which their
// slower way judges.
struct short_utf8 {
    uint32_t code;
    int length;
};
VOZID5_INLINE short_utf8 read_short_utf8(const byte *p, int rest)
{
    const byte lead = p[0];
    if (in_range(lead, 0xE0, 0xEF) && rest >= 3) {
        const uint32_t code = (lead & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        // Neither overlong nor a surrogate.
        if ((p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF))
            return {code, 3};
    } else if (in_range(lead, 0xC2, 0xDF) && rest >= 2 && (p[1] & 0xC0) == 0x80) {
        return {(lead & 0x1Fu) << 6 | (p[1] & 0x3Fu), 2};
    }
    return {0, 0};
}

}  // namespace vozid5

#endif
