// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The plainest loops that do a converter's work, which the benchmark
// measures the module against: one table lookup per character, the tables
// filled once from the system's own answers (one iconv call per character
// at start-up), one branch per class of byte, ASCII runs copied whole.
// Between Big5 or UTF-8 and Compound Text they write what the module
// writes (ASCII in G0 after ESC ( B, each CNS 11643 plane in G1 after its
// ESC $ ) designation, designated again at every switch; from UTF-8,
// Latin-1's right half in G1 after ESC - A) and read the CNS 11643 text
// back; between Big5 and UTF-8 they write the system's answers.
// They keep no state between calls and check the room for every
// character, and nothing else: a scalar reference, not converters.  The
// benchmark shows a loop beside a converter only on the texts where their
// outputs are the same, byte for byte.
#ifndef VOZID5_BENCH_PLAIN_LOOP_H
#define VOZID5_BENCH_PLAIN_LOOP_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vozid5::bench {

class plain_loops {
public:
    plain_loops();

    // Each returns the bytes written.
    size_t big5_to_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;
    size_t utf8_to_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;
    size_t ct_to_big5(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;
    size_t ct_to_utf8(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;
    size_t big5_to_utf8(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;
    size_t utf8_to_big5(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;

    // The encoder as a careful implementation writes it, the same bytes as
    // big5_to_ct: ASCII runs found and copied 16 bytes at a time with SSE2;
    // a run of Chinese one table load a character (its pair and its plane,
    // or what else it is, in one word), one compare and a two-byte store
    // each, and a designation as one store where it switches; the room
    // tested once, for the whole text: it must hold anything the text can
    // become (4 bytes a byte, and 8), else nothing is written.  What the
    // module's encoder is measured against, by time and by instructions a
    // byte.
    size_t careful_big5_to_ct(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;

    // A character's CNS 11643 plane and its two GR bytes; plane 0 when it
    // has none, 4 for Latin-1's right half (its byte in c1), which the
    // module writes as Latin-1 when it reads UTF-8.
    struct cns_char {
        uint8_t plane, c1, c2;
    };
    // UTF-8 of up to 3 bytes (the Basic Multilingual Plane, where every
    // Big5 character lies) in the low bytes, its length in the top byte.
    using packed_utf8 = uint32_t;

private:
    std::vector<cns_char> cns_of_big5_;        // by the pair, lead byte high
    std::vector<cns_char> cns_of_code_;        // by code point
    std::vector<uint16_t> big5_of_cns_;        // by plane and the low seven bits of each byte; 0: none
    std::vector<packed_utf8> utf8_of_cns_;     // the same
    std::vector<packed_utf8> utf8_of_big5_;    // by the pair
    std::vector<uint16_t> big5_of_code_;       // by code point
    // The careful loop's forms, by the pair as it lies in memory: the two
    // GR bytes as they are stored (bits 0 to 15) and, from bit 16, the tag
    // of the plane (1 to 3) or of what else the pair is.
    static constexpr uint32_t careful_ascii = 0, careful_ascii_lead = 4, careful_no_cns = 5, careful_no_code = 6;
    std::vector<uint32_t> careful_of_big5_;
};

}  // namespace vozid5::bench

#endif
