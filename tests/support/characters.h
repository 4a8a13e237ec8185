// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Big5 characters with known places in CNS 11643, found through iconv so
// that no mapping is written into the tests either.
#ifndef VOZID5_TESTS_CHARACTERS_H
#define VOZID5_TESTS_CHARACTERS_H

#include "reference.h"

namespace vozid5::test {

struct known_characters {
    bytes x, y;       // plane 1: EUC-TW C4 A1 and C4 A2
    bytes z;          // plane 2: EUC-TW 8E A2 A1 A1
    bytes p;          // plane 3: the first Big5 character there
    bytes p_gr;       // p's two bytes in plane 3
    bytes no_cns;     // the first Big5 character without a CNS 11643 equivalent
    bytes no_wide;    // the first Big5 character glibc's Big5 locale refuses
};

// Switches the process to the Big5 locale, as big5_lcd() does.
const known_characters &characters();

}  // namespace vozid5::test

#endif
