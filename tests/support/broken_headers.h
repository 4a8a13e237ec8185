// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Extended segments' headers broken in every way, and their kin: the one
// table that the module's decoder, the registrar's readers and
// vozid5-conv's window cutter all read, each with the one tokenizer.  A
// header is broken when a length byte lacks its top bit, when the input
// ends inside the length bytes, or when an ESC comes before the STX that
// ends the name: what follows it is text.
#ifndef VOZID5_TESTS_BROKEN_HEADERS_H
#define VOZID5_TESTS_BROKEN_HEADERS_H

#include <string>
#include <vector>

namespace vozid5::test {

struct broken_header_row {
    const char *name;
    std::string ct;
    std::string text;  // what is read of it, in UTF-8
};

inline const std::vector<broken_header_row> &broken_header_rows()
{
    static const std::vector<broken_header_row> rows = {
        {"length bytes without their top bit", "\x1b%/2\x05\x05x\x1b$)G\xc4\xe3", "x中"},
        {"a segment of length 0", "\x1b%/2\x80\x80x\x1b$)G\xc4\xe3", "x中"},
        {"a name cut by an escape", "\x1b%/2\x80\x83" "ab\x1b$)G\xc4\xe3", "ab中"},
        {"a length past the end", "\x1b%/2\x80\x8e" "big5-0\x02\xf9\xef", "╓"},
        {"a length past the end, cut by an escape", "\x1b%/2\x80\xa0" "big5-0\x02\xa4\xa4\x1b$)G\xc4\xe3", "中中"},
        {"a name cut by the end", "x\x1b%/2\x80\x8e" "big5-0", "x"},
        {"one length byte", "x\x1b%/2\x80", "x"},
        {"a name without its STX", "\x1b%/2\x80\x83" "abcx", "x"},
        {"a segment of an encoding the module does not read", "\x1b%/2\x80\x8c" "iso8859-15\x02\xa4x", "x"},
        {"a whole segment, then text", "\x1b%/2\x80\x89" "big5-0\x02\xa4\xa4x", "中x"},
        {"a segment after CNS 11643, which stays designated",
         "\x1b$)G\xc4\xe3\x1b%/2\x80\x89" "big5-0\x02\xa4\xa4\xc4\xe3", "中中中"},
    };
    return rows;
}

}  // namespace vozid5::test

#endif
