/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The byte ranges the project's text is made of, each named once, for C
   and C++ alike: the module, the registrar, vozid5-conv and the fast loops
   all test bytes with these.  ASCII, the halves of the code table, the
   bytes of Compound Text's text runs and of escape and control sequences,
   Big5's lead and trail bytes, the
   pairs of the extended segments' encodings, and UTF-8's sequences; then,
   for C++ alone, the tables the converters' loops test Big5 by, the places
   of characters in the tables kept per character, and UTF-8's decoding.

   In C each test is a static inline function returning int; in C++ it is
   constexpr, in the global namespace and in vozid5's. */
#ifndef VOZID5_BYTES_H
#define VOZID5_BYTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VOZID5_BYTES_FN(type) constexpr type
#else
#include <stdbool.h>
#define VOZID5_BYTES_FN(type) static inline type
#endif

/* The control bytes that begin or end something in the text: the end of
   an extended segment's name, an escape sequence, EUC-TW's single shift
   (before a plane byte), a control sequence (Compound Text's direction
   marks). */
enum { STX = 0x02, ESC = 0x1B, SS2 = 0x8E, CSI = 0x9B };

VOZID5_BYTES_FN(bool) in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

VOZID5_BYTES_FN(bool) is_ascii(unsigned char b) { return b < 0x80; }
VOZID5_BYTES_FN(bool) is_c0(unsigned char b) { return b < 0x20; }
/* A byte with its top bit set: the right half of the code table, C1 included. */
VOZID5_BYTES_FN(bool) is_high(unsigned char b) { return b >= 0x80; }
enum { c1_first = 0x80, c1_last = 0x9F };
VOZID5_BYTES_FN(bool) is_c1(unsigned char b) { return in_range(b, c1_first, c1_last); }
/* A byte of a character of a 94-character or 94 by 94 set, in GL or GR. */
VOZID5_BYTES_FN(bool) is_gl94(unsigned char b) { return in_range(b, 0x21, 0x7E); }
VOZID5_BYTES_FN(bool) is_gr94(unsigned char b) { return in_range(b, 0xA1, 0xFE); }
/* A GR byte, 0xA0 to 0xFF: all of a 96-character set's right half (Latin-1's). */
VOZID5_BYTES_FN(bool) is_gr96(unsigned char b) { return in_range(b, 0xA0, 0xFF); }
/* What Compound Text reads as text in G0 whatever set G0 holds, besides
   its characters: SPACE to DEL, TAB and LF.  No other C0 control reaches a
   text. */
VOZID5_BYTES_FN(bool) is_gl_text(unsigned char b) { return in_range(b, 0x20, 0x7F) || b == '\t' || b == '\n'; }

/* The bytes of escape and control sequences: intermediates, the final of
   an escape sequence, a control sequence's parameters and its final. */
VOZID5_BYTES_FN(bool) is_intermediate(unsigned char b) { return in_range(b, 0x20, 0x2F); }
VOZID5_BYTES_FN(bool) is_escape_final(unsigned char b) { return in_range(b, 0x30, 0x7E); }
VOZID5_BYTES_FN(bool) is_sequence_parameter(unsigned char b) { return in_range(b, 0x30, 0x3F); }
VOZID5_BYTES_FN(bool) is_sequence_final(unsigned char b) { return in_range(b, 0x40, 0x7E); }

/* ---------------------------------------------------------------------------
   Big5 */

/* A Big5 lead byte: 0xA1 to 0xC6 or 0xC9 to 0xF9.  0xC7 and 0xC8 lead no
   character of the set this module converts. */
VOZID5_BYTES_FN(bool) is_big5_lead(unsigned char b) { return in_range(b, 0xA1, 0xC6) || in_range(b, 0xC9, 0xF9); }

/* The trail bytes of the double-byte encodings (Big5, Big5-HKSCS, GBK):
   a low range that all share, and a high range from Big5's first or from
   GBK's. */
enum { low_trail_first = 0x40, low_trail_last = 0x7E, big5_high_trail_first = 0xA1, gbk_high_trail_first = 0x80,
       high_trail_last = 0xFE };
VOZID5_BYTES_FN(bool) is_big5_low_trail(unsigned char b) { return in_range(b, low_trail_first, low_trail_last); }
VOZID5_BYTES_FN(bool) is_big5_high_trail(unsigned char b) { return in_range(b, big5_high_trail_first, high_trail_last); }
VOZID5_BYTES_FN(bool) is_big5_code_trail(unsigned char b) { return is_big5_low_trail(b) || is_big5_high_trail(b); }

