// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The plainest converters between Big5 and Compound Text that the
// benchmark measures the module against: one table lookup per character,
// the tables filled once from the system's own answers (one iconv call per
// character at start-up), one branch per class of byte, ASCII runs copied
// whole.  The encoder writes what the module's encoder writes (ASCII in G0
// after ESC ( B, each CNS 11643 plane in G1 after its ESC $ ) designation,
// designated again at every switch); the decoder reads exactly that back.
// They keep no state between calls and check the room for every
// character, and nothing else: they are the scalar limit, not converters.
#ifndef VOZID5_BENCH_PLAIN_LOOP_H
#define VOZID5_BENCH_PLAIN_LOOP_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vozid5::bench {

class plain_encoder {
public:
    plain_encoder();
    // Big5 text to Compound Text; returns the bytes written.
    size_t convert(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;

private:
    // By the two bytes of a pair, lead byte first: the CNS 11643 plane and
    // the two GR bytes, or plane 0 and how many bytes to skip (2 for a Big5
    // character without a CNS form, 1 for a byte that starts none).
    struct entry {
        uint8_t plane;
        uint8_t c1;
        uint8_t c2;
        uint8_t skip;
    };
    std::vector<entry> table_;
};

class plain_decoder {
public:
    plain_decoder();
    // Compound Text as the encoder writes it to Big5; returns the bytes written.
    size_t convert(const unsigned char *in, size_t length, unsigned char *out, size_t room) const;

private:
    // By plane and the low seven bits of the two GR bytes: the Big5 pair,
    // lead byte high, or 0.
    std::vector<uint16_t> table_;
};

}  // namespace vozid5::bench

#endif
