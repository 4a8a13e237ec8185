// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "reference.h"

#include <iconv.h>
#include <stdlib.h>
#include <wchar.h>

namespace vozid5::test {

// Gets the tests' expected values from iconv and the C library's multibyte functions, and builds
// Compound Text segments from plain bytes. iconv_bytes() opens a new descriptor for each call, so
// no state passes between calls, and gives no value for an unknown code set, invalid or incomplete
// input, or output beyond its room. wide_of() and wide_text_of() follow the process locale
// instead, so the Big5 locale must be set before they are called.
std::optional<bytes> iconv_bytes(const char *to, const char *from, const bytes &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    bytes out(in.size() * 4 + 16);
    char *i = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()));
    size_t i_left = in.size();
    char *o = reinterpret_cast<char *>(out.data());
    size_t o_left = out.size();
    const size_t r = iconv(cd, &i, &i_left, &o, &o_left);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || i_left != 0)
        return std::nullopt;
    out.resize(out.size() - o_left);
    return out;
}

std::vector<bytes> all_big5_pairs()
{
    std::vector<bytes> pairs;
    for (int lead = 0xA1; lead <= 0xF9; lead++) {
        // Leads C7 and C8 are left out, and so is the upper half of C6: C6 7E is kept, C6 A1 is
        // not. Whether a pair has a character is not checked here.
        if (lead == 0xC7 || lead == 0xC8)
            continue;
        for (int trail = 0x40; trail <= 0xFE; trail++) {
            const bool low = trail <= 0x7E, high = trail >= 0xA1;
            if ((low || high) && !(lead == 0xC6 && high))
                pairs.push_back({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
        }
    }
    return pairs;
}

std::vector<bytes> all_big5_codes()
{
    std::vector<bytes> codes;
    for (int lead = 0xA1; lead <= 0xF9; lead++)
        for (int trail = 0x40; trail <= 0xFE; trail++) {
            const bytes code = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            // Here iconv decides what is a code, with no exception for leads C6 to C8.
            if ((trail <= 0x7E || trail >= 0xA1) && iconv_bytes("UTF-8", "BIG5", code))
                codes.push_back(code);
        }
    return codes;
}

std::optional<bytes> euc_of(const bytes &big5) { return iconv_bytes("EUC-TW", "BIG5", big5); }

std::optional<wchar_t> wide_of(const bytes &big5)
{
    mbstate_t state{};
    wchar_t wc = 0;
    const size_t n = mbrtowc(&wc, reinterpret_cast<const char *>(big5.data()), big5.size(), &state);
    // Errors and incomplete input come back as huge size_t values and a zero byte as 0, so this
    // one test refuses them along with a character shorter than the input.
    if (n != big5.size())
        return std::nullopt;
    return wc;
}

std::vector<wchar_t> wide_text_of(const bytes &big5)
{
    const std::string s(big5.begin(), big5.end());
    // No character takes less than one byte, so this holds the text and its terminator. mbstowcs
    // stops at the first zero byte.
    std::vector<wchar_t> w(s.size() + 1);
    const size_t n = mbstowcs(w.data(), s.c_str(), w.size());
    if (n == static_cast<size_t>(-1))
        abort();
    w.resize(n);
    return w;
}

bytes cat(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

bytes bytes_of(const std::string &s) { return bytes(s.begin(), s.end()); }

bytes in(const char *encoding, const std::string &utf8) { return iconv_bytes(encoding, "UTF-8", bytes_of(utf8)).value(); }

bytes segment(const std::string &name, const bytes &text, int size)
{
    // The length is two base-128 digits, each with its top bit set: 9 gives 80 89 and 300 gives 82
    // AC. It is written as given, even if it does not match the text.
    bytes s = {0x1B, 0x25, 0x2F, 0x32, static_cast<unsigned char>(0x80 + size / 128),
               static_cast<unsigned char>(0x80 + size % 128)};
    s.insert(s.end(), name.begin(), name.end());
    s.push_back(0x02);
    return cat({s, text});
}

bytes segment(const std::string &name, const bytes &text)
{
    // The length covers the name, the STX and the text: "big5-0" with one two-byte character makes
    // 6 + 1 + 2 = 9.
    return segment(name, text, static_cast<int>(name.size() + 1 + text.size()));
}

}  // namespace vozid5::test