/* A Big5 trail byte after `lead`: after the lead 0xC6 only the low half
   (the upper half of row 0xC6 is not part of the set). */
VOZID5_BYTES_FN(bool) is_big5_trail(unsigned char lead, unsigned char trail)
{
    return is_big5_low_trail(trail) || (lead != 0xC6 && is_big5_high_trail(trail));
}

/* A Big5 code as the system's conversion and libX11's description of the
   Big5 locale know Big5: any lead byte 0xA1 to 0xF9 with any trail byte.
   Besides the characters above it holds the codes C6A1 to C8FE, which the
   system maps to private use (they are ETen's extensions, not part of
   standard Big5), and codes of no character.  The Compound Text
   converters keep every code the system maps, and a big5-0 segment holds
   such codes; the segment converters keep to the characters above. */
enum { big5_code_lead_first = 0xA1, big5_code_lead_last = 0xF9 };
VOZID5_BYTES_FN(bool) is_big5_code_lead(unsigned char b) { return in_range(b, big5_code_lead_first, big5_code_lead_last); }

/* ---------------------------------------------------------------------------
   The pairs of the other encodings of extended segments */

/* Big5-HKSCS, as the system's BIG5-HKSCS conversion reads it: its pairs
   are led by 0x87 to 0xFE, with Big5's trail bytes.  The system has no
   pair led by 0x81 to 0x86: it takes each of those bytes alone and reads
   the byte after it as itself, so a big5hkscs-0 segment's text is read
   the same way. */
enum { hkscs_lead_first = 0x87, hkscs_lead_last = 0xFE };
VOZID5_BYTES_FN(bool) is_hkscs_lead(unsigned char b) { return in_range(b, hkscs_lead_first, hkscs_lead_last); }

/* GBK: leads 0x81 to 0xFE, trails in the low range and from 0x80. */
enum { gbk_lead_first = 0x81, gbk_lead_last = 0xFE };
VOZID5_BYTES_FN(bool) is_gbk_lead(unsigned char b) { return in_range(b, gbk_lead_first, gbk_lead_last); }
VOZID5_BYTES_FN(bool) is_gbk_trail(unsigned char b)
{
    return in_range(b, low_trail_first, low_trail_last) || in_range(b, gbk_high_trail_first, high_trail_last);
}

/* ---------------------------------------------------------------------------
   UTF-8 */

/* The leads of sequences of two, three and four bytes. */
VOZID5_BYTES_FN(bool) is_utf8_lead2(unsigned char b) { return in_range(b, 0xC2, 0xDF); }
VOZID5_BYTES_FN(bool) is_utf8_lead3(unsigned char b) { return in_range(b, 0xE0, 0xEF); }
VOZID5_BYTES_FN(bool) is_utf8_lead4(unsigned char b) { return in_range(b, 0xF0, 0xF4); }

/* The length of the sequence a byte begins: 1 for ASCII, then 2, 3 or 4;
   0 for a byte that begins none (a continuation byte, 0xC0, 0xC1, 0xF5
   to 0xFF). */
VOZID5_BYTES_FN(int) utf8_length(unsigned char lead)
{
    return is_ascii(lead) ? 1 : is_utf8_lead2(lead) ? 2 : is_utf8_lead3(lead) ? 3 : is_utf8_lead4(lead) ? 4 : 0;
}

VOZID5_BYTES_FN(bool) is_utf8_continuation(unsigned char b) { return in_range(b, 0x80, 0xBF); }

/* The byte after `lead` in a well-formed sequence: a continuation byte,
   narrowed after 0xE0 and 0xF0 (no overlong forms), 0xED (no surrogates)
   and 0xF4 (nothing past U+10FFFF). */
VOZID5_BYTES_FN(bool) is_utf8_second(unsigned char lead, unsigned char b)
{
    return in_range(b, lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80, lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF);
}

/* The length of the well-formed character at p, with `rest` bytes from p
   on (at least one), and *code its code point; 0 where the sequence there
   is malformed or cut, and *start then the bytes of its longest
   well-formed start (at least one), which a reader skips as one. */
