// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What the benchmark measures, each part filling its figures: the
// converters on each text beside stock libX11 and the plain loops, the
// growth with size, the cold memo and the load (speed.cpp); a caller with
// little room, the whole session's readers beside libX11 alone, the first
// Compound Text read in a process, and the public calls (session.cpp).
#ifndef VOZID5_BENCH_MEASURE_H
#define VOZID5_BENCH_MEASURE_H

#include <string>
#include <vector>

#include "plain_loop.h"
#include "report.h"

namespace vozid5::bench {

struct settings {
    int rounds = 21;      // for the tables that the targets read
    int few_rounds = 7;   // for the slow ones: large sizes, little room
    double floor_ns = 2e6;  // a measurement lasts at least this long
    bool smoke = false;
    std::string self;     // this program, for the measurements in fresh processes
    builds measured;      // whose registrars the clients preload
    std::string conversions;  // the procedures measured on the texts, ",a,b,"; all when empty
};

// The plain loop that does a conversion's work, by its procedure; null
// when there is none.
struct plain_row {
    const char *procedure;
    const char *name;
    size_t (plain_loops::*loop)(const unsigned char *, size_t, unsigned char *, size_t) const;
};
const plain_row *plain_for(const conversion &c);
// The careful implementation of a conversion's work (the encoder's alone),
// measured beside the module where it writes the module's bytes.
const plain_row *careful_for(const conversion &c);

text_figures measure_text(const input &in, const plain_loops &plain, const settings &s);
// The texts of each size: below the largest, many different pieces of a
// larger text, each converted as a text of its own, so that no branch
// predictor learns one small text by heart.
using texts_of_a_size = std::vector<const input *>;
std::vector<growth_row> measure_growth(const std::vector<texts_of_a_size> &by_size, const settings &s);
std::vector<cold_row> measure_cold(const input &every, const settings &s);
load_cost measure_loading(const settings &s);

std::vector<sized_rows> measure_room(const settings &s);
std::vector<sized_rows> measure_session(const input &messages, const settings &s);
std::vector<first_read> measure_first_read(const settings &s);
// The child's part: zh_TW.UTF-8 opened as a client opens it (with the
// registrar preloaded or not), a first read of a title ("big5-0" or
// "cns") and many later ones; prints the nanoseconds of the first and of
// a later one and the locale data built by the first, and under callgrind
// counts their instructions in `column`.
int first_read_child(const std::string &column, const std::string &title);
std::vector<sized_rows> measure_public_calls(const std::vector<const input *> &texts, const input &messages,
                                             const settings &s);

// Under callgrind (instructions.h): the instructions per byte of every
// converter beside stock's and the plain loop's.  The whole session's are
// counted in its clients (vozid5-bench --client DIR --count COLUMN) from
// the work this writes into DIR.
void count_instructions(const std::vector<const input *> &texts, const plain_loops &plain);
bool prepare_session_work(const input &messages, const std::string &dir);

}  // namespace vozid5::bench

#endif
