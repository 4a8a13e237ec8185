// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "report.h"

#include <math.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vozid5::bench {

figures measured;

std::string key(const std::string &input_name, const std::string &converter, const std::string &side)
{
    return input_name + "/" + converter + "/" + side;
}

// The system's answers a conversion needs, by what it reads and writes.
double system_part(const conversion &c, const system_answers &s)
{
    double ns = 0;
    if (is_type(c.to, "compoundText"))
        ns += s.big5_to_euc_ns;
    if (is_type(c.from, "compoundText"))
        ns += s.euc_to_big5_ns;
    if (is_wide(c.from))
        ns += s.wide_to_big5_ns;
    if (is_wide(c.to))
        ns += s.big5_to_wide_ns;
    if (is_type(c.from, "utf8String"))
        ns += s.utf8_to_big5_ns;
    if (is_type(c.to, "utf8String"))
        ns += s.big5_to_utf8_ns;
    return ns;
}

namespace {

// The targets, as the benchmark judges them.
constexpr double target_speedup = 10;          // over the faster stock converter
constexpr double target_plain_ratio = 1.2;     // of the plain loop, for the Compound Text pair
constexpr double target_cold_ratio = 2;        // of the warm conversion plus the system's answers
constexpr double target_growth_ratio = 1.3;    // largest size against the smallest
const char *const speed_target_texts[] = {"realistic", "real"};

double figure(const std::map<std::string, double> &m, const std::string &k)
{
    const auto at = m.find(k);
    return at == m.end() ? NAN : at->second;
}
double ns_of(const input &in, const std::string &converter, const std::string &side)
{
    return figure(measured.best_ns, key(in.name, converter, side));
}

std::string format(const char *f, double v)
{
    if (std::isnan(v))
        return "–";
    char s[64];
    snprintf(s, sizeof s, f, v);
    return s;
}

std::string machine()
{
    utsname u{};
    uname(&u);
    std::string cpu = "unknown processor";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + u.sysname + " " + u.release;
}

const char *plain_loop_for(const conversion &c)
{
    // Converters that read the locale's text beside the plain encoder,
    // those that read Compound Text or charset segments beside the decoder.
    return is_type(c.from, "compoundText") || is_type(c.from, "charSet") ? plain_decoder_name : plain_encoder_name;
}

struct speed {
    double module, stock_big5, stock_euc, faster_stock, speedup, plain, plain_ratio;
};

speed speed_of(const input &in, const conversion &c)
{
    speed s{};
    s.module = ns_of(in, c.procedure, module_side.label);
    s.stock_big5 = ns_of(in, c.procedure, stock_big5_side.label);
    s.stock_euc = ns_of(in, c.procedure, stock_euc_side.label);
    s.faster_stock = std::isnan(s.stock_euc) ? s.stock_big5 : std::isnan(s.stock_big5) ? s.stock_euc
                                                              : std::min(s.stock_big5, s.stock_euc);
    s.speedup = s.faster_stock / s.module;
    s.plain = ns_of(in, plain_loop_for(c), reference_side);
    s.plain_ratio = s.module / s.plain;
    return s;
}

void speed_table(std::ostream &md, const input &in)
{
    const double n = double(in.big5.size());
    md << "**" << in.name << "** text, " << in.big5.size() << " bytes, " << in.characters << " characters\n\n";
    md << "| converter | module ns/byte | ns/char | stock zh_TW.big5 ns/byte | stock zh_TW.eucTW ns/byte "
          "| faster than stock | × plain loop |\n|---|---|---|---|---|---|---|\n";
    for (const conversion &c : conversions) {
        const speed s = speed_of(in, c);
        md << "| `" << c.procedure << "` | " << format("%.2f", s.module / n) << " | "
           << format("%.2f", s.module / double(in.characters)) << " | " << format("%.2f", s.stock_big5 / n) << " | "
           << format("%.2f", s.stock_euc / n) << " | " << format("%.1f×", s.speedup) << " | "
           << format("%.2f", s.plain_ratio) << " |\n";
    }
    for (const char *reference : {plain_encoder_name, plain_decoder_name, "iconv BIG5 to EUC-TW, whole input", "memcpy"})
        md << "| " << reference << " | " << format(strcmp(reference, "memcpy") == 0 ? "%.3f" : "%.2f",
                                                    ns_of(in, reference, reference_side) / n)
           << " | | | | | |\n";
    md << "\n";
}

// libX11's share of a call that converts one character, and each
// converter's own: the time per call less the empty converter's.
struct call_share {
    double module, stock, empty, module_own, stock_own, speedup;
};

call_share share_of(const input &in, const conversion &c)
{
    auto per_call = [&](const side &s) {
        return ns_of(in, c.procedure, s.label) / figure(measured.calls_per_run, key(in.name, c.procedure, s.label));
    };
    call_share s{};
    s.module = per_call(module_side);
    s.stock = per_call(stock_big5_side);
    if (const double euc = per_call(stock_euc_side); !std::isnan(euc))
        s.stock = std::isnan(s.stock) ? euc : std::min(s.stock, euc);
    s.empty = per_call(empty_side);
    s.module_own = s.module - s.empty;
    s.stock_own = s.stock - s.empty;
    s.speedup = s.module_own > 0 ? s.stock_own / s.module_own : INFINITY;
    return s;
}

void share_table(std::ostream &md, const std::vector<const input *> &texts)
{
    md << "**One character per call**: ns per call, and each converter's own share (less the empty converter's, "
          "which is libX11's share and the caller's loop)\n\n"
          "| converter | text | module | faster stock | empty converter | module's own | stock's own | "
          "faster than stock, own shares |\n|---|---|---|---|---|---|---|---|\n";
    for (const conversion &c : conversions) {
        if (!is_type(c.to, "char"))
            continue;
        for (const input *in : texts) {
            const call_share s = share_of(*in, c);
            md << "| `" << c.procedure << "` | " << in->name << " | " << format("%.2f", s.module) << " | "
               << format("%.2f", s.stock) << " | " << format("%.2f", s.empty) << " | " << format("%.2f", s.module_own)
               << " | " << format("%.2f", s.stock_own) << " | " << format("%.1f×", s.speedup) << " |\n";
        }
    }
    md << "\n";
}

struct cold_figure {
    double cold, warm, system, ratio;
};

cold_figure cold_of(const input &every, const conversion &c, const system_answers &s)
{
    cold_figure f{};
    f.cold = figure(measured.cold_ns, c.procedure);
    f.warm = ns_of(every, c.procedure, module_side.label);
    f.system = system_part(c, s);
    f.ratio = f.cold / (f.warm + f.system);
    return f;
}

void cold_table(std::ostream &md, const input &every, const system_answers &s)
{
    md << "**Cold memo**: the first conversion of every Big5 character (" << every.characters
       << ") after the module has forgotten every answer, in µs\n\n"
          "| converter | cold | ns/char | warm | the system's answers, once per character | "
          "cold / (warm + answers) |\n|---|---|---|---|---|---|\n";
    for (const conversion &c : conversions) {
        const cold_figure f = cold_of(every, c, s);
        md << "| `" << c.procedure << "` | " << format("%.0f", f.cold / 1000) << " | "
           << format("%.1f", f.cold / double(every.characters)) << " | " << format("%.0f", f.warm / 1000) << " | "
           << format("%.0f", f.system / 1000) << " | " << format("%.2f", f.ratio) << " |\n";
    }
    md << "\n";
}

struct growth {
    std::vector<double> ns_per_byte;
    double largest_to_smallest, spread;
};

growth growth_of(const std::vector<const input *> &by_size, const conversion &c)
{
    growth g{};
    for (const input *in : by_size)
        g.ns_per_byte.push_back(ns_of(*in, c.procedure, module_side.label) / double(in->big5.size()));
    if (g.ns_per_byte.empty())
        return g;
    g.largest_to_smallest = g.ns_per_byte.back() / g.ns_per_byte.front();
    const auto [lo, hi] = std::minmax_element(g.ns_per_byte.begin(), g.ns_per_byte.end());
    g.spread = *hi / *lo;
    return g;
}

void growth_table(std::ostream &md, const std::vector<const input *> &by_size)
{
    md << "**Growth**: module ns per byte on the realistic text by size\n\n| converter |";
    for (const input *in : by_size)
        md << " " << (in->big5.size() >> 10) << " KiB |";
    md << " largest / smallest | slowest / fastest |\n|---|";
    for (size_t i = 0; i < by_size.size() + 2; i++)
        md << "---|";
    md << "\n";
    for (const conversion &c : conversions) {
        const growth g = growth_of(by_size, c);
        md << "| `" << c.procedure << "` |";
        for (double v : g.ns_per_byte)
            md << " " << format("%.2f", v) << " |";
        md << " " << format("%.2f", g.largest_to_smallest) << " | " << format("%.2f", g.spread) << " |\n";
    }
    md << "\n";
}

void allocations_table(std::ostream &md)
{
    md << "**Allocations** per call, converting the realistic text\n\n"
          "| converter | module | stock zh_TW.big5 | stock zh_TW.eucTW |\n|---|---|---|---|\n";
    for (const conversion &c : conversions)
        md << "| `" << c.procedure << "` | "
           << format("%.2f", figure(measured.allocations_per_call, key("realistic", c.procedure, module_side.label))) << " | "
           << format("%.2f", figure(measured.allocations_per_call, key("realistic", c.procedure, stock_big5_side.label)))
           << " | " << format("%.2f", figure(measured.allocations_per_call, key("realistic", c.procedure, stock_euc_side.label)))
           << " |\n";
    md << "\n";
}

// Each target, met or missed, with the figure it was judged by.
void targets_table(std::ostream &md, const std::vector<std::unique_ptr<input>> &inputs, const input &every,
                   const system_answers &answers)
{
    int met = 0, missed = 0;
    std::ostringstream rows;
    auto row = [&](const std::string &what, const std::string &value, bool ok) {
        rows << "| " << what << " | " << value << " | " << (ok ? "met" : "**missed**") << " |\n";
        (ok ? met : missed)++;
    };
    for (const conversion &c : conversions)
        for (const char *name : speed_target_texts) {
            const input *in = find_input(inputs, name);
            if (in == nullptr)
                continue;
            const std::string what = std::string("`") + c.procedure + "` at least " +
                                     format("%.0f", target_speedup) + "× the faster stock converter, " + name +
                                     " text";
            if (is_type(c.to, "char")) {
                const call_share s = share_of(*in, c);
                row(what + " (own shares per call)", format("%.1f×", s.speedup), s.speedup >= target_speedup);
            } else {
                const speed s = speed_of(*in, c);
                row(what, format("%.1f×", s.speedup), s.speedup >= target_speedup);
            }
        }
    for (const conversion &c : conversions) {
        if (!is_type(c.from, "multiByte") && !is_type(c.to, "multiByte"))
            continue;
        if (!is_type(c.from, "compoundText") && !is_type(c.to, "compoundText"))
            continue;
        for (const char *name : speed_target_texts)
            if (const input *in = find_input(inputs, name)) {
                const speed s = speed_of(*in, c);
                row(std::string("`") + c.procedure + "` within " + format("%.1f", target_plain_ratio) +
                        "× of the plain loop, " + name + " text",
                    format("%.2f×", s.plain_ratio), s.plain_ratio <= target_plain_ratio);
            }
    }
    for (const conversion &c : conversions) {
        const double a = figure(measured.allocations_per_call, key("realistic", c.procedure, module_side.label));
        row(std::string("`") + c.procedure + "` allocates nothing per call", format("%.2f", a), a == 0);
    }
    for (const conversion &c : conversions) {
        const cold_figure f = cold_of(every, c, answers);
        row(std::string("`") + c.procedure + "` cold within " + format("%.0f", target_cold_ratio) +
                "× of warm plus the system's answers",
            format("%.2f×", f.ratio), f.ratio <= target_cold_ratio);
    }
    const std::vector<const input *> by_size = growth_inputs(inputs);
    if (by_size.size() > 1)
        for (const conversion &c : conversions) {
            const growth g = growth_of(by_size, c);
            row(std::string("`") + c.procedure + "` flat from " + std::to_string(by_size.front()->big5.size() >> 10) +
                    " KiB to " + std::to_string(by_size.back()->big5.size() >> 10) + " KiB, within " +
                    format("%.1f", target_growth_ratio) + "×",
                format("%.2f×", g.largest_to_smallest), g.largest_to_smallest <= target_growth_ratio);
        }
    md << "**Targets**: " << met << " met, " << missed << " missed\n\n| target | figure | |\n|---|---|---|\n"
       << rows.str() << "\n";
}



}  // namespace

