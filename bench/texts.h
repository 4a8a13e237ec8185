// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The benchmark's texts, all in Big5 (Latin-1 for the one that is Latin-1),
// and the system's conversions of them that the benchmark needs to make its
// inputs.  The generated texts draw from one pseudo-random sequence of the
// benchmark's own with a fixed seed, so that every machine and every run
// measures the same bytes, and no branch predictor can learn a period.
#ifndef VOZID5_BENCH_TEXTS_H
#define VOZID5_BENCH_TEXTS_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace vozid5::bench {

using bytes = std::string;

// Every pair that passes the Big5 character test, in code order, and those
// of them that the system converts to EUC-TW.
const std::vector<bytes> &big5_characters();
const std::vector<bytes> &mapped_big5_characters();

// Mapped characters in runs of 1 to 12 between ASCII words, spaces and line
// feeds, every length, character and word drawn at random.
bytes synthetic_text(size_t size);
// ASCII words, spaces and line feeds drawn at random.
bytes ascii_text(size_t size);
// Mapped characters only, drawn at random.
bytes chinese_text(size_t size);
// Single ASCII letters and mapped characters alternating: the most
// designations Compound Text can need.
bytes alternating_text(size_t size);
// Latin-1 words (accented letters among them) and ASCII words: text that
// Compound Text carries as it is, in its initial state.
bytes latin1_text(size_t size);
// Every Big5 character once, mapped or not.
bytes every_character_text();

// At most `size` bytes from the start, no character cut in two.
bytes prefix_of(const bytes &big5, size_t size);
// The text cut into pieces of at most `size` bytes, no character cut in two.
std::vector<bytes> pieces_of(const bytes &big5, size_t size);
// ASCII bytes and Big5 pairs; any other byte counts as one character.
size_t characters_of(const bytes &big5);
// The share of the text's bytes that belong to Big5 pairs.
double chinese_share(const bytes &big5);

// The text through the system's conversion, from code set `from` to `to`,
// leaving out what `to` lacks (a character of `from` whose conversion
// fails is skipped: 2 bytes after a byte with its top bit set, else 1).
bytes iconv_all(const char *to, const char *from, const bytes &in);
// The C library's wide characters of Big5 text in the current locale, one
// call per character; a character without one is left out.
std::vector<wchar_t> wide_of(const bytes &big5);

}  // namespace vozid5::bench

#endif
