// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "report.h"

#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vozid5::bench {

// Turns the figures of a finished benchmark run into one Markdown text, and measures nothing
// itself. report() writes the tables in a fixed order to one stream and ends with the targets,
// which a `targets` object collects from five judging functions before it prints them. Sides are
// looked up by label, and a side that did not run travels on as a null pointer, an empty series or
// a NAN count, which the tables and the judging turn into a dash, a skipped row or "not judged".
// Comparisons take whole series, one figure a round, and reduce them to a median and its extremes
// only at the end, so the order "ratio first, spread last" has to be kept.
const side_run *row::find(const std::string &label) const
{
    for (const side_run &s : sides)
        if (s.label == label)
            return &s;
    return nullptr;
}

// The pointer leads into `sides` itself, so it holds only while that vector is unchanged.
// sized_table relies on this: it compares the address with that of the side it is printing to
// recognise the reference row.
const sized_run *sized_rows::find(const std::string &label) const
{
    for (const sized_run &s : sides)
        if (s.label == label)
            return &s;
    return nullptr;
}

namespace {

// The targets, as the benchmark judges them: by the median of the figures
// of the rounds.
constexpr double encoders_over_stock = 15, decoders_over_stock = 10, segments_over_stock = 8;
// These are least values of stock's time over the module's. The names of the targets print them
// without decimals, so a goal of 7.5 would be judged as 7.5 but not shown so. The texts
// public_call_targets writes when there is no display spell out 3× and +50 ns by hand and have to
// be changed along with the constants.
constexpr double utf8_over_stock = 5, public_calls_over_stock = 3;
// Least values again, of the baseline module's time over this one's; they are shown with one
// decimal.
constexpr double mbstocts_over_baseline = 2.2, ctstombs_over_baseline = 1.6;
constexpr double encoder_over_plain = 1.5, decoder_over_plain = 1.2;
// Upper limits, unlike the goals above: the first on a ratio of times, the second on the
// nanoseconds added per call.
constexpr double session_ratio = 1.05, session_title_ns = 50;
// A text converted once per run gets a session target only from this size on; below it the row
// stands in the table and is not judged.
constexpr size_t session_from_bytes = 4096;
// Upper limits: growth compares the largest size's time per byte with the smallest's, cold
// compares a first conversion with a warm one plus the system's answers.
constexpr double growth_ratio = 1.3, cold_ratio = 2;
// The first two are least values and the last an upper limit, on instructions a byte and not on
// time.
constexpr double mbtocs_over_stock = 5, utf8stocs_over_stock = 8, encoder_over_careful = 1.15;
constexpr double startup_ratio = 1.05, preload_instructions = 10000;
// Kept in nanoseconds like the series, but judged and shown in larger units: 2e5 becomes 0.2 ms
// and 500 becomes 0.5 µs. The goal and the series must be scaled by the same factor.
constexpr double cns_title_first_ns = 2e5, cns_title_later_ns = 500, cns_title_later_instructions = 5000;

// find() compares these with the labels the runs carry, character by character, and the module's
// label is also a column name in the keys of the instruction counts. A label changed on one side
// alone raises no error: its figures just go missing from the report.
const std::string module_label = "module", baseline_label = "baseline", stock_big5_label = "stock zh_TW.big5",
                  stock_euc_label = "stock zh_TW.eucTW", empty_label = "empty converter";

// Names the processor, the cores online and the system, for the report's first sentence.
std::string machine()
{
    // Zeroed first, so that a failing uname leaves empty strings to print and not indeterminate
    // bytes.
    utsname u{};
    uname(&u);
    std::string cpu = "unknown processor";
    std::ifstream info("/proc/cpuinfo");
    // /proc/cpuinfo repeats the model for each processor, so the first such line is enough.
    // Without one, or without the file, the text set above stays.
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the blank after it, so "model name : X" gives "X".
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + u.sysname + " " + u.release;
}

// Returns a reference in either case: into the row, which must outlive it, or to one shared empty
// series for a side that did not run. The static is what makes the second possible, since a local
// series would be gone on return.
const series &ns_of(const row &r, const std::string &label)
{
    static const series none;
    const side_run *s = r.find(label);
    return s != nullptr ? s->ns : none;
}

// Per round, the faster of the two stock locales.
series faster_stock(const row &r) { return lesser(ns_of(r, stock_big5_label), ns_of(r, stock_euc_label)); }

// Per call: a side's time per run over its calls per run.
series per_call(const row &r, const std::string &label)
{
    // A run of 5000 ns that made 100 calls becomes 50 ns, in every round of the series.
    const side_run *s = r.find(label);
    return s != nullptr ? scaled(s->ns, 1 / s->calls_per_run) : series{};
}

// Stock's own share of a one-character call over the module's: each less
// the empty converter's, which is libX11's share and the caller's loop.
series own_shares(const row &r)
{
    // The fixed cost has to come off both sides, or it would hide the difference. With stock at
    // 600 ns, the empty converter at 100 and the module at 150, the own shares are 500 and 50, a
    // ratio of 10, where the whole calls would give 4.
    const series empty = per_call(r, empty_label);
    const series stock = lesser(per_call(r, stock_big5_label), per_call(r, stock_euc_label));
    return ratio(minus(stock, empty), minus(per_call(r, module_label), empty));
}

// `n` is the size of the Big5 text in the callers here, whatever form the converter read. It is
// made a double before the division, because 1 / n in integers would be 0 for any n above 1.
spread per_byte(const series &ns, size_t n) { return spread_of(scaled(ns, 1 / double(n))); }

std::string code(const char *procedure) { return std::string("`") + procedure + "`"; }

// Shows the median alone; where the smallest and largest matter too, the callers use
// format_spread.
std::string cell(const spread &s, const char *f = "%.2f") { return format(f, s.median); }

// ---------------------------------------------------------------------------
// Tables

void text_table(std::ostream &md, const text_figures &t, bool baseline)
{
    // The table is built from pieces that must agree in their number of columns: 7 fixed ones, one
    // more with a baseline, and 3 for the outputs, so 10 or 11. The heading, the rule under it,
    // the converters' rows and the two closing rows for iconv and memcpy all repeat that count,
    // and a column added to one has to be added to all.
    const input &in = *t.in;
    const size_t n = in.big5.size();
    md << "**The " << in.name << "**: " << t.about << "; " << n << " bytes of Big5, " << in.characters
       << " characters, " << format("%.0f", chinese_share(in.big5) * 100) << "% of the bytes Chinese\n\n";
    md << "| converter | module ns/byte | faster than stock | stock zh_TW.big5 ns/byte | stock zh_TW.eucTW ns/byte "
          "| plain loop ns/byte | module time / plain loop's |";
    if (baseline)
        md << " faster than the baseline |";
    md << " output: module | stock zh_TW.big5 | stock zh_TW.eucTW |\n|---|---|---|---|---|---|---|";
    if (baseline)
        md << "---|";
    md << "---|---|---|\n";
    // Gathered while the rows are written and printed after the table, because a list item between
    // two rows would end the Markdown table there.
    std::vector<std::string> differences;
    for (const row &r : t.rows) {
        const series &module = ns_of(r, module_label);
        // The two comparisons run in opposite directions: stock's time over the module's, where
        // more is better, and the module's over the plain loop's, where less is better. The
        // baseline's column goes the first way.
        md << "| `" << r.conv->procedure << "` | " << cell(per_byte(module, n)) << " | "
           << format_spread(spread_of(ratio(faster_stock(r), module)), "%.1f") << " | "
           << cell(per_byte(ns_of(r, stock_big5_label), n)) << " | " << cell(per_byte(ns_of(r, stock_euc_label), n))
           << " | " << cell(per_byte(ns_of(r, plain_loop_label), n)) << " | "
           << format_spread(spread_of(ratio(module, ns_of(r, plain_loop_label)))) << " |";
        if (baseline)
            md << " " << format_spread(spread_of(ratio(ns_of(r, baseline_label), module))) << " |";
        for (const std::string &label : {module_label, stock_big5_label, stock_euc_label}) {
            const side_run *s = r.find(label);
            // A dash stands both for a side that did not run and for one whose output was not read
            // back, so it must not be taken for "same".
            if (s == nullptr || !s->output.has_value()) {
                md << " – |";
                continue;
            }
            md << " " << describe(*s->output) << " |";
            // Characters merely left out on the way do not count here; same() looks at `differ`
            // alone. The list gives the number of differences but describes only the first.
            if (!s->output->same()) {
                std::ostringstream d;
                d << code(r.conv->procedure) << " of " << label << ": " << s->output->differ << " of "
                  << s->output->expected << " characters differ from iconv's reading of the input, the first "
                  << s->output->first;
                differences.push_back(d.str());
            }
        }
        md << "\n";
    }
    // Reference rows: they fill only the column of ns per byte and leave the others empty.
    md << "| iconv BIG5 to EUC-TW, whole input | " << cell(per_byte(t.iconv_ns, n)) << " | | | | | |"
       << (baseline ? " |" : "") << " | | |\n";
    // Three decimals, since a plain copy takes so small a part of a nanosecond per byte that two
    // would round much of the figure away.
    md << "| memcpy | " << cell(per_byte(t.memcpy_ns, n), "%.3f") << " | | | | | |" << (baseline ? " |" : "")
       << " | | |\n\n";
    for (const std::string &d : differences)
        md << "- " << d << "\n";
    if (!differences.empty())
        md << "\n";
}

// Chooses the largest unit that divides the size exactly, so nothing is rounded: 65536 is "64
// KiB", while 1536 stays "1536 bytes".
std::string size_name(size_t size)
{
    // Tested before KiB, because whole MiB are multiples of 1024 as well and would come out as
    // "1024 KiB".
    if (size >= (1 << 20) && size % (1 << 20) == 0)
        return std::to_string(size >> 20) + " MiB";
    if (size >= 1024 && size % 1024 == 0)
        return std::to_string(size >> 10) + " KiB";
    return std::to_string(size) + " bytes";
}

void growth_table(std::ostream &md, const std::vector<growth_row> &rows)
{
    // The heading below is taken from the first row, so there has to be one.
    if (rows.empty())
        return;
    md << "**Growth**: the module's ns per byte on the synthetic text by size (below the largest, as many "
          "different pieces of it as make up its first MiB, each a text of its own), and the largest size's over the "
          "smallest's, round by round\n\n| converter |";
    // The columns come from the first row's sizes alone; the other rows must have been measured at
    // the same sizes in the same order, or their figures would stand under the wrong headings.
    for (size_t size : rows.front().sizes)
        md << " " << size_name(size) << " |";
    md << " largest / smallest |\n|---|";
    // Runs one step past the sizes, for the column of the ratio.
    for (size_t i = 0; i <= rows.front().sizes.size(); i++)
        md << "---|";
    md << "\n";
    for (const growth_row &g : rows) {
        md << "| `" << g.conv->procedure << "` |";
        for (size_t i = 0; i < g.sizes.size(); i++)
            md << " " << cell(spread_of(g.per_byte(i))) << " |";
        // Needs at least one size: with none, size() - 1 would wrap round to a huge index. Since
        // both figures are per byte, 1.00 means time in step with the size.
        md << " " << format_spread(spread_of(ratio(g.per_byte(g.sizes.size() - 1), g.per_byte(0)))) << " |\n";
    }
    md << "\n";
}

void allocations_table(std::ostream &md, const text_figures &t)
{
    md << "**Allocations** per call, converting the " << t.in->name
       << "\n\n| converter | module | stock zh_TW.big5 | stock zh_TW.eucTW |\n|---|---|---|---|\n";
    for (const row &r : t.rows) {
        md << "| `" << r.conv->procedure << "` |";
        for (const std::string &label : {module_label, stock_big5_label, stock_euc_label}) {
            // The figure is a mean, hence the decimals: one allocation in ten calls shows as 0.10.
            const side_run *s = r.find(label);
            md << " " << (s != nullptr ? format("%.2f", s->allocations_per_call) : "–") << " |";
        }
        md << "\n";
    }
    md << "\n";
}

void share_table(std::ostream &md, const std::vector<text_figures> &texts)
{
    md << "**One character per call**: ns per call, and stock's own share of a call over the module's (each less "
          "the empty converter's, which is libX11's share and the caller's loop), round by round\n\n"
          "| converter | text | module | faster stock | empty converter | stock's own share / module's |\n"
          "|---|---|---|---|---|---|\n";
    for (const text_figures &t : texts) {
        // Only the real texts are shown, the same choice speed_targets makes when it judges these
        // shares.
        if (!t.real)
            continue;
        for (const row &r : t.rows)
            if (is_type(r.conv->to, "char"))
                md << "| `" << r.conv->procedure << "` | " << t.in->name << " | "
                   << cell(spread_of(per_call(r, module_label))) << " | "
                   << cell(spread_of(lesser(per_call(r, stock_big5_label), per_call(r, stock_euc_label)))) << " | "
                   << cell(spread_of(per_call(r, empty_label))) << " | " << format_spread(spread_of(own_shares(r)), "%.1f")
                   << " |\n";
    }
    md << "\n";
}

// A cold conversion does a warm one's work and also waits for the system's answers, so the two are
// added round by round before the division: 900 µs cold against 200 warm and 400 of answers is
// 1.5. `replay` is read at the indexes of `warm`, so it must have at least as many rounds.
series cold_ratio_of(const cold_row &c) { return ratio(c.cold, [&] {
    series s(c.warm.size());
    for (size_t i = 0; i < s.size(); i++)
        s[i] = c.warm[i] + c.replay[i];
    return s;
}()); }

void cold_table(std::ostream &md, const std::vector<cold_row> &rows, size_t characters)
{
    md << "**Cold memo**: the first conversion of every Big5 character (" << characters
       << ") after a load, in µs, beside a warm one and the system's answers it asked for, asked again alone; "
          "round by round\n\n| converter | questions to the system | cold | warm | the answers alone | "
          "cold / (warm + answers) |\n|---|---|---|---|---|---|\n";
    // The series are in nanoseconds, and 1e-3 makes them µs. A converter that asked the system
    // nothing gets words in place of a ratio, and kept_targets leaves it unjudged by the same test
    // on `asks`.
    for (const cold_row &c : rows)
        md << "| `" << c.conv->procedure << "` | " << c.asks << " | " << cell(spread_of(scaled(c.cold, 1e-3)), "%.0f")
           << " | " << cell(spread_of(scaled(c.warm, 1e-3)), "%.0f") << " | "
           << cell(spread_of(scaled(c.replay, 1e-3)), "%.0f") << " | "
           << (c.asks > 0 ? format_spread(spread_of(cold_ratio_of(c))) : "asks nothing") << " |\n";
    md << "\n";
}

// A table of sides by size: ns per byte (per call for `per_call_sizes`),
// each side's time over the reference side's round by round, and its
// output.
void sized_table(std::ostream &md, const sized_rows &r, const std::string &reference, bool growth)
{
    // May be null when no side has that label; the table is then written without comparisons.
    const sized_run *ref = r.find(reference);
    md << "*" << r.what << ", " << r.text << "*\n\n| side |";
    // `calls` runs parallel to `sizes`. More than one call marks a small text converted over and
    // over, whose column is given per call; a single call is given per byte. The rows below choose
    // their divisor by the same test, and the two must stay alike.
    for (size_t i = 0; i < r.sizes.size(); i++)
        md << " " << (r.calls[i] > 1 ? size_name(r.sizes[i]) + " × " + std::to_string(r.calls[i]) + ", ns per call"
                                     : size_name(r.sizes[i]) + ", ns/byte")
           << " |";
    if (growth)
        md << " largest / smallest, per byte |";
    md << " output |\n|---|";
    // One mark for the output's column, and a second for the growth column when there is one; the
    // side's own is already written.
    for (size_t i = 0; i < r.sizes.size() + (growth ? 2 : 1); i++)
        md << "---|";
    md << "\n";
    for (const sized_run &s : r.sides) {
        md << "| " << s.label << " |";
        for (size_t i = 0; i < r.sizes.size(); i++) {
            // A run of 1000 calls that took 50000 ns shows 50 ns per call; one call on 4096 bytes
            // that took 8192 ns shows 2 ns per byte.
            const double units = r.calls[i] > 1 ? double(r.calls[i]) : double(r.sizes[i]);
            // An empty series means that this size was skipped for this side. The vector still
            // needs an entry for the size, since it is indexed without a check.
            if (s.ns[i].empty()) {
                md << " not run |";
                continue;
            }
            md << " " << cell(spread_of(scaled(s.ns[i], 1 / units)));
            // The addresses are compared so that the reference side is not set against itself,
            // which would print a meaningless 1.00.
            if (ref != nullptr && ref != &s)
                md << " (" << format_spread(spread_of(ratio(s.ns[i], ref->ns[i]))) << " of " << reference << "'s)";
            md << " |";
        }
        if (growth) {
            // Counts back over sizes that were not run, so the ratio uses the largest one that
            // was. With four sizes and the fourth missing, `last` ends at 3 and the third is set
            // against the first. It stops at 1, where there is nothing to compare and a dash is
            // printed.
            size_t last = s.ns.size();
            while (last > 1 && s.ns[last - 1].empty())
                last--;
            md << " "
               << (last > 1 ? format_spread(spread_of(ratio(scaled(s.ns[last - 1], 1 / double(r.sizes[last - 1])),
                                                            scaled(s.ns.front(), 1 / double(r.sizes.front())))))
                            : "–")
               << " |";
        }
        md << " " << (s.output.has_value() ? describe(*s.output) : "–") << " |\n";
    }
    md << "\n";
    // The details of differing outputs and the row's notes follow the table for the reason
    // text_table has: a list item would cut it short.
    for (const sized_run &s : r.sides)
        if (s.output.has_value() && !s.output->same())
            md << "- " << s.label << ": " << s.output->differ << " of " << s.output->expected
               << " characters differ from the reading of its input, the first " << s.output->first << "\n";
    for (const std::string &n : r.notes)
        md << "- " << n << "\n";
    md << "\n";
}

// The count callgrind took for TABLE|ROW|COLUMN, over its units; NAN when
// there is none.
double count_of(const figures &f, const std::string &table, const std::string &row, const std::string &column)
{
    // The key is an exact string, so the names must be spelled as they were when the counts were
    // stored. A missing count is no error here: NAN passes through the divisions and subtractions
    // of the callers, which need to test only the result.
    const auto at = f.counts.find(table + "|" + row + "|" + column);
    return at != f.counts.end() ? at->second : NAN;
}

// Completed with a text's name to give the table part of a count's key; careful_table and
// speed_targets share it so that both look in the same place.
const std::string instructions_per_byte = "Instructions per byte: the ";

void careful_table(std::ostream &md, const figures &f)
{
    // The rows are collected apart so that the heading can be dropped when none of them has a
    // careful figure.
    std::ostringstream rows;
    for (const text_figures &t : f.texts)
        for (const row &r : t.rows) {
            if (r.careful.empty())
                continue;
            const series &module = ns_of(r, module_label), &careful = ns_of(r, careful_loop_label);
            const size_t n = t.in->big5.size();
            // NAN when either count is missing, which prints as a dash; the comparison by time
            // beside it does not need the counts.
            const double by_count = count_of(f, instructions_per_byte + t.in->name, r.conv->procedure, module_label) /
                                    count_of(f, instructions_per_byte + t.in->name, r.conv->procedure, careful_loop_label);
            rows << "| `" << r.conv->procedure << "` | " << t.in->name << " | " << cell(per_byte(module, n)) << " | "
                 << cell(per_byte(careful, n)) << " | " << format_spread(spread_of(ratio(module, careful))) << " | "
                 << (isnan(by_count) ? "–" : format("%.2f×", by_count)) << " |\n";
        }
    if (rows.str().empty())
        return;
    md << "**The encoder beside a careful implementation**: the benchmark's own careful loop (ASCII found and copied 16 "
          "bytes at a time, a character one table load and one two-byte store, each designation one store), shown "
          "only where it writes the module's bytes; the module's time over the careful loop's round by round, and its "
          "instructions a byte over the careful loop's (callgrind, before this run)\n\n"
          "| converter | text | module ns/byte | careful loop ns/byte | module / careful, time | module / careful, "
          "instructions |\n|---|---|---|---|---|---|\n"
       << rows.str() << "\n";
}

void threads_table(std::ostream &md, const std::vector<thread_scaling> &all)
{
    // These numbers make the columns, and `bytes_per_second` is indexed by their positions, so it
    // must hold a series for each in the same order.
    const std::vector<int> numbers = thread_numbers();
    md << "**Threads at once**: libX11's public calls in zh_TW.BIG5 on pieces of the messages, every thread through "
          "one display, a Big5 program with the module (the registrar preloaded) and on stock libX11, each in "
          "processes of its own taking turns; MB a second by all the threads together, and over one thread's (round "
          "by round)\n\n| call | piece | side |";
    for (int n : numbers)
        md << " " << n << (n == 1 ? " thread" : " threads") << " |";
    md << "\n|---|---|---|";
    for (size_t i = 0; i < numbers.size(); i++)
        md << "---|";
    md << "\n";
    for (const thread_scaling &t : all) {
        md << "| `" << t.call << "` | " << size_name(t.piece) << " | " << t.side << (t.gave_output ? "" : " (no output)")
           << " |";
        // The first number of threads is the base for the others, so its own cell has no ratio.
        // These figures are speeds and not times: more is better, and perfect scaling to 4 threads
        // from one would be 4.00.
        for (size_t i = 0; i < numbers.size(); i++) {
            md << " " << cell(spread_of(scaled(t.bytes_per_second[i], 1e-6)), "%.1f");
            if (i > 0)
                md << " (" << format_spread(spread_of(ratio(t.bytes_per_second[i], t.bytes_per_second[0]))) << ")";
            md << " |";
        }
        md << "\n";
    }
    md << "\n";
}

// ---------------------------------------------------------------------------
// Targets

class targets {
public:
    // With `at_least` the goal is a lower bound, without it an upper one, and a median equal to
    // the goal meets it either way. The unrounded median is judged: against a limit of 1.05, a
    // figure of 1.0501 prints as 1.05 and is still missed.
    void judge(const std::string &what, const spread &s, double goal, bool at_least, const char *f = "%.2f",
               const char *unit = "×")
    {
        // Leaves before the comparison, so a missing measurement counts neither as met nor as
        // missed.
        if (!s.valid())
            return not_judged(what, "no figure");
        const bool ok = at_least ? s.median >= goal : s.median <= goal;
        add(what, format_spread(s, f, unit), ok ? "met" : "**missed**");
        (ok ? met_ : missed_)++;
    }
    // One figure that is the same on every run: an instruction count.
    void judge_value(const std::string &what, double value, double goal, bool at_least, const char *f = "%.2f",
                     const char *unit = "×")
    {
        // Has to come first: a comparison with NAN is false, so a count that was never taken would
        // otherwise be reported as missed.
        if (isnan(value))
            return not_judged(what, "no counts (scripts/bench.sh takes them)");
        const bool ok = at_least ? value >= goal : value <= goal;
        add(what, format(f, value) + unit, ok ? "met" : "**missed**");
        (ok ? met_ : missed_)++;
    }
    // The caller decides whether the goal is met; the value is only shown.
    void judge_count(const std::string &what, double value, bool ok)
    {
        add(what, format("%.2f", value), ok ? "met" : "**missed**");
        (ok ? met_ : missed_)++;
    }
    // Adds a row but touches neither count, so the two totals can be smaller than the number of
    // rows.
    void not_judged(const std::string &what, const std::string &why) { add(what, "–", "not judged: " + why); }
    // Adds to the figure of the row last judged.
    void annotate(const std::string &more)
    {
        // Works on the last row whatever it is, one not judged included, so it must be called
        // right after the judgement it belongs to. An empty addition, as stock_differs gives when
        // there is nothing to say, changes nothing.
        if (!more.empty() && !rows_.empty())
            rows_.back().figure += more;
    }
    void write(std::ostream &md) const
    {
        md << "**Targets**: " << met_ << " met, " << missed_
           << " missed (each judged by the median of its rounds; the smallest and largest in brackets)\n\n"
              "| target | figure | |\n|---|---|---|\n";
        for (const target_row &r : rows_)
            md << "| " << r.what << " | " << r.figure << " | " << r.verdict << " |\n";
        md << "\n";
    }

private:
    struct target_row {
        std::string what, figure, verdict;
    };
    void add(const std::string &what, const std::string &figure, const std::string &verdict)
    {
        rows_.push_back({what, figure, verdict});
    }
    int met_ = 0, missed_ = 0;
    // Printed in the order of judging; annotate() depends on the newest row being last.
    std::vector<target_row> rows_;
};

// ", stock's output differs (N characters)" when the stock side a target
// compares with did not do the whole work.
std::string stock_differs(const row &r)
{
    // Takes the worse of the two stock locales, although the comparison uses the faster one in
    // each round: with 0 and 12 differing characters it reports 12.
    long most = 0;
    for (const std::string &label : {stock_big5_label, stock_euc_label})
        if (const side_run *s = r.find(label); s != nullptr && s->output.has_value())
            most = std::max(most, s->output->differ);
    return most > 0 ? " (stock's output differs: " + std::to_string(most) + " characters)" : "";
}

void speed_targets(targets &t, const figures &f)
{
    for (const text_figures &tf : f.texts) {
        // The real texts only; those marked `text_class` have a looser goal of their own in the
        // second loop.
        if (!tf.real)
            continue;
        const std::string on = ", the " + tf.in->name;
        for (const row &r : tf.rows) {
            const conversion &c = *r.conv;
            const series &module = ns_of(r, module_label);
            const spread over_stock = spread_of(ratio(faster_stock(r), module));
            const std::string p = c.procedure;
            // The tests that follow are not exclusive, and one converter can earn several rows:
            // big5_mbstocts is judged here against the baseline and the plain loop, further down
            // against stock, and against the careful loop where that one has figures.
            if (p == "big5_mbstocts" || p == "big5_ctstombs") {
                const bool enc = p == "big5_mbstocts";
                const double goal = enc ? mbstocts_over_baseline : ctstombs_over_baseline;
                const std::string what = code(c.procedure) + " at least " + format("%.1f", goal) +
                                         "× faster than the baseline" + on;
                if (f.measured.baseline_module.empty())
                    t.not_judged(what, "no baseline given (--baseline)");
                else
                    t.judge(what, spread_of(ratio(ns_of(r, baseline_label), module)), goal, true);
                const double plain_goal = enc ? encoder_over_plain : decoder_over_plain;
                const std::string plain_what = code(c.procedure) + " at least " + format("%.1f", plain_goal) +
                                               "× faster than the plain loop" + on;
                // An empty `plain` is reported as not judged, because a ratio against a loop that
                // writes other bytes would compare different work.
                if (r.plain.empty())
                    t.not_judged(plain_what, "the plain loop does not write the module's bytes");
                else
                    t.judge(plain_what, spread_of(ratio(ns_of(r, plain_loop_label), module)), plain_goal, true);
            }
            if (p == "big5_mbtocs" || p == "big5_utf8stocs") {
                const double goal = p == "big5_mbtocs" ? mbtocs_over_stock : utf8stocs_over_stock;
                // Judges the whole call, with libX11's share and the caller's loop left in, and so
                // apart from the own shares, which have a goal of their own.
                t.judge(code(c.procedure) + " at least " + format("%.0f", goal) + "× stock, the whole call" + on,
                        over_stock, goal, true, "%.1f");
                t.annotate(stock_differs(r));
            }
            if (!r.careful.empty()) {
                const std::string table = instructions_per_byte + tf.in->name;
                const double module_count = count_of(f, table, p, module_label),
                             careful_count = count_of(f, table, p, careful_loop_label);
                const std::string what = code(c.procedure) + " at most " + format("%.2f", encoder_over_careful) +
                                         "× the careful loop's instructions a byte" + on;
                t.judge_value(what, module_count / careful_count, encoder_over_careful, false);
                // Without counts judge_value has already written "not judged", and adding to that
                // row would print NANs.
                if (!isnan(module_count / careful_count))
                    t.annotate(format(" (%.1f", module_count) + format(" against %.1f a byte; by time ", careful_count) +
                               format_spread(spread_of(ratio(module, ns_of(r, careful_loop_label)))) + ")");
            }
            // The order of this chain decides the goal. UTF-8 converters are taken first, whatever
            // their other type; then those to "char", by their own shares of a call; the rest by
            // the whole time against stock.
            if (is_utf8(c)) {
                t.judge(code(c.procedure) + " at least " + format("%.0f", utf8_over_stock) +
                            "× faster than libX11's own path" + on,
                        over_stock, utf8_over_stock, true, "%.1f");
                t.annotate(stock_differs(r));
            } else if (is_type(c.to, "char")) {
                t.judge(code(c.procedure) + " at least " + format("%.0f", segments_over_stock) +
                            "× stock, own shares of a call" + on,
                        spread_of(own_shares(r)), segments_over_stock, true, "%.1f");
            } else {
                const bool encoder = is_type(c.to, "compoundText"), decoder = is_type(c.from, "compoundText");
                // Writing Compound Text asks for 15×, reading it for 10×, and anything else for
                // 8×.
                const double goal = encoder ? encoders_over_stock : decoder ? decoders_over_stock : segments_over_stock;
                t.judge(code(c.procedure) + " at least " + format("%.0f", goal) + "× stock" + on, over_stock, goal, true,
                        "%.1f");
                t.annotate(stock_differs(r));
            }
        }
    }
    for (const text_figures &tf : f.texts) {
        if (!tf.text_class)
            continue;
        for (const row &r : tf.rows)
            if (is_utf8(*r.conv)) {
                // Stock's time over the module's, so at least 1 means "not slower".
                t.judge(code(r.conv->procedure) + " not slower than libX11's own path, the " + tf.in->name,
                        spread_of(ratio(faster_stock(r), ns_of(r, module_label))), 1, true);
                t.annotate(stock_differs(r));
            }
    }
}

void public_call_targets(targets &t, const figures &f)
{
    // Without a display there are no rows to judge, so two lines keep these targets visible in the
    // report as not judged.
    if (f.public_calls.empty()) {
        t.not_judged("64-byte pieces through the public calls at least 3× stock", "no X display ($DISPLAY)");
        t.not_judged("a 20-byte title through the public calls at most +50 ns over stock in the whole session",
                     "no X display ($DISPLAY)");
        return;
    }
    for (const sized_rows &r : f.public_calls) {
        // A row is judged by the sides it holds: the module beside stock here, the readers beside
        // the first side below. Only the first size of a row is used in either case.
        const sized_run *module = r.find(module_label), *stock = r.find(stock_big5_label);
        if (module != nullptr && stock != nullptr)
            t.judge("`" + r.what + "` at least " + format("%.0f", public_calls_over_stock) + "× stock, " + r.text,
                    spread_of(ratio(stock->ns[0], module->ns[0])), public_calls_over_stock, true, "%.1f");
        // Stock is found by its position here and not by its label, so it has to be the first side
        // of such a row.
        const sized_run *readers = r.find("readers"), *stock_utf8 = r.sides.empty() ? nullptr : &r.sides.front();
        // The difference is taken in each round and then divided by the calls: 12000 ns against
        // 10000 over 100 calls is +20 ns. It may be negative, hence the format that prints the
        // sign.
        if (readers != nullptr && stock_utf8 != nullptr)
            t.judge("`" + r.what + "`, whole session, at most +" + format("%.0f", session_title_ns) +
                        " ns per call over stock, " + r.text,
                    spread_of(scaled(minus(readers->ns[0], stock_utf8->ns[0]), 1 / double(r.calls[0]))),
                    session_title_ns, false, "%+.0f", " ns");
    }
}

void session_targets(targets &t, const figures &f)
{
    for (const sized_rows &r : f.session) {
        // libX11 alone, the first side, in the locale of the row.
        const sized_run *readers = r.find("readers"), *stock = r.sides.empty() ? nullptr : &r.sides.front();
        if (readers == nullptr || stock == nullptr)
            continue;
        for (size_t i = 0; i < r.sizes.size(); i++) {
            // Short titles are judged by the nanoseconds added per call, since a small fixed cost
            // can be a large ratio of a tiny call. Long texts are judged by the ratio, and single
            // conversions below `session_from_bytes` by neither.
            if (r.calls[i] > 1) {
                t.judge(r.what + ", whole session, at most +" + format("%.0f", session_title_ns) +
                            " ns per converter call over stock, " + r.text + " titles of " + size_name(r.sizes[i]),
                        spread_of(scaled(minus(readers->ns[i], stock->ns[i]), 1 / double(r.calls[i]))),
                        session_title_ns, false, "%+.0f", " ns");
            } else if (r.sizes[i] >= session_from_bytes) {
                t.judge(r.what + ", whole session, at most " + format("%.2f", session_ratio) + "× stock, " + r.text +
                            ", " + size_name(r.sizes[i]),
                        spread_of(ratio(readers->ns[i], stock->ns[i])), session_ratio, false);
            }
        }
    }
    // A negative count gives no row. The goal is exactly 0: one build of the locale data is
    // already a miss.
    for (const first_read &fr : f.first)
        if (!fr.public_call && fr.registrar_loads >= 0)
            t.judge_count("No second copy of the locale data unless a text needs the module: locale data the first "
                          "read of a stock-readable title builds",
                          double(fr.registrar_loads), fr.registrar_loads == 0);
    t.not_judged("xprop's start-up at most 1.05× reading a stock-readable title",
                 "scripts/startup-cost.sh measures it (below, when run by scripts/bench.sh)");
}

void kept_targets(targets &t, const figures &f)
{
    for (const conversion &c : conversions) {
        // Starts below any possible count, so a converter that no text measured gets no row, where
        // a start at 0 would report it as met.
        double most = -1;
        // Takes the worst figure over the texts, so a single allocating text is enough to miss the
        // target. Rows are matched by address: `conv` must point into the same `conversions`
        // table, not to a copy.
        for (const text_figures &tf : f.texts)
            for (const row &r : tf.rows)
                if (r.conv == &c)
                    if (const side_run *s = r.find(module_label))
                        most = std::max(most, s->allocations_per_call);
        if (most >= 0)
            t.judge_count(code(c.procedure) + " allocates nothing per call, on any text", most, most == 0);
    }
    for (const growth_row &g : f.growth)
        t.judge(code(g.conv->procedure) + " within " + format("%.1f", growth_ratio) + "× from " +
                    size_name(g.sizes.front()) + " to " + size_name(g.sizes.back()) + ", per byte",
                spread_of(ratio(g.per_byte(g.sizes.size() - 1), g.per_byte(0))), growth_ratio, false);
    // Without questions to the system there is no memo to fill, and the converter is passed over
    // as in the cold table.
    for (const cold_row &c : f.cold)
        if (c.asks > 0)
            t.judge(code(c.conv->procedure) + " cold within " + format("%.0f", cold_ratio) +
                        "× of warm and the system's answers it asks for",
                    spread_of(cold_ratio_of(c)), cold_ratio, false);
    t.not_judged("SIMD with a scalar path that gives the same bytes", "the test suite's, not a benchmark's");
}


void startup_targets(targets &t, const figures &f)
{
    // A Big5 program's start, by instructions, counted before this run.
    const std::string table = "Start-up of a Big5 program in zh_TW.BIG5: instructions of xprop";
    // These strings are both part of the count's key and the end of the target's name, so
    // rewording one for the report would lose its count.
    for (const char *row : {"xprop reads a title", "xprop writes a title"}) {
        // If either is missing the quotient is NAN, and the target becomes "not judged".
        const double stock = count_of(f, table, row, "stock"), module = count_of(f, table, row, "the registrar");
        const std::string what = std::string("A Big5 program's start-up at most ") + format("%.2f", startup_ratio) +
                                 "× stock's, by instructions: " + row;
        t.judge_value(what, module / stock, startup_ratio, false);
        if (!isnan(module / stock))
            t.annotate(format(" (%.0f", module) + format(" against %.0f)", stock));
    }
    t.not_judged(std::string("A Big5 program's start-up at most ") + format("%.2f", startup_ratio) + "× stock's, by time",
                 "scripts/startup-cost.sh measures it in zh_TW.BIG5 (below, when run by scripts/bench.sh)");

    // The module's CNS 11643 title read in zh_TW.UTF-8.
    for (const first_read &fr : f.first) {
        // Only the reads made through a public call are judged here; session_targets looks at the
        // others.
        if (!fr.public_call)
            continue;
        t.judge("The module's CNS 11643 title read in zh_TW.UTF-8, whole session: the first read in a process at most " +
                    format("%.1f", cns_title_first_ns / 1e6) + " ms",
                spread_of(scaled(fr.registrar, 1e-6)), cns_title_first_ns / 1e6, false, "%.2f", " ms");
        t.judge("The module's CNS 11643 title read in zh_TW.UTF-8, whole session: a later read at most " +
                    format("%.1f", cns_title_later_ns / 1e3) + " µs",
                spread_of(scaled(fr.registrar_later, 1e-3)), cns_title_later_ns / 1e3, false, "%.2f", " µs");
    }
    const std::string cns = "The module's CNS 11643 title read in zh_TW.UTF-8 through XmbTextPropertyToTextList";
    const double later = count_of(f, cns, "a later read", "readers");
    const std::string later_what = "The module's CNS 11643 title read in zh_TW.UTF-8, whole session: a later read at "
                                   "most " + format("%.0f", cns_title_later_instructions) + " instructions";
    // Passes no unit, since the default × would turn an instruction count into a ratio.
    t.judge_value(later_what, later, cns_title_later_instructions, false, "%.0f", "");
    if (!isnan(later))
        t.annotate(format(" (stock's own, failing, read: %.0f)", count_of(f, cns, "a later read", "libX11 alone")));
    t.not_judged("One `_XOpenLC` a call, as stock", "the threads at once are printed above");

    // What the preload costs a program that never uses libX11.
    const std::string preload = "The preload's cost: instructions of a program that never uses libX11";
    // The same program without the preload, subtracted from both columns below, so that only the
    // added instructions are judged and not the program's own.
    const double without = count_of(f, preload, "/bin/true", "without the registrar");
    for (const char *column : {"the build tree's registrar", "the registrar linked as the package links it"}) {
        const double with = count_of(f, preload, "/bin/true", column);
        const std::string what = std::string("The preload costs a program that never uses libX11 at most ") +
                                 format("%.0f", preload_instructions) + " instructions at start: " + column;
        t.judge_value(what, with - without, preload_instructions, false, "%+.0f", "");
    }
}

}  // namespace

