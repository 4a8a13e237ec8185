// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "rounds.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>

namespace vozid5::bench {

double now_ns()
{
    // The steady clock never steps back, but its zero point is arbitrary, so only the difference
    // of two readings means anything.
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

std::vector<series> in_rounds(const std::vector<timed_run> &runs, int rounds, double floor_ns)
{
    const size_t n = runs.size();
    // How often each runs per measurement: enough to last floor_ns, from a
    // first run that also warms caches and memos.
    std::vector<long> repeats(n, 1);
    for (size_t i = 0; i < n; i++) {
        runs[i](1);
        // The first call's time is thrown away and this second one sets the count. Taking at least
        // 1 ns keeps a reading of zero from dividing below: with a floor of 1000 ns, a run of 300
        // ns gets ceil(3.33) = 4 repeats.
        const double once = std::max(1.0, runs[i](1));
        repeats[i] = std::max(1L, long(ceil(floor_ns / once)));
    }
    std::vector<series> times(n, series(size_t(rounds)));
    for (int r = 0; r < rounds; r++)
        for (size_t k = 0; k < n; k++) {
            // With three runs, round 0 goes 0, 1, 2 and round 1 goes 1, 2, 0. Times are stored
            // under i, not k, so the result keeps the caller's order.
            const size_t i = (k + size_t(r)) % n;
            times[i][size_t(r)] = runs[i](repeats[i]) / double(repeats[i]);
        }
    return times;
}

std::vector<series> in_rounds(const std::vector<std::function<void()>> &runs, int rounds, double floor_ns)
{
    std::vector<timed_run> timed;
    // Each wrapper holds a reference to an element of `runs`, which is enough because the wrappers
    // are gone when this call returns.
    for (const std::function<void()> &run : runs)
        timed.push_back([&run](long repeats) {
            const double t0 = now_ns();
            for (long j = 0; j < repeats; j++)
                run();
            return now_ns() - t0;
        });
    return in_rounds(timed, rounds, floor_ns);
}

bool spread::valid() const { return !std::isnan(median); }

spread spread_of(series values)
{
    // NaN has to go before the sort, since it compares false with everything and std::sort needs a
    // consistent order.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    if (values.empty())
        return {NAN, NAN, NAN};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle two: 1, 2, 4, 9 gives 3.
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

series ratio(const series &a, const series &b)
{
    // An empty series stands for no measurement and stays empty through the arithmetic, until
    // spread_of turns it into NaN. Otherwise b needs at least as many rounds as a.
    if (a.empty() || b.empty())
        return {};
    series r(a.size());
    for (size_t i = 0; i < a.size(); i++)
        r[i] = a[i] / b[i];
    return r;
}

series lesser(const series &a, const series &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    series r(a.size());
    for (size_t i = 0; i < a.size(); i++)
        r[i] = std::min(a[i], b[i]);
    return r;
}

series scaled(const series &a, double by)
{
    series r(a);
    for (double &v : r)
        v *= by;
    return r;
}

series minus(const series &a, const series &b)
{
    if (a.empty() || b.empty())
        return {};
    series r(a.size());
    for (size_t i = 0; i < a.size(); i++)
        r[i] = a[i] - b[i];
    return r;
}

std::string format(const char *f, double v)
{
    if (std::isnan(v) || std::isinf(v))
        return "–";
    char s[64];
    // The format must take exactly one double; text beyond 63 bytes is cut.
    snprintf(s, sizeof s, f, v);
    return s;
}

std::string format_spread(const spread &s, const char *f, const char *unit)
{
    if (!s.valid())
        return "–";
    return format(f, s.median) + unit + " (" + format(f, s.low) + "–" + format(f, s.high) + ")";
}

}  // namespace vozid5::bench
