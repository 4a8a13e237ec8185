// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Compound Text of the forms the peers write, broken here and there, made
// up from pieces at random: for the tests that weigh the readers against
// libX11 and the shapes of caller, which each take their own seed.
#ifndef VOZID5_TESTS_GENERATED_H
#define VOZID5_TESTS_GENERATED_H

#include <random>
#include <string>

namespace vozid5::test {

inline std::string generated_compound_text(std::mt19937 &random)
{
    static const char *const pieces[] = {
        "Hello",  " ",        "\t",       "\n",       "\r",        "\x1b(B",    "\x1b-A",    "\xe9\xe8",
        "\x1b-B", "\x1b-F",   "\xe1\xe2", "\x1b-L",   "\xbf\xe0",  "\x1b$)G",   "\xc4\xe3",  "\x1b$)H",
        "\xa1\xa1", "\x1b$)I", "\xd7\xe4", "\x1b$(G",  "\x44\x63",  "\x1b$(H",   "\x21\x21",  "\x1b$)A",
        "\xd6\xd0", "\x1b$(B", "\x43\x66", "\x1b$)C",  "\xf1\xe9",  "\x1b$(0",   "\x26\x64",  "\x1b$(1",
        "\x72\x47", "\x1b$)0", "\xa6\xe4", "\x1b(J",   "\x1b)I",    "\x1b$(D",   "\x1b$G",    "\x1b$-G",
        "\x1b%G\xe4\xb8\xad\xe2\x80\xa7\x1b%@", "\x1b%G\xc3\xa9", "\x1b%@", "\x8e\xa2\xa1\xa1", "\x8e\xa3\xd7\xe4",
        "\x9b\x31\x5d", "\x85", "\x1b", "\x1b$", "\x1b%/2", "\xa0", "\xff", "\xc4",
        "\x1b%/2\x80\x89" "big5-0\x02\xa4\xa4", "\x1b%/2\x80\x89" "big5-0\x02\xf9\xd6",
        "\x1b%/2\x80\x89" "big5-0\x02\xa1\x45", "\x1b%/2\x80\x8e" "big5hkscs-0\x02\xa4\xa4",
        "\x1b%/2\x80\x88" "gbk-0\x02\xd6\xd0", "\x1b%/2\x80\x8e" "big5-0\x02\xf9\xef",
        "\x1b%/2\x05\x05x", "\x1b%/2\x80\x80", "\x1b%/2\x80\x83" "ab",
    };
    const size_t count = sizeof pieces / sizeof *pieces;
    std::string ct;
    const int n = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < n; i++)
        ct += pieces[random() % count];
    return ct;
}

}  // namespace vozid5::test

#endif
