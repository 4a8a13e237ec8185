// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What a text says, read independently of every side measured: each form
// of each type into code points, by the system's own conversions (iconv,
// from tables filled once character by character) and a reader of
// Compound Text of the benchmark's own.  A row's output is checked against
// the reading of its input: the same characters, in the same order, but
// those that the system's own conversion has no form for on the row's
// way (a Big5 character without a CNS 11643 form, on the way to Compound
// Text; one without a wide character in glibc's zh_TW.BIG5).
#ifndef VOZID5_BENCH_READING_H
#define VOZID5_BENCH_READING_H

#include <string>

#include "host.h"

namespace vozid5::bench {

using code_points = std::u32string;

// A side's form of a type, read: multibyte text in the side's encoding, its
// wide characters (libX11's own numbering read back through the side's own
// converter to multibyte), Compound Text, charset runs by their charset's
// name, UTF-8.  A unit that reads as no character is U+FFFD.
code_points read_form(const side &s, const char *type, const form &f);
code_points read_compound_text(const bytes &ct);

// What the system cannot carry on a row's way.
enum lacking : unsigned { lacks_nothing = 0, lacks_cns = 1, lacks_wide = 2 };
unsigned lacking_on_way(const side &s, const conversion &c);

struct check {
    long expected = 0;  // characters read from the input
    long left_out = 0;  // of those, lacking on the way and left out
    long differ = 0;    // characters missing, added or changed otherwise
    std::string first;  // where the first difference is, and what
    bool same() const { return differ == 0; }
};
check compare(const code_points &expected, const code_points &got, unsigned allowed);
// "same", "same, 12 left out", "**37 differ**".
std::string describe(const check &c);

}  // namespace vozid5::bench

#endif
