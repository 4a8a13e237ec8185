// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// A stand-in for the host functions and the system conversion calls the
// loader makes, for the paths the real libX11 cannot be made to take:
// locale data that cannot be created, a code-set name of any kind,
// descriptors that cannot be opened.  Every call is recorded.
#ifndef VOZID5_TESTS_FAKE_HOST_H
#define VOZID5_TESTS_FAKE_HOST_H

#include <map>
#include <string>
#include <vector>

#include "xlc_host.h"

namespace vozid5::test::fake {

struct registration {
    XLCd from_lcd;
    std::string from_type;
    XLCd to_lcd;
    std::string to_type;
    XlcOpenConverterProc opener;
};

struct host {
    // What the next calls answer.
    bool create_fails = false;
    const char *codeset = "big5";
    std::vector<std::string> failing_conversions;  // "TO<FROM", as iconv_open is called
    // What iconv stores for one character's bytes, whichever the direction;
    // a character not listed is refused.
    std::map<std::vector<unsigned char>, std::vector<unsigned char>> answers;

    // What was called, in order ("create", "compare", "destroy", "iconv_open TO<FROM",
    // "iconv_close", "perror: TEXT", "utf8", "register").
    std::vector<std::string> calls;
    std::vector<registration> registrations;
    std::vector<XLCd> destroyed;
    int open_descriptors = 0;
    int conversions = 0;              // iconv calls that converted or refused
    int failed_descriptor_uses = 0;   // iconv calls given iconv_open's failure value

    XLCdRec lcd{};
    XLCdGenericCore core{};
};

// While above 0, each allocation fails and counts it down (not in a
// sanitizer build, whose allocator cannot be replaced).
extern int failing_allocations;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool allocations_can_fail = false;
#else
constexpr bool allocations_can_fail = true;
#endif

// Resets the stand-in and returns it.
host &reset();
host &current();

}  // namespace vozid5::test::fake

#endif