VOZID5_BYTES_FN(int) utf8_well_formed(const unsigned char *p, int rest, int *start, uint32_t *code)
{
    const int length = utf8_length(p[0]);
    *start = 1;
    if (length == 0)
        return 0;
    uint32_t c = length == 1 ? p[0] : p[0] & (0x7Fu >> length);
    for (int i = 1; i < length; i++) {
        if (i >= rest || !(i == 1 ? is_utf8_second(p[0], p[i]) : is_utf8_continuation(p[i])))
            return 0;
        c = c << 6 | (p[i] & 0x3Fu);
        *start = i + 1;
    }
    *code = c;
    return length;
}

#ifdef __cplusplus

#include "xlc_host.h"

#define VOZID5_EXPORT __attribute__((visibility("default")))
// For the few small functions of the converters' inner loops.
#define VOZID5_INLINE __attribute__((always_inline)) inline

namespace vozid5 {

using byte = unsigned char;

// The tests above, by their names in the module's namespace.
using ::in_range, ::is_ascii, ::is_c0, ::is_high, ::is_c1, ::is_gl94, ::is_gr94, ::is_gr96, ::is_gl_text, ::is_intermediate,
    ::is_escape_final, ::is_sequence_parameter, ::is_sequence_final, ::is_big5_lead,
    ::is_big5_low_trail, ::is_big5_high_trail, ::is_big5_code_trail, ::is_big5_trail, ::is_big5_code_lead,
    ::is_hkscs_lead, ::is_gbk_lead, ::is_gbk_trail, ::is_utf8_lead2, ::is_utf8_lead3, ::is_utf8_lead4, ::utf8_length,
    ::is_utf8_continuation, ::is_utf8_second,
    ::utf8_well_formed;

// The same tests by table, for the converters' loops: a lead byte's class
// (bit 0 for a lead, bit 1 for the lead 0xC6; bit 2 for the lead of any
// Big5 code) and a trail byte's (3 for the low half, valid after any lead;
// 1 for the high half; bit 2 for both) share a bit of the low two exactly
// when the pair is a Big5 character, and bit 2 when it is a Big5 code.  A
// trail byte's slot is its place among the 157 trail bytes, for the dense
// tables of Big5-HKSCS.
constexpr byte big5_code_bit = 4;
constexpr int big5_low_trail_count = low_trail_last - low_trail_first + 1,
              big5_trail_count = big5_low_trail_count + (high_trail_last - big5_high_trail_first + 1);
struct big5_byte_classes {
    byte lead[256];
    byte trail[256];
    byte slot[256];
    constexpr big5_byte_classes() : lead{}, trail{}, slot{}
    {
        for (int b = 0; b < 256; b++) {
            const auto c = static_cast<byte>(b);
            lead[b] = static_cast<byte>((c == 0xC6 ? 2 : is_big5_lead(c) ? 1 : 0) | (is_big5_code_lead(c) ? big5_code_bit : 0));
            trail[b] = static_cast<byte>(is_big5_low_trail(c) ? 3 | big5_code_bit : is_big5_high_trail(c) ? 1 | big5_code_bit : 0);
            slot[b] = static_cast<byte>(is_big5_low_trail(c)    ? b - low_trail_first
                                        : is_big5_high_trail(c) ? b - big5_high_trail_first + big5_low_trail_count
                                                                : 0);
        }
    }
};
inline constexpr big5_byte_classes big5_classes{};

// The places of the tables kept per pair of Big5-HKSCS (by lead and trail
// slot) and of GBK (by lead and trail, from the low range's first on).
constexpr int gbk_trail_places = high_trail_last - low_trail_first + 1;
constexpr size_t hkscs_places = size_t{hkscs_lead_last - hkscs_lead_first + 1} * big5_trail_count;
constexpr size_t gbk_places = size_t{gbk_lead_last - gbk_lead_first + 1} * gbk_trail_places;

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
    if (is_utf8_lead3(lead) && rest >= 3) {
        const uint32_t code = (lead & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        // Neither overlong nor a surrogate.
        if ((p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF))
            return {code, 3};
    } else if (is_utf8_lead2(lead) && rest >= 2 && (p[1] & 0xC0) == 0x80) {
        return {(lead & 0x1Fu) << 6 | (p[1] & 0x3Fu), 2};
    }
    return {0, 0};
}

}  // namespace vozid5

#endif  // __cplusplus

#endif
