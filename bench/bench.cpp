// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's nine converters beside libX11's own for the same work, on
// the same input, in one process: stock zh_TW.big5 (big5-0 extended
// segments) and stock zh_TW.eucTW (CNS 11643, from EUC-TW text), with
// iconv's whole-input Big5 to EUC-TW conversion and memcpy as references.
//
//   vozid5-bench [--smoke] [--markdown FILE] [TEXT-FILE...] [benchmark flags]
//
// Prints nanoseconds per input byte and per character, the ratios to the
// stock converter and to memcpy, the allocations per call, the cost of a
// load and of a cold memo, and writes them as Markdown.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "xlc_client.h"

extern "C" {
// Every allocation in the process is counted, to show which converters
// allocate per call.
void *__libc_malloc(size_t size);
static long allocations;
void *malloc(size_t size)
{
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    return __libc_malloc(size);
}
}

namespace {

using bytes = std::string;

// ---------------------------------------------------------------------------
// Inputs

std::vector<bytes> mapped_big5_characters()
{
    std::vector<bytes> chars;
    iconv_t cd = iconv_open("EUC-TW", "BIG5");
    for (int lead = 0xA1; lead <= 0xF9; lead++)
        for (int trail = 0x40; trail <= 0xFE; trail++) {
            const bool low = trail <= 0x7E, high = trail >= 0xA1;
            if (lead == 0xC7 || lead == 0xC8 || !(low || high) || (lead == 0xC6 && high))
                continue;
            char in[2] = {char(lead), char(trail)}, out[8];
            char *i = in, *o = out;
            size_t il = 2, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &i, &il, &o, &ol) != size_t(-1))
                chars.emplace_back(in, 2);
        }
    iconv_close(cd);
    return chars;
}

// Every mapped Big5 character, in runs of 1 to 12, between ASCII words,
// spaces and line feeds, repeated to `size` bytes.
bytes realistic_text(size_t size)
{
    static const std::vector<bytes> chars = mapped_big5_characters();
    static const char *words[] = {"the", "X", "window", "Big5", "title", "2026", "ok", "compound"};
    bytes t;
    size_t c = 0, w = 0, run = 1;
    auto add = [&](const bytes &piece) {
        if (t.size() + piece.size() > size)
            return false;
        t += piece;
        return true;
    };
    while (t.size() < size) {
        for (size_t k = 0; k < run; k++)
            if (!add(chars[c++ % chars.size()]))
                return t + bytes(size - t.size(), ' ');  // no character cut in two
        run = run % 12 + 1;
        add(" ");
        add(words[w++ % 8]);
        add(w % 9 == 0 ? "\n" : " ");
    }
    return t;
}

bytes ascii_text(size_t size)
{
    bytes t;
    while (t.size() < size)
        t += "The quick brown fox jumps over the lazy dog 0123456789.\n";
    t.resize(size);
    return t;
}

bytes chinese_text(size_t size)
{
    static const std::vector<bytes> chars = mapped_big5_characters();
    bytes t;
    for (size_t c = 0; t.size() + 2 <= size; c++)
        t += chars[c % chars.size()];
    return t;
}

bytes alternating_text(size_t size)
{
    static const std::vector<bytes> chars = mapped_big5_characters();
    bytes t;
    for (size_t c = 0; t.size() + 3 <= size; c++) {
        t += char('a' + c % 26);
        t += chars[c % chars.size()];
    }
    return t;
}

size_t characters_of(const bytes &big5)
{
    size_t n = 0;
    for (size_t i = 0; i < big5.size(); n++)
        i += static_cast<unsigned char>(big5[i]) >= 0x80 && i + 1 < big5.size() ? 2 : 1;
    return n;
}

std::vector<wchar_t> wide_of(const bytes &big5)
{
    std::vector<wchar_t> w(big5.size() + 1);
    mbstate_t state{};
    const char *p = big5.data();
    size_t n = mbsnrtowcs(w.data(), &p, big5.size(), w.size(), &state);
    w.resize(n == size_t(-1) ? 0 : n);
    return w;
}

