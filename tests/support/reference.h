// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The system's own conversions, called directly: the independent reference
// the module's answers are checked against.
#ifndef VOZID5_TESTS_REFERENCE_H
#define VOZID5_TESTS_REFERENCE_H

#include <optional>
#include <string>
#include <vector>

namespace vozid5::test {

using bytes = std::vector<unsigned char>;

// The whole of `in` converted by iconv, or nothing when iconv refuses any
// of it.
std::optional<bytes> iconv_bytes(const char *to, const char *from, const bytes &in);

// Every byte pair that is a Big5 character of the module's set.
std::vector<bytes> all_big5_pairs();
// Every Big5 code the system's conversion maps: the characters above, the
// codes it maps to private use (C6A1 to C8FE), less the codes of no
// character.
std::vector<bytes> all_big5_codes();

// A Big5 character's EUC-TW form, by iconv.
std::optional<bytes> euc_of(const bytes &big5);

// Wide characters of Big5 text in the current locale, one per character;
// nothing for a character the locale refuses.
std::optional<wchar_t> wide_of(const bytes &big5);
// The wide characters of a whole Big5 text in the current locale, as
// mbstowcs gives them; the test stops if the locale refuses the text.
std::vector<wchar_t> wide_text_of(const bytes &big5);

bytes cat(std::initializer_list<bytes> parts);

// The bytes of a string, and a string's UTF-8 text in another encoding.
bytes bytes_of(const std::string &s);
bytes in(const char *encoding, const std::string &utf8);

// An extended segment of Compound Text: ESC % / 2, the length, the name,
// STX and the text; `size` claims a length other than the true one.
bytes segment(const std::string &name, const bytes &text);
bytes segment(const std::string &name, const bytes &text, int size);

}  // namespace vozid5::test

#endif
