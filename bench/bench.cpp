// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's converters beside libX11's own for the same work, on the
// same input, in one process: every conversion of the module's list, with
// stock zh_TW.big5 (libX11's generic loader, big5-0 extended segments) and,
// where the same work exists there, stock zh_TW.eucTW on the same text as
// EUC-TW; the plainest table loops between Big5 and Compound Text, iconv's
// whole-input Big5 to EUC-TW conversion and memcpy as references.
//
//   vozid5-bench [--smoke] [--markdown FILE] [--module PATH] [--real-text FILE]
//                [TEXT-FILE...] [benchmark flags]
//
// Prints nanoseconds per byte of Big5 text and per character, the ratios
// to the faster stock converter and to the plain loop, libX11's share of a
// one-character call, the first conversion after a load (cold memo), the
// growth with size, the allocations per call and the cost of a load, then
// each target met or missed; and writes all of it as Markdown.  --module
// measures another build of the module (an earlier commit's, say) in the
// same way.  --smoke runs everything briefly on small inputs, for the test
// suite: it checks that the benchmark runs, never how fast.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "plain_loop.h"
#include "report.h"
#include "texts.h"

extern "C" {
// Every allocation in the process is counted, to show which converters
// allocate per call.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
static long allocations;
void *malloc(size_t size)
{
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size)
{
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    return __libc_realloc(p, size);
}
}

namespace {

using namespace vozid5::bench;

// ---------------------------------------------------------------------------
// Arguments

struct options {
    bool smoke = false;
    std::string markdown;
    std::string module_path = VOZID5_MODULE_PATH;
    std::string real_text = VOZID5_REAL_TEXT;
    std::vector<std::string> files;
    std::vector<char *> benchmark_args;
};

options parse_arguments(int argc, char **argv)
{
    options o;
    o.benchmark_args.push_back(argv[0]);
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--smoke")
            o.smoke = true;
        else if (a == "--markdown" && i + 1 < argc)
            o.markdown = argv[++i];
        else if (a == "--module" && i + 1 < argc)
            o.module_path = argv[++i];
        else if (a == "--real-text" && i + 1 < argc)
            o.real_text = argv[++i];
        else if (a.rfind("--benchmark", 0) == 0)
            o.benchmark_args.push_back(argv[i]);
        else
            o.files.push_back(a);
    }
    return o;
}

double now_ns()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

double best_of(int n, const std::function<void()> &f)
{
    double best = 1e18;
    for (int i = 0; i < n; i++) {
        const double t = now_ns();
        f();
        best = std::min(best, now_ns() - t);
    }
    return best;
}

// ---------------------------------------------------------------------------
// Inputs

bool read_text(const std::string &path, bytes &text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    text.assign(std::istreambuf_iterator<char>(file), {});
    return true;
}

// The texts measured: the synthetic ones, the real one, every Big5
// character once (for the cold memo), the realistic text by size, and any
// file named.  Each is held by pointer: the benchmarks keep its address.
bool make_inputs(const options &o, std::vector<std::unique_ptr<input>> &inputs)
{
    const size_t size = o.smoke ? 4096 : size_t(1) << 20;
    bytes real;
    if (!read_text(o.real_text, real) || real.empty()) {
        fprintf(stderr,
                "no real text at %s: the build makes it from the zh_TW message catalogs of Debian packages "
                "(bash scripts/deps.sh with scripts/packages.sh's bench_packages installs them)\n",
                o.real_text.c_str());
        return false;
    }
    auto add = [&](std::string name, bytes text) {
        inputs.push_back(make_input(std::move(name), std::move(text)));
        return inputs.back().get();
    };
    add("realistic", realistic_text(size));
    add("real", o.smoke ? prefix_of(real, size) : real);
    add("ASCII", ascii_text(size));
    add("Chinese", chinese_text(size));
    add("alternating", alternating_text(size));
    add("every character", every_character_text())->shown = false;
    std::vector<size_t> sizes = {size_t(1) << 10, size_t(1) << 16, size_t(1) << 20, size_t(1) << 26};
    if (o.smoke)
        sizes = {size_t(1) << 10};
    for (size_t s : sizes)
        if (s != size) {
            input *in = add("realistic " + std::to_string(s >> 10) + " KiB", realistic_text(s));
            in->for_growth = true;
            in->shown = false;
        }
    for (const std::string &f : o.files) {
        bytes text;
        if (!read_text(f, text)) {
            fprintf(stderr, "cannot read %s\n", f.c_str());
            return false;
        }
        add(f, std::move(text));
    }
    return true;
}

// ---------------------------------------------------------------------------
// What is measured