bytes iconv_whole(const char *to, const char *from, const bytes &in)
{
    iconv_t cd = iconv_open(to, from);
    bytes out(in.size() * 4 + 16, '\0');
    char *i = const_cast<char *>(in.data()), *o = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &i, &il, &o, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// ---------------------------------------------------------------------------
// Conversions

long calls;  // of _XlcConvert, to give allocations per call

// Runs a converter over a whole input (a segment converter takes several
// calls) and returns the units written.
long convert_all(XlcConv conv, const void *in, int in_units, int unit, void *out, int out_units)
{
    XPointer from = reinterpret_cast<XPointer>(const_cast<void *>(in));
    XPointer to = static_cast<XPointer>(out);
    int from_left = in_units, to_left = out_units;
    XlcCharSet charset = nullptr;
    XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
    while (from_left > 0) {
        const int before = from_left;
        calls++;
        if (_XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1) < 0 || from_left == before) {
            from += unit;
            from_left = before - 1;
        }
        if (to_left < 64) {  // keep writing over the same area
            to = static_cast<XPointer>(out);
            to_left = out_units;
        }
    }
    return out_units - to_left;
}

struct segment {
    XlcCharSet charset;
    bytes text;
};

long convert_segment(XlcConv conv, const segment &s, void *out, int out_units)
{
    XPointer from = const_cast<char *>(s.text.data()), to = static_cast<XPointer>(out);
    int from_left = int(s.text.size()), to_left = out_units;
    XlcCharSet charset = s.charset;
    XPointer args[1] = {reinterpret_cast<XPointer>(charset)};
    calls++;
    _XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1);
    return out_units - to_left;
}

struct input {
    std::string name;
    std::vector<segment> segments_module, segments_stock;
    bytes big5;
    size_t characters;
    std::vector<wchar_t> wide;
    bytes ct_module, ct_stock, euc, ct_euc;
};

struct job {
    std::string converter;   // the module's procedure, or a reference
    std::string side;        // "module", "stock", "reference"
    std::function<void(const input &)> run;
};

XLCd module_lcd, stock_big5, stock_euc;
std::vector<char> out_area(size_t(64) << 22);  // 256 MiB, as wchar_t too

XlcConv open(XLCd lcd, const char *from, const char *to)
{
    static std::map<std::tuple<XLCd, std::string, std::string>, XlcConv> opened;
    XlcConv &c = opened[{lcd, from, to}];
    if (c == nullptr)
        c = _XlcOpenConverter(lcd, from, lcd, to);
    if (c == nullptr) {
        fprintf(stderr, "no %s to %s converter\n", from, to);
        exit(1);
    }
    return c;
}

template <class Get>
std::function<void(const input &)> through(XLCd *lcd, const char *from, const char *to, Get get)
{
    return [=](const input &in) {
        const auto [data, units, unit] = get(in);
        // Room as libX11's callers give it: a few units per input unit.
        const size_t area_units = out_area.size() / (strcmp(to, "wideChar") == 0 ? sizeof(wchar_t) : 1);
        const int out_units = int(std::min(area_units, size_t(units) * 5 + 64));
        XlcConv c = open(*lcd, from, to);
        if (strcmp(from, "charSet") == 0) {
            // Segments, each with the charset it was cut in.
            for (const segment &s : (*lcd == module_lcd ? in.segments_module : in.segments_stock))
                benchmark::DoNotOptimize(convert_segment(c, s, out_area.data(), int(std::min(area_units, s.text.size() * 5 + 64))));
            return;
        }
        benchmark::DoNotOptimize(convert_all(c, data, units, unit, out_area.data(), out_units));
    };
}

struct view {
    const void *data;
    int units;
    int unit;
};
view mb(const input &in) { return {in.big5.data(), int(in.big5.size()), 1}; }
view wc(const input &in) { return {in.wide.data(), int(in.wide.size()), int(sizeof(wchar_t))}; }
view ct_module(const input &in) { return {in.ct_module.data(), int(in.ct_module.size()), 1}; }
view ct_stock(const input &in) { return {in.ct_stock.data(), int(in.ct_stock.size()), 1}; }
view euc(const input &in) { return {in.euc.data(), int(in.euc.size()), 1}; }
view ct_euc(const input &in) { return {in.ct_euc.data(), int(in.ct_euc.size()), 1}; }

