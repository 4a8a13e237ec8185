// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Threads converting at once, as a Big5 program's do, through libX11's
// public calls: the module (the registrar preloaded) and stock libX11, each
// in processes of its own, 1 to 16 threads, 64-byte and 4 KiB calls.
#ifndef VOZID5_BENCH_THREADS_H
#define VOZID5_BENCH_THREADS_H

#include <string>
#include <vector>

#include "rounds.h"

namespace vozid5::bench {

// One call, piece size and side: the bytes converted a second by all the
// threads together, round by round, for each number of threads.
struct thread_scaling {
    std::string call;
    size_t piece;
    std::string side;
    std::vector<series> bytes_per_second;  // by thread_numbers()
    bool gave_output;                      // every run gave something
};

std::vector<int> thread_numbers();

// The child's part (vozid5-bench --threads MESSAGES): zh_TW.BIG5 and the
// display of $DISPLAY; prints "CALL SIZE THREADS NS BYTES GIVEN" for each.
int threads_child(const std::string &messages_path);

// Runs the children, with the registrar (and the module it names) and
// without, in turns.
std::vector<thread_scaling> measure_threads(const std::string &self, const std::string &messages_path,
                                            const std::string &registrar, const std::string &module, int rounds);

}  // namespace vozid5::bench

#endif