std::string report(const figures &f)
{
    std::ostringstream md;
    // Decided once by whether a baseline module was given, and handed to text_table, so that all
    // its tables have the same columns.
    const bool baseline = !f.measured.baseline_module.empty();
    // Compares the paths as strings with those built in. A different spelling of the same file's
    // path counts as foreign, and the full paths are then printed.
    const bool own = f.measured.module == VOZID5_MODULE_PATH && f.measured.registrar == VOZID5_REGISTRAR_PATH;
    md << "Measured on " << machine() << ", in one run of `vozid5-bench`: "
       << (own ? "this build's module and registrar"
               : "the module " + f.measured.module + " and the registrar " + f.measured.registrar);
    if (baseline)
        md << ", beside the baseline module " << f.measured.baseline_module << " and registrar "
           << (f.measured.baseline_registrar.empty() ? "(none)" : f.measured.baseline_registrar);
    md << ". Every comparison is taken round by round (" << f.rounds
       << " rounds for the texts, fewer for the slow rows), the sides compared running one after the other in each "
          "round: a comparison is the median of the rounds' ratios, with the smallest and largest in brackets; a "
          "time is the median of the rounds'. ns/byte is per byte of the Big5 text, in every table but the whole "
          "session's, whose sizes and ns/byte are those of the Compound Text read: the decoders' and the readers' "
          "too, per byte of the Big5 text each side's Compound Text was made from, so that the sides of a row, "
          "each reading its own form of one text, are divided alike. Faster than stock: the faster stock locale's "
          "time over the module's. The plain loop and the careful one stand only beside the converters whose bytes "
          "they write. Output: each side's output read by iconv (and the "
          "benchmark's own reader of Compound Text) against the reading of its input; \"left out\" counts the "
          "characters that the system's own conversion has no form for on the way.\n\n";
    for (const std::string &n : f.notes)
        md << "**Note**: " << n << "\n\n";
    for (const text_figures &t : f.texts)
        text_table(md, t, baseline);
    growth_table(md, f.growth);
    // The allocations are printed for this text alone; kept_targets still judges them on all the
    // texts.
    for (const text_figures &t : f.texts)
        if (t.in->name == "synthetic text")
            allocations_table(md, t);
    share_table(md, f.texts);
    careful_table(md, f);
    if (!f.cold.empty())
        cold_table(md, f.cold, f.cold_characters);
    if (!f.load.entry.empty())
        md << "**Loading**: the entry point " << cell(spread_of(scaled(f.load.entry, 1e-3)), "%.0f") << " µs; "
       << "`_XlcCreateLC` alone (the entry point opens none of the system's conversions, which the first "
          "conversion that needs them opens) "
       << cell(spread_of(scaled(f.load.floor, 1e-3)), "%.0f") << " µs; the entry point's over `_XlcCreateLC`'s " << format_spread(spread_of(ratio(f.load.entry, f.load.floor)))
       << ".\n\n";
    if (!f.room.empty()) {
        md << "**Little room**: a caller converting into " << 64
           << " units of room call after call, as libX11's input-method commit does, by the size of the Big5 text "
              "each side's Compound Text was made from (ns per byte of that Big5 text), and each size's per-byte time "
              "over the smallest's\n\n";
        // The reference side depends on the row: those naming UTF-8 are set beside stock's UTF-8
        // locale, the others beside stock Big5. The label must match a side of the row exactly, or
        // the comparisons are left out.
        for (const sized_rows &r : f.room)
            sized_table(md, r, r.what.find("UTF-8") != std::string::npos ? "stock zh_TW.UTF-8, stock's text"
                                                                           : stock_big5_label,
                        true);
    }
    if (!f.session.empty()) {
        md << "**Whole session**: the registrar's readers beside libX11 alone, in zh_TW.UTF-8 and in zh_TW.EUC-TW, "
              "on texts libX11 reads itself; each text as libX11's text-property readers take it (the converter "
              "opened, the text converted, the converter closed); sizes and ns per byte of the Compound Text read\n\n";
        for (const sized_rows &r : f.session)
            sized_table(md, r, r.sides.empty() ? "" : r.sides.front().label, false);
    }
    if (!f.first.empty()) {
        md << "**The first Compound Text read in a process** (in zh_TW.UTF-8, each in a fresh process, the processes "
              "taking turns): the first read, and a later one (the mean of "
           << 100 << ")\n\n| title | side | first read, µs | over stock's | a later read, ns | over stock's | locale "
                    "data the first built |\n|---|---|---|---|---|---|---|\n";
        for (const first_read &fr : f.first) {
            // The series are held by reference, which saves copying them and also keeps their
            // addresses, on which the test for the stock side below depends; with copies no row
            // would be recognised as stock.
            const struct {
                const char *label;
                const series &first, &later;
                long loads;
            } rows[] = {{"stock zh_TW.UTF-8", fr.stock, fr.stock_later, fr.stock_loads},
                        {"with the registrar", fr.registrar, fr.registrar_later, fr.registrar_loads},
                        {"with the baseline registrar", fr.baseline, fr.baseline_later, fr.baseline_loads}};
            for (const auto &r : rows) {
                // A side that was not measured, such as the baseline registrar when none was
                // given, gets no row.
                if (r.first.empty())
                    continue;
                // Stock is the divisor of both ratio columns, so its own cells there stay empty.
                const bool stock = &r.first == &fr.stock;
                md << "| " << fr.text << " | " << r.label << " | " << cell(spread_of(scaled(r.first, 1e-3)), "%.0f")
                   << " | " << (stock ? "" : format_spread(spread_of(ratio(r.first, fr.stock)))) << " | "
                   << cell(spread_of(r.later), "%.0f") << " | "
                   << (stock ? "" : format_spread(spread_of(ratio(r.later, fr.stock_later)))) << " | " << r.loads
                   << " |\n";
            }
        }
        md << "\n";
    }
    if (!f.public_calls.empty()) {
        md << "**Public calls**: libX11's text-property calls on small texts, each a list of one text, the result "
              "freed, against the X server of $DISPLAY; ns per call\n\n";
        // Rows without a stock Big5 side are set beside their first side, which must exist.
        for (const sized_rows &r : f.public_calls)
            sized_table(md, r, r.find(stock_big5_label) != nullptr ? stock_big5_label : r.sides.front().label, false);
    }
    if (!f.threads.empty())
        threads_table(md, f.threads);
    // The judging comes after the tables, and the order of the five calls is the order of the
    // rows. They share this one object, so its totals cover them all, and write() has to come
    // last.
    targets t;
    speed_targets(t, f);
    public_call_targets(t, f);
    session_targets(t, f);
    kept_targets(t, f);
    startup_targets(t, f);
    t.write(md);
    return md.str();
}

}  // namespace vozid5::bench