std::vector<job> jobs()
{
    std::vector<job> j;
    struct pair_of_types {
        const char *converter, *from, *to;
        view (*module_input)(const input &);
        view (*stock_input)(const input &);
    };
    const pair_of_types pairs[] = {
        {"big5_mbstocts", "multiByte", "compoundText", mb, mb},
        {"big5_ctstombs", "compoundText", "multiByte", ct_module, ct_stock},
        {"big5_wcstocts", "wideChar", "compoundText", wc, wc},
        {"big5_ctstowcs", "compoundText", "wideChar", ct_module, ct_stock},
        {"big5_mbstocs", "multiByte", "charSet", mb, mb},
        {"big5_mbtocs", "multiByte", "char", mb, mb},
        {"big5_wcstocs", "wideChar", "charSet", wc, wc},
        {"big5_cstombs", "charSet", "multiByte", mb, mb},
        {"big5_cstowcs", "charSet", "wideChar", mb, mb},
    };
    for (const pair_of_types &p : pairs) {
        j.push_back({p.converter, "module", through(&module_lcd, p.from, p.to, p.module_input)});
        j.push_back({p.converter, "stock zh_TW.big5", through(&stock_big5, p.from, p.to, p.stock_input)});
    }
    j.push_back({"big5_mbstocts", "stock zh_TW.eucTW", through(&stock_euc, "multiByte", "compoundText", euc)});
    j.push_back({"big5_ctstombs", "stock zh_TW.eucTW", through(&stock_euc, "compoundText", "multiByte", ct_euc)});
    j.push_back({"iconv BIG5 to EUC-TW", "reference", [](const input &in) {
                     static iconv_t cd = iconv_open("EUC-TW", "BIG5");
                     char *i = const_cast<char *>(in.big5.data()), *o = out_area.data();
                     size_t il = in.big5.size(), ol = out_area.size();
                     iconv(cd, nullptr, nullptr, nullptr, nullptr);
                     benchmark::DoNotOptimize(iconv(cd, &i, &il, &o, &ol));
                 }});
    j.push_back({"memcpy", "reference", [](const input &in) {
                     memcpy(out_area.data(), in.big5.data(), in.big5.size());
                     benchmark::ClobberMemory();
                 }});
    return j;
}

input make_input(const std::string &name, bytes big5)
{
    input in;
    in.name = name;
    in.big5 = std::move(big5);
    in.characters = characters_of(in.big5);
    in.wide = wide_of(in.big5);
    auto encode = [&](XLCd lcd, const bytes &text) {
        bytes out(text.size() * 4 + 64, '\0');
        XPointer from = const_cast<char *>(text.data()), to = out.data();
        int fl = int(text.size()), tl = int(out.size());
        _XlcConvert(open(lcd, "multiByte", "compoundText"), &from, &fl, &to, &tl, nullptr, 0);
        out.resize(out.size() - size_t(tl));
        return out;
    };
    auto cut = [&](XLCd lcd) {
        std::vector<segment> segments;
        XlcConv c = open(lcd, "multiByte", "charSet");
        XPointer from = const_cast<char *>(in.big5.data());
        int from_left = int(in.big5.size());
        // Room for the longest run, which a segment converter must take whole.
        std::vector<char> buffer(in.big5.size() + 64);
        while (from_left > 0) {
            XPointer to = buffer.data();
            int to_left = int(buffer.size()), before = from_left;
            XlcCharSet charset = nullptr;
            XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
            if (_XlcConvert(c, &from, &from_left, &to, &to_left, args, 1) < 0 || before == from_left) {
                from++, from_left--;
                continue;
            }
            segments.push_back({charset, bytes(buffer.data(), size_t(to - buffer.data()))});
        }
        return segments;
    };
    in.segments_module = cut(module_lcd);
    in.segments_stock = cut(stock_big5);
    in.ct_module = encode(module_lcd, in.big5);
    in.ct_stock = encode(stock_big5, in.big5);
    in.euc = iconv_whole("EUC-TW", "BIG5", in.big5);
    in.ct_euc = encode(stock_euc, in.euc);
    return in;
}

// ---------------------------------------------------------------------------
// Results

struct result {
    double ns_per_iteration;
};
std::map<std::string, result> results;  // by "input/converter/side"

class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                // The best of the repetitions: the machine's noise only adds.
                const double t = r.GetAdjustedRealTime();  // in µs
                auto [at, fresh] = results.try_emplace(r.run_name.function_name, result{t});
                if (!fresh)
                    at->second.ns_per_iteration = std::min(at->second.ns_per_iteration, t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string key(const input &in, const job &j) { return in.name + "/" + j.converter + "/" + j.side; }

double now_ns()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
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

}  // namespace

