// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The characters of a reading, to compare two readers' texts character by
// character: bytes decoded through the system's conversion into UCS-4,
// each byte of no character apart from every character; and whether one
// reading keeps all the characters of another, in order.
#ifndef VOZID5_TESTS_READINGS_H
#define VOZID5_TESTS_READINGS_H

#include <iconv.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vozid5::test {

// `to_ucs4` converts the reading's code set into UCS-4LE.
inline std::vector<uint32_t> characters_of(iconv_t to_ucs4, const char *bytes, size_t n)
{
    std::vector<uint32_t> c;
    for (size_t i = 0; i < n;) {
        uint32_t u = 0x110000u + static_cast<unsigned char>(bytes[i]);
        char *in = const_cast<char *>(bytes) + i, *out = reinterpret_cast<char *>(&u);
        size_t in_left = n - i, out_left = sizeof u;
        iconv(to_ucs4, nullptr, nullptr, nullptr, nullptr);
        iconv(to_ucs4, &in, &in_left, &out, &out_left);
        size_t taken = n - i - in_left;
        if (out_left != 0 || taken == 0) {
            u = 0x110000u + static_cast<unsigned char>(bytes[i]);
            taken = 1;
        }
        if (u < 0x110000u)  // a byte of no character is none
            c.push_back(u);
        i += taken;
    }
    return c;
}

// Whether b holds every character of a, in a's order.
inline bool keeps_all_of(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    size_t i = 0;
    for (size_t k = 0; k < b.size() && i < a.size(); k++)
        if (b[k] == a[i])
            i++;
    return i == a.size();
}

}  // namespace vozid5::test

#endif
