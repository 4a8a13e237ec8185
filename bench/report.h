// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The benchmark's figures, and the report made of them in Markdown: a
// table per text, the growth with size, the allocations per call,
// libX11's share of a one-character call, the cold memo, the load, and
// each target met or missed.
#ifndef VOZID5_BENCH_REPORT_H
#define VOZID5_BENCH_REPORT_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host.h"

namespace vozid5::bench {

// The references' names, and their side.
inline constexpr const char *plain_encoder_name = "plain loop, Big5 to Compound Text";
inline constexpr const char *plain_decoder_name = "plain loop, Compound Text to Big5";
inline constexpr const char *reference_side = "reference";

// A figure's key: "input/converter/side".
std::string key(const std::string &input_name, const std::string &converter, const std::string &side);

struct load_cost {
    double entry_ns, floor_ns;  // the entry point; what it must do anyway
};

// What the system answers, asked once per character of a text, in each
// direction: what a memo filled as characters are met cannot avoid on its
// first conversion.
struct system_answers {
    double big5_to_euc_ns = 0, euc_to_big5_ns = 0, wide_to_big5_ns = 0, big5_to_wide_ns = 0, utf8_to_big5_ns = 0,
           big5_to_utf8_ns = 0;
};
// The part of them a conversion needs, by what it reads and writes.
double system_part(const conversion &c, const system_answers &s);

struct figures {
    std::map<std::string, double> best_ns;               // per run of a job, by key
    std::map<std::string, double> calls_per_run;         // by key
    std::map<std::string, double> allocations_per_call;  // by key, on the realistic text
    std::map<std::string, double> cold_ns;               // by procedure
    std::vector<std::string> notes;                      // what the reader must know of this run
    load_cost load{};
    system_answers answers{};
    std::string module_path;  // when another module than the build's was measured
};
extern figures measured;

std::string report(const std::vector<std::unique_ptr<input>> &inputs);

}  // namespace vozid5::bench

#endif