int main(int argc, char **argv)
{
    bool smoke = false;
    std::string markdown;
    std::vector<std::string> files;
    std::vector<char *> benchmark_args = {argv[0]};
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--smoke")
            smoke = true;
        else if (a == "--markdown" && i + 1 < argc)
            markdown = argv[++i];
        else if (a.rfind("--benchmark", 0) == 0)
            benchmark_args.push_back(argv[i]);
        else
            files.push_back(a);
    }

    void *module = dlopen(VOZID5_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<XLCdLoadProc>(dlsym(module, "_VavIzu5Ravize")) : nullptr;
    if (entry == nullptr || setlocale(LC_ALL, "zh_TW.BIG5") == nullptr) {
        fprintf(stderr, "needs the module and the glibc zh_TW.BIG5 locale (LOCPATH)\n");
        return 1;
    }
    // Loading: the entry point against what it must do anyway.
    auto best_of = [](int n, const std::function<void()> &f) {
        double best = 1e18;
        for (int i = 0; i < n; i++) {
            const double t = now_ns();
            f();
            best = std::min(best, now_ns() - t);
        }
        return best;
    };
    // The two are measured in turns, so that both see the same machine.
    double load_ns = 1e18, floor_ns = 1e18;
    for (int round = 0; round < 10; round++) {
        load_ns = std::min(load_ns, best_of(5, [&] { _XlcDestroyLC(entry("zh_TW.BIG5")); }));
        floor_ns = std::min(floor_ns, best_of(5, [] {
                                _XlcDestroyLC(_XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods));
                                iconv_close(iconv_open("EUC-TW", "BIG5"));
                                iconv_close(iconv_open("BIG5", "EUC-TW"));
                            }));
    }

    _XlcInitLoader();
    _XlcAddLoader(entry, 0);
    module_lcd = _XOpenLC(const_cast<char *>("zh_TW.BIG5"));
    stock_big5 = _XlcGenericLoader("zh_TW.BIG5");
    stock_euc = _XOpenLC(const_cast<char *>("zh_TW.EUC-TW"));
    if (module_lcd == nullptr || stock_big5 == nullptr || stock_euc == nullptr) {
        fprintf(stderr, "libX11 has no zh_TW.big5 or zh_TW.eucTW locale data\n");
        return 1;
    }

    // The memo's first use: a fresh load, then the realistic text once.
    _XlcDestroyLC(entry("zh_TW.BIG5"));
    const bytes cold_text = realistic_text(size_t(1) << 20);
    double cold_ns;
    {
        bytes out(cold_text.size() * 4, '\0');
        const double t = now_ns();
        convert_all(open(module_lcd, "multiByte", "compoundText"), cold_text.data(), int(cold_text.size()), 1,
                    out.data(), int(out.size()));
        cold_ns = now_ns() - t;
    }

    std::vector<input> inputs;
    const size_t small = smoke ? 4096 : size_t(1) << 20;
    inputs.push_back(make_input("realistic", realistic_text(small)));
    inputs.push_back(make_input("ASCII", ascii_text(small)));
    inputs.push_back(make_input("Chinese", chinese_text(small)));
    inputs.push_back(make_input("alternating", alternating_text(small)));
    std::vector<size_t> sweep = {size_t(1) << 10, size_t(1) << 16, size_t(1) << 20, size_t(1) << 26};
    if (smoke)
        sweep = {size_t(1) << 10};
    for (size_t size : sweep)
        if (size != small)
            inputs.push_back(make_input("realistic " + std::to_string(size >> 10) + " KiB", realistic_text(size)));
    for (const std::string &f : files) {
        std::ifstream file(f, std::ios::binary);
        std::stringstream s;
        s << file.rdbuf();
        inputs.push_back(make_input(f, s.str()));
    }

    const std::vector<job> all = jobs();
    for (const input &in : inputs)
        for (const job &j : all) {
            const bool sweep_input = in.name.rfind("realistic ", 0) == 0;
            if (sweep_input && j.side != "module" && j.converter != "memcpy")
                continue;
            benchmark::RegisterBenchmark(key(in, j).c_str(), [&in, &j](benchmark::State &state) {
                for (auto _ : state)
                    j.run(in);
                state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.big5.size()));
            })->Unit(benchmark::kMicrosecond)->MinTime(smoke ? 0.01 : 0.1)->Repetitions(smoke ? 1 : 5);
        }
    std::map<std::string, double> allocations_per_call;
    // The allocations of converting the realistic text, per call of the
    // converter: a segment converter takes one call per run.
    const input &first = inputs[0];
    for (const job &j : all) {
        if (j.side == "reference")
            continue;
        j.run(first);  // the converter is opened outside the count
        const long before = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
        const long calls_before = calls;
        j.run(first);
        allocations_per_call[j.converter + "/" + j.side] =
            double(__atomic_load_n(&allocations, __ATOMIC_RELAXED) - before) / double(std::max(1L, calls - calls_before));
    }

    int bargc = int(benchmark_args.size());
    benchmark::Initialize(&bargc, benchmark_args.data());
    collecting_reporter reporter;
    if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
        fprintf(stderr, "no benchmark ran\n");
        return 1;
    }

    // The tables.
    std::ostringstream md;
    char line[512];
    md << "Measured on " << machine() << ", in one run of `vozid5-bench`.\n\n";
    for (const input &in : inputs) {
        if (in.name.rfind("realistic ", 0) == 0)
            continue;
        const double memcpy_ns = results[in.name + "/memcpy/reference"].ns_per_iteration * 1000;
        md << "**" << in.name << "** text, " << in.big5.size() << " bytes, " << in.characters << " characters\n\n";
        md << "| converter | module ns/byte | ns/char | stock zh_TW.big5 ns/byte | stock zh_TW.eucTW ns/byte "
              "| faster than stock | × memcpy |\n|---|---|---|---|---|---|---|\n";
        for (const job &j : all) {
            if (j.side != "module")
                continue;
            const double m = results[key(in, j)].ns_per_iteration * 1000;
            const double s = results[in.name + "/" + j.converter + "/stock zh_TW.big5"].ns_per_iteration * 1000;
            const auto e = results.find(in.name + "/" + j.converter + "/stock zh_TW.eucTW");
            const double eu = e == results.end() ? 0 : e->second.ns_per_iteration * 1000;
            const double best_stock = eu > 0 ? std::min(s, eu) : s;
            const double n = double(in.big5.size());
            snprintf(line, sizeof line, "| `%s` | %.2f | %.2f | %.2f | %s | %.1f× | %.1f |\n",
                     j.converter.c_str(), m / n, m / double(in.characters), s / n,
                     eu > 0 ? (std::to_string(eu / n).substr(0, 5)).c_str() : "–", best_stock / m, m / memcpy_ns);
            md << line;
        }
        snprintf(line, sizeof line, "| iconv BIG5 to EUC-TW, whole input | %.2f | | | | | %.1f |\n| memcpy | %.3f | | | | | 1 |\n\n",
                 results[in.name + "/iconv BIG5 to EUC-TW/reference"].ns_per_iteration * 1000 / double(in.big5.size()),
                 results[in.name + "/iconv BIG5 to EUC-TW/reference"].ns_per_iteration * 1000 / memcpy_ns,
                 memcpy_ns / double(in.big5.size()));
        md << line;
    }
    md << "**Growth**: module ns per byte on the realistic text by size\n\n| converter |";
    std::vector<const input *> by_size;
    for (const input &in : inputs)
        if (in.name.rfind("realistic", 0) == 0)
            by_size.push_back(&in);
    std::sort(by_size.begin(), by_size.end(), [](const input *a, const input *b) { return a->big5.size() < b->big5.size(); });
    for (const input *in : by_size)
        md << " " << (in->big5.size() >> 10) << " KiB |";
    md << " largest / smallest |\n|---|";
    for (size_t i = 0; i <= by_size.size(); i++)
        md << "---|";
    md << "\n";
    for (const job &j : all) {
        if (j.side != "module")
            continue;
        md << "| `" << j.converter << "` |";
        double lo = 0, hi = 0;
        for (size_t i = 0; i < by_size.size(); i++) {
            const double v = results[by_size[i]->name + "/" + j.converter + "/module"].ns_per_iteration * 1000 /
                             double(by_size[i]->big5.size());
            if (i == 0)
                lo = v;
            hi = v;
            snprintf(line, sizeof line, " %.2f |", v);
            md << line;
        }
        snprintf(line, sizeof line, " %.2f |\n", lo > 0 ? hi / lo : 0);
        md << line;
    }
    md << "\n**Allocations** per call, converting the realistic text\n\n| converter | module | stock zh_TW.big5 |\n|---|---|---|\n";
    for (const job &j : all)
        if (j.side == "module") {
            snprintf(line, sizeof line, "| `%s` | %.2f | %.2f |\n", j.converter.c_str(),
                     allocations_per_call[j.converter + "/module"], allocations_per_call[j.converter + "/stock zh_TW.big5"]);
            md << line;
        }
    snprintf(line, sizeof line,
             "\n**Loading**: the entry point %.0f µs; `_XlcCreateLC` and two `iconv_open` alone %.0f µs "
             "(%+.0f%%).  **Cold memo**: the first 1 MiB of realistic text after a load, %.2f ms "
             "(%.1f ns per byte), asking the system once per character.\n",
             load_ns / 1000, floor_ns / 1000, (load_ns / floor_ns - 1) * 100, cold_ns / 1e6,
             cold_ns / double(cold_text.size()));
    md << line;

    printf("\n%s", md.str().c_str());
    if (!markdown.empty())
        std::ofstream(markdown) << md.str();
    return 0;
}