struct job {
    std::string converter;            // the module's procedure, or a reference's name
    std::string side;                 // a side's label, or reference_side
    const conversion *conv = nullptr;  // null for a reference
    std::function<long(const input &)> run;  // returns the units written
};

std::function<long(const input &)> through(const side &s, const conversion &c)
{
    return [&s, &c](const input &in) { return run_converter(open(s, c.from, c.to), in.of(s, c.from), c.from, c.to); };
}

// The module's conversions, each beside libX11's own path for the same
// call: stock zh_TW.big5 wherever it has the pair, stock zh_TW.eucTW where
// the work is the same (not for UTF-8, which libX11 cannot give CNS 11643
// characters), the empty converter for a call per character.
std::vector<job> make_jobs(const plain_encoder &encoder, const plain_decoder &decoder)
{
    std::vector<job> jobs;
    for (const conversion &c : conversions) {
        if (in_module(open(module_side, c.from, c.to)))
            jobs.push_back({c.procedure, module_side.label, &c, through(module_side, c)});
        if (open(stock_big5_side, c.from, c.to) != nullptr)
            jobs.push_back({c.procedure, stock_big5_side.label, &c, through(stock_big5_side, c)});
        const bool utf8 = is_type(c.from, "utf8String") || is_type(c.to, "utf8String");
        if (!utf8 && open(stock_euc_side, c.from, c.to) != nullptr)
            jobs.push_back({c.procedure, stock_euc_side.label, &c, through(stock_euc_side, c)});
        if (is_type(c.to, "char") && open(empty_side, c.from, c.to) != nullptr)
            jobs.push_back({c.procedure, empty_side.label, &c, through(empty_side, c)});
    }
    jobs.push_back({plain_encoder_name, reference_side, nullptr, [&encoder](const input &in) {
                        const bytes &t = in.big5;
                        return long(encoder.convert(reinterpret_cast<const unsigned char *>(t.data()), t.size(),
                                                    reinterpret_cast<unsigned char *>(out_area.data()), t.size() * 5 + 64));
                    }});
    jobs.push_back({plain_decoder_name, reference_side, nullptr, [&decoder](const input &in) {
                        const bytes &t = in.of(module_side, "compoundText").data;
                        return long(decoder.convert(reinterpret_cast<const unsigned char *>(t.data()), t.size(),
                                                    reinterpret_cast<unsigned char *>(out_area.data()), t.size() * 5 + 64));
                    }});
    jobs.push_back({"iconv BIG5 to EUC-TW, whole input", reference_side, nullptr, [](const input &in) {
                        static iconv_t cd = iconv_open("EUC-TW", "BIG5");
                        char *i = const_cast<char *>(in.big5.data()), *o = out_area.data();
                        size_t il = in.big5.size(), ol = out_area.size();
                        iconv(cd, nullptr, nullptr, nullptr, nullptr);
                        while (il > 0 && iconv(cd, &i, &il, &o, &ol) == size_t(-1))
                            i++, il--;  // past a character EUC-TW lacks
                        return long(o - out_area.data());
                    }});
    jobs.push_back({"memcpy", reference_side, nullptr, [](const input &in) {
                        memcpy(out_area.data(), in.big5.data(), in.big5.size());
                        benchmark::ClobberMemory();
                        return long(in.big5.size());
                    }});
    return jobs;
}

bool measured_on(const input &in, const job &j)
{
    if (in.for_growth)
        return j.side == module_side.label || j.converter == "memcpy";
    if (!in.shown)  // every character: the warm figure beside the cold one
        return j.side == module_side.label;
    return true;
}

std::string job_key(const input &in, const job &j) { return key(in.name, j.converter, j.side); }

// ---------------------------------------------------------------------------
// Figures

