// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The benchmark's figures, every comparison kept round by round, and the
// report made of them in Markdown: a table per text, the growth with size,
// the allocations per call, libX11's share of a one-character call, the
// cold memo, the load, a caller with little room, the whole session, the
// public calls, and each target met or missed with its figure.
#ifndef VOZID5_BENCH_REPORT_H
#define VOZID5_BENCH_REPORT_H

#include <math.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "reading.h"
#include "rounds.h"
#include "threads.h"

namespace vozid5::bench {

// The labels of what is not a side of libX11.
inline constexpr const char *plain_loop_label = "plain loop";
inline constexpr const char *careful_loop_label = "careful loop";

// One side of a row: its time per run, round by round, and what else was
// counted on one run.
struct side_run {
    std::string label;
    series ns;
    double calls_per_run = NAN;
    double allocations_per_call = NAN;
    std::optional<check> output;
};

// One conversion on one text, every side of it measured in the same rounds.
struct row {
    const conversion *conv = nullptr;
    std::vector<side_run> sides;
    std::string plain;    // the plain loop beside it, when it does the same work
    std::string careful;  // the careful loop beside it, likewise
    const side_run *find(const std::string &label) const;
};

struct text_figures {
    const input *in = nullptr;
    std::string about;        // where the text comes from
    bool real = false;        // one of the real texts, which the targets name
    bool text_class = false;  // Chinese-only, ASCII-only or mixed: no UTF-8 conversion slower than stock
    std::vector<row> rows;
    series iconv_ns, memcpy_ns;
};

struct cold_row {
    const conversion *conv;
    long asks;  // of the system, on the first conversion after a load
    series cold, warm, replay;
};

struct growth_row {
    const conversion *conv;
    std::vector<size_t> sizes;           // of each text
    std::vector<size_t> bytes_per_run;  // of all the texts of a size
    std::vector<series> ns;             // by size, per run
    series per_byte(size_t i) const { return scaled(ns[i], 1 / double(bytes_per_run[i])); }
};

// A caller with little room, or a whole-session call: one side converting
// one text at several sizes.
struct sized_run {
    std::string label;
    std::vector<series> ns;  // by size; empty where it was not run
    std::optional<check> output;
};
struct sized_rows {
    std::string what, text;
    std::vector<size_t> sizes;
    std::vector<long> calls;  // texts converted per run, by size (1 but for the small titles)
    std::vector<sized_run> sides;
    std::vector<std::string> notes;
    const sized_run *find(const std::string &label) const;
};

// A title read in fresh processes: the first read in each, and a later
// one (the mean of many), with libX11 alone, the registrar and the
// baseline's.
struct first_read {
    std::string text;
    bool public_call = false;  // through XmbTextPropertyToTextList, else the converter alone
    series stock, registrar, baseline;
    series stock_later, registrar_later, baseline_later;
    long stock_loads = -1, registrar_loads = -1, baseline_loads = -1;
};

struct load_cost {
    series entry, floor;  // the entry point; what it must do anyway
};

struct figures {
    builds measured;
    int rounds = 0;
    std::vector<text_figures> texts;
    std::vector<growth_row> growth;
    std::vector<cold_row> cold;
    size_t cold_characters = 0;
    load_cost load;
    std::vector<sized_rows> room, session, public_calls;
    std::vector<first_read> first;
    std::vector<thread_scaling> threads;
    // Instructions callgrind counted before this run (scripts/bench.sh),
    // by "TABLE|ROW|COLUMN": each count over its units.
    std::map<std::string, double> counts;
    std::vector<std::string> notes;  // what the reader must know of this run
};

std::string report(const figures &f);

}  // namespace vozid5::bench

#endif
