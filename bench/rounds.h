// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Timing in rounds.  This machine switches between speeds, so a ratio of
// two times measured apart means nothing: every figure that compares is
// taken round by round, the things compared run one after the other in
// each round (in an order that turns from round to round), and the ratio
// of each round is kept.  A comparison is then the median of those ratios
// with their smallest and largest.
#ifndef VOZID5_BENCH_ROUNDS_H
#define VOZID5_BENCH_ROUNDS_H

#include <functional>
#include <string>
#include <vector>

namespace vozid5::bench {

double now_ns();

// One series of times, a time per round, in nanoseconds per run.
using series = std::vector<double>;

// Runs every function once per round (a short one again and again, until
// it has run for `floor_ns`) for `rounds` rounds; returns each one's time
// per run, round by round, in the order given.
std::vector<series> in_rounds(const std::vector<std::function<void()>> &runs, int rounds, double floor_ns);
// The same for work that times itself: each function runs its work so
// many times and returns the nanoseconds that took (another process's
// work, say, whose asking should not be counted).
using timed_run = std::function<double(long runs)>;
std::vector<series> in_rounds(const std::vector<timed_run> &runs, int rounds, double floor_ns);

struct spread {
    double median, low, high;
    bool valid() const;
};
spread spread_of(series values);
// The ratio of two series round by round: a[r] / b[r].
series ratio(const series &a, const series &b);
// The smaller of two series round by round, either of them alone when the
// other is empty.
series lesser(const series &a, const series &b);
// The series with every value scaled, or less another series.
series scaled(const series &a, double by);
series minus(const series &a, const series &b);

// "7.9× (7.1–8.4)", "–" when there is no figure.
std::string format_spread(const spread &s, const char *format = "%.2f", const char *unit = "×");
std::string format(const char *f, double v);

}  // namespace vozid5::bench

#endif