std::string report(const std::vector<std::unique_ptr<input>> &inputs)
{
    std::ostringstream md;
    md << "Measured on " << machine() << ", in one run of `vozid5-bench`";
    if (!measured.module_path.empty())
        md << " with the module " << measured.module_path;
    md << ". Each figure is the best of the repetitions; ns/byte is per byte of the Big5 text. "
          "× plain loop: the converter's time over the plain loop's on the same text (the encoder's for "
          "converters that read the locale's text, the decoder's for those that read Compound Text or "
          "charset segments).\n\n";
    for (const std::string &n : measured.notes)
        md << "**Note**: " << n << "\n\n";
    std::vector<const input *> speed_texts;
    for (const auto &in : inputs)
        if (in->shown) {
            speed_table(md, *in);
            if (in->name == "realistic" || in->name == "real")
                speed_texts.push_back(in.get());
        }
    const input *every = find_input(inputs, "every character");
    growth_table(md, growth_inputs(inputs));
    allocations_table(md);
    share_table(md, speed_texts);
    cold_table(md, *every, measured.answers);
    md << "**Loading**: the entry point " << format("%.0f", measured.load.entry_ns / 1000) << " µs; `_XlcCreateLC` and two "
       << "`iconv_open` alone " << format("%.0f", measured.load.floor_ns / 1000) << " µs ("
       << format("%+.0f%%", (measured.load.entry_ns / measured.load.floor_ns - 1) * 100) << ").\n\n";
    targets_table(md, inputs, *every, measured.answers);
    return md.str();
}

}  // namespace vozid5::bench