class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                // The best of the repetitions: the machine's noise only adds.
                const double t = r.GetAdjustedRealTime() * 1000;  // µs to ns
                auto [at, fresh] = measured.best_ns.try_emplace(r.run_name.function_name, t);
                if (!fresh)
                    at->second = std::min(at->second, t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Each job once on each input it is measured on: the forms it reads are
// made and its converters opened; then once more with its calls, its
// output and, on the realistic text, its allocations counted.
void count_calls_and_allocations(const std::vector<std::unique_ptr<input>> &inputs, const std::vector<job> &jobs)
{
    for (const auto &in : inputs)
        for (const job &j : jobs) {
            if (!measured_on(*in, j))
                continue;
            j.run(*in);
            const long allocations_before = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
            const long calls_before = calls;
            const long written = j.run(*in);
            const long made = __atomic_load_n(&allocations, __ATOMIC_RELAXED) - allocations_before;
            // Every text shown holds only characters that every type has, so
            // a converter doing the work writes at least a unit for each.
            if (in->shown && j.conv != nullptr && double(written) < 0.9 * double(in->characters))
                measured.notes.push_back("`" + j.converter + "` of " + j.side + " wrote " + std::to_string(written) +
                                         " units for the " + std::to_string(in->characters) + " characters of the " +
                                         in->name + " text: it does not do the whole work there.");
            measured.calls_per_run[job_key(*in, j)] = double(calls - calls_before);
            if (in->name == "realistic" && j.conv != nullptr)
                measured.allocations_per_call[job_key(*in, j)] = double(made) / double(std::max(1L, calls - calls_before));
        }
}

// The plain loops must do the module's work: the same Compound Text out,
// the same Big5 back.
void check_plain_loops(const std::vector<std::unique_ptr<input>> &inputs, const plain_encoder &encoder,
                       const plain_decoder &decoder)
{
    XlcConv ctstombs = open(module_side, "compoundText", "multiByte");
    for (const auto &in : inputs) {
        if (!in->shown)
            continue;
        const bytes &ct = in->of(module_side, "compoundText").data;
        bytes mine(in->big5.size() * 5 + 64, '\0');
        mine.resize(encoder.convert(reinterpret_cast<const unsigned char *>(in->big5.data()), in->big5.size(),
                                    reinterpret_cast<unsigned char *>(mine.data()), mine.size()));
        if (mine != ct)
            measured.notes.push_back("The plain loop's Compound Text differs from the module's on the " + in->name + " text.");
        if (ctstombs == nullptr)
            continue;
        form ct_form{ct, 1, {}};
        const bytes back = collect(ctstombs, ct_form, "multiByte").data;
        bytes plain(ct.size() * 2 + 64, '\0');
        plain.resize(decoder.convert(reinterpret_cast<const unsigned char *>(ct.data()), ct.size(),
                                     reinterpret_cast<unsigned char *>(plain.data()), plain.size()));
        if (plain != back)
            measured.notes.push_back("The plain loop's Big5 differs from the module's on the " + in->name + " text.");
    }
}

// ---------------------------------------------------------------------------
// Loading

// The entry point against what it must do anyway, measured in turns so
// that both see the same machine.
load_cost measure_loading(int rounds)
{
    load_cost c{1e18, 1e18};
    for (int round = 0; round < rounds; round++) {
        c.entry_ns = std::min(c.entry_ns, best_of(5, [] { _XlcDestroyLC(loc.entry("zh_TW.BIG5")); }));
        c.floor_ns = std::min(c.floor_ns, best_of(5, [] {
                                  _XlcDestroyLC(_XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods));
                                  iconv_close(iconv_open("EUC-TW", "BIG5"));
                                  iconv_close(iconv_open("BIG5", "EUC-TW"));
                              }));
    }
    return c;
}

// ---------------------------------------------------------------------------
// Cold memo

