// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What the benchmark learns by standing in front of the C library and
// libX11 in its own process: functions of the same names in the program,
// which the dynamic linker finds first, count what passes and hand it on.
//  - every allocation, to show which converters allocate per call;
//  - every answer a converter asks of the system (iconv, mbrtowc,
//    wcrtomb), recorded while asked for, so that exactly those questions
//    can be asked again alone: the part of a first conversion that no memo
//    can save;
//  - every locale data that libX11's loaders build, to see whether a text
//    made a second copy.
#ifndef VOZID5_BENCH_INTERPOSE_H
#define VOZID5_BENCH_INTERPOSE_H

#include <string>

#include "xlc_client.h"

// libX11's loaders, which it exports but declares in no header it
// installs; the program stands in front of them to count.
extern "C" XLCd _XlcUtf8Loader(const char *name);
extern "C" XLCd _XlcDefaultLoader(const char *name);

namespace vozid5::bench {

long allocations();
long locale_loads();

// Recording the system's answers: from start_recording to stop_recording,
// each question is counted and kept.  `replay_asks` asks them all again on
// descriptors of its own and returns the nanoseconds it took.
void start_recording();
long stop_recording();  // the questions asked
double replay_asks();

}  // namespace vozid5::bench

#endif
