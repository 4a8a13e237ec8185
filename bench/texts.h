// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The benchmark's texts, all in Big5, and the system's conversions of them
// that the benchmark needs to make its inputs.
#ifndef VOZID5_BENCH_TEXTS_H
#define VOZID5_BENCH_TEXTS_H

#include <stddef.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace vozid5::bench {

using bytes = std::string;

// Every pair that passes the Big5 character test, in code order, and those
// of them that the system converts to EUC-TW.
const std::vector<bytes> &big5_characters();
const std::vector<bytes> &mapped_big5_characters();

// Every mapped character in runs of 1 to 12 between ASCII words, spaces and
// line feeds, repeated to `size` bytes.
bytes realistic_text(size_t size);
bytes ascii_text(size_t size);
// Mapped characters only, and single ASCII letters and mapped characters
// alternating: the most designations Compound Text can need.
bytes chinese_text(size_t size);
bytes alternating_text(size_t size);
// Every Big5 character once, mapped or not.
bytes every_character_text();

// At most `size` bytes from the start, no character cut in two.
bytes prefix_of(const bytes &big5, size_t size);
// ASCII bytes and Big5 pairs; any other byte counts as one character.
size_t characters_of(const bytes &big5);

// The text through the system's conversion, from code set `from` to `to`,
// leaving out what `to` lacks (a character of `from` whose conversion
// fails is skipped: 2 bytes after a byte with its top bit set, else 1).
bytes iconv_all(const char *to, const char *from, const bytes &in);
// The C library's wide characters of Big5 text in the current locale, one
// call per character; a character without one is left out.
std::vector<wchar_t> wide_of(const bytes &big5);

}  // namespace vozid5::bench

#endif
