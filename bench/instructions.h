// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Regions of instructions counted under callgrind: each begins with the
// counts set to zero and ends with them written out under a label, which
// scripts/bench.sh reads ("TABLE|ROW|COLUMN|UNITS": the count is divided
// by UNITS).  Outside valgrind both are a few instructions that do
// nothing.
#ifndef VOZID5_BENCH_INSTRUCTIONS_H
#define VOZID5_BENCH_INSTRUCTIONS_H

#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(label) ((void)(label))
#endif

namespace vozid5::bench {

inline void start_counting() { CALLGRIND_ZERO_STATS; }
inline void write_count(const std::string &table, const std::string &row, const std::string &column, double units)
{
    const std::string label = table + "|" + row + "|" + column + "|" + std::to_string(units);
    CALLGRIND_DUMP_STATS_AT(label.c_str());
}

}  // namespace vozid5::bench

#endif