system_answers measure_system_answers(const input &every, int rounds)
{
    system_answers s{1e18, 1e18, 1e18, 1e18, 1e18, 1e18};
    const std::vector<bytes> &chars = big5_characters();
    auto per_character = [](iconv_t cd, const std::vector<bytes> &forms) {
        char out[16];
        for (const bytes &f : forms) {
            char *i = const_cast<char *>(f.data()), *o = out;
            size_t il = f.size(), ol = sizeof out;
            if (iconv(cd, &i, &il, &o, &ol) == size_t(-1))
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    };
    std::vector<bytes> euc_forms, utf8_forms;
    for (const bytes &c : chars) {
        const bytes e = iconv_all("EUC-TW", "BIG5", c), u = iconv_all("UTF-8", "BIG5", c);
        if (!e.empty())
            euc_forms.push_back(e);
        if (!u.empty())
            utf8_forms.push_back(u);
    }
    const form &wide = every.of(module_side, "wideChar");
    const auto *wides = reinterpret_cast<const wchar_t *>(wide.data.data());
    iconv_t b2e = iconv_open("EUC-TW", "BIG5"), e2b = iconv_open("BIG5", "EUC-TW");
    iconv_t u2b = iconv_open("BIG5", "UTF-8"), b2u = iconv_open("UTF-8", "BIG5");
    for (int r = 0; r < rounds; r++) {
        s.big5_to_euc_ns = std::min(s.big5_to_euc_ns, best_of(1, [&] { per_character(b2e, chars); }));
        s.euc_to_big5_ns = std::min(s.euc_to_big5_ns, best_of(1, [&] { per_character(e2b, euc_forms); }));
        s.utf8_to_big5_ns = std::min(s.utf8_to_big5_ns, best_of(1, [&] { per_character(u2b, utf8_forms); }));
        s.big5_to_utf8_ns = std::min(s.big5_to_utf8_ns, best_of(1, [&] { per_character(b2u, chars); }));
        s.wide_to_big5_ns = std::min(s.wide_to_big5_ns, best_of(1, [&] {
                                         char mb[MB_LEN_MAX];
                                         for (int i = 0; i < wide.units(); i++) {
                                             mbstate_t state{};
                                             benchmark::DoNotOptimize(wcrtomb(mb, wides[i], &state));
                                         }
                                     }));
        s.big5_to_wide_ns = std::min(s.big5_to_wide_ns, best_of(1, [&] {
                                         for (const bytes &c : chars) {
                                             wchar_t wc;
                                             mbstate_t state{};
                                             benchmark::DoNotOptimize(mbrtowc(&wc, c.data(), 2, &state));
                                         }
                                     }));
    }
    iconv_close(b2e), iconv_close(e2b), iconv_close(u2b), iconv_close(b2u);
    return s;
}

// Forgets every answer the module keeps: a load forgets the memo of the
// system's conversions; the wide characters' answers are kept per code set,
// so a call in another code set and one back in Big5 start them afresh.
void forget_answers(const std::vector<job> &jobs)
{
    _XlcDestroyLC(loc.entry("zh_TW.BIG5"));
    const conversion *wide = nullptr;
    for (const job &j : jobs)
        if (j.side == module_side.label && is_wide(j.conv->from))
            wide = j.conv;
    if (wide == nullptr)
        return;
    setlocale(LC_ALL, "C");
    const wchar_t one[1] = {L'a'};
    form f{bytes(reinterpret_cast<const char *>(one), sizeof one), int(sizeof(wchar_t)), {}};
    run_converter(open(module_side, wide->from, wide->to), f, wide->from, wide->to);
    setlocale(LC_ALL, "zh_TW.BIG5");
}

// The first conversion of every Big5 character after the module has
// forgotten every answer, for each converter; the best of a few rounds.
void measure_cold(const input &every, const std::vector<job> &jobs, int rounds)
{
    for (const job &j : jobs) {
        if (j.side != module_side.label)
            continue;
        j.run(every);  // its forms made and its converter opened beforehand
        double best = 1e18;
        for (int r = 0; r < rounds; r++) {
            forget_answers(jobs);
            best = std::min(best, best_of(1, [&] { j.run(every); }));
        }
        measured.cold_ns[j.converter] = best;
    }
}

// ---------------------------------------------------------------------------
// Running the benchmarks

void register_benchmarks(const options &o, const std::vector<std::unique_ptr<input>> &inputs,
                         const std::vector<job> &jobs)
{
    for (const auto &in : inputs)
        for (const job &j : jobs) {
            if (!measured_on(*in, j))
                continue;
            const input *text = in.get();
            const job *what = &j;
            benchmark::RegisterBenchmark(job_key(*in, j).c_str(), [text, what](benchmark::State &state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(what->run(*text));
                state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->big5.size()));
            })->Unit(benchmark::kMicrosecond)->MinTime(o.smoke ? 0.01 : 0.1)->Repetitions(o.smoke ? 1 : 5);
        }
}

}  // namespace

int main(int argc, char **argv)
{
    options o = parse_arguments(argc, argv);
    if (!load_module(o.module_path))
        return 1;
    if (o.module_path != VOZID5_MODULE_PATH)
        measured.module_path = o.module_path;
    measured.load = measure_loading(o.smoke ? 1 : 10);
    if (!open_locales())
        return 1;

    std::vector<std::unique_ptr<input>> inputs;
    if (!make_inputs(o, inputs))
        return 1;
    const plain_encoder encoder;
    const plain_decoder decoder;
    const std::vector<job> jobs = make_jobs(encoder, decoder);
    count_calls_and_allocations(inputs, jobs);
    check_plain_loops(inputs, encoder, decoder);

    const input &every = *find_input(inputs, "every character");
    measured.answers = measure_system_answers(every, o.smoke ? 1 : 5);
    measure_cold(every, jobs, o.smoke ? 1 : 5);

    register_benchmarks(o, inputs, jobs);
    int bargc = int(o.benchmark_args.size());
    benchmark::Initialize(&bargc, o.benchmark_args.data());
    collecting_reporter reporter;
    if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
        fprintf(stderr, "no benchmark ran\n");
        return 1;
    }

    const std::string md = report(inputs);
    printf("\n%s", md.c_str());
    if (!o.markdown.empty())
        std::ofstream(o.markdown) << md;
    return 0;
}

