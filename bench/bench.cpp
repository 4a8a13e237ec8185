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
#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversions.h"
#include "plain_loop.h"
#include "texts.h"
#include "xlc_client.h"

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
// The targets, as the benchmark judges them

constexpr double target_speedup = 10;          // over the faster stock converter
constexpr double target_plain_ratio = 1.2;     // of the plain loop, for the Compound Text pair
constexpr double target_cold_ratio = 2;        // of the warm conversion plus the system's answers
constexpr double target_growth_ratio = 1.3;    // largest size against the smallest
const char *const speed_target_texts[] = {"realistic", "real"};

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
// The module's conversions, from its own list

struct conversion {
    const char *procedure, *from, *to;
};
#define VOZID5_BENCH_CONVERSION(procedure, from_type, to_type) {#procedure, from_type, to_type},
constexpr conversion conversions[] = {VOZID5_CONVERSIONS(VOZID5_BENCH_CONVERSION)};
#undef VOZID5_BENCH_CONVERSION

bool is_wide(const char *type) { return strcmp(type, "wideChar") == 0; }
bool is_type(const char *type, const char *name) { return strcmp(type, name) == 0; }

// ---------------------------------------------------------------------------
// Locales: the module's, the stock ones and one with an empty converter

// libX11's share of a call that converts one character: a converter that
// does the least any can, one byte in and one out, with the charset
// reported, registered in the module's place on locale data of its own.
XlcCharSet empty_charset;
int empty_convert(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                  int num_args)
{
    if (*from_left <= 0 || *to_left <= 0)
        return -1;
    **to = **from;
    ++*from, --*from_left, ++*to, --*to_left;
    if (num_args > 0)
        *reinterpret_cast<XlcCharSet *>(args[0]) = empty_charset;
    return 0;
}
void empty_close(XlcConv conv) { free(conv); }
void empty_reset(XlcConv) {}
const XlcConvMethodsRec empty_methods = {empty_close, empty_convert, empty_reset};
XlcConv empty_open(XLCd, const char *, XLCd, const char *)
{
    auto *conv = static_cast<XlcConvRec *>(malloc(sizeof(XlcConvRec)));
    conv->methods = &empty_methods;
    conv->state = nullptr;
    return conv;
}

struct locales {
    void *module_object = nullptr;
    XLCdLoadProc entry = nullptr;
    XLCd module = nullptr, stock_big5 = nullptr, stock_euc = nullptr, empty = nullptr;
};
locales loc;

// Maps the module and switches the process to the Big5 locale.
bool load_module(const std::string &path)
{
    loc.module_object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    loc.entry = loc.module_object ? reinterpret_cast<XLCdLoadProc>(dlsym(loc.module_object, "_VavIzu5Ravize")) : nullptr;
    if (loc.entry == nullptr) {
        fprintf(stderr, "cannot load the module %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr) {
        fprintf(stderr, "no glibc zh_TW.BIG5 locale: build it (the build does, into build/<dir>/locale) and run with "
                        "LOCPATH=build/<dir>/locale\n");
        return false;
    }
    return true;
}

bool open_locales()
{
    _XlcInitLoader();
    _XlcAddLoader(loc.entry, 0);
    loc.module = _XOpenLC(const_cast<char *>("zh_TW.BIG5"));
    loc.stock_big5 = _XlcGenericLoader("zh_TW.BIG5");
    loc.stock_euc = _XOpenLC(const_cast<char *>("zh_TW.EUC-TW"));
    loc.empty = _XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods);
    if (loc.module == nullptr || loc.stock_big5 == nullptr || loc.stock_euc == nullptr || loc.empty == nullptr) {
        fprintf(stderr, "libX11 has no zh_TW.big5 or zh_TW.eucTW locale data: install libx11-data\n");
        return false;
    }
    const XLCdGenericPart &gen = loc.empty->core->gen;
    empty_charset = gen.codeset_num > 0 ? gen.codeset_list[0]->charset_list[0] : nullptr;
    _XlcSetConverter(loc.empty, "multiByte", loc.empty, "char", empty_open);
    return true;
}

// Each side of a comparison: whose converters, and which text they read.
struct side {
    const char *label;
    XLCd *lcd;
    bool euc;  // reads the text as EUC-TW
};
const side module_side{"module", &loc.module, false};
const side stock_big5_side{"stock zh_TW.big5", &loc.stock_big5, false};
const side stock_euc_side{"stock zh_TW.eucTW", &loc.stock_euc, true};
const side empty_side{"empty converter", &loc.empty, false};

XlcConv open(const side &s, const char *from, const char *to)
{
    static std::map<std::tuple<const side *, std::string, std::string>, XlcConv> opened;
    auto [at, fresh] = opened.try_emplace({&s, from, to}, nullptr);
    if (fresh)
        at->second = _XlcOpenConverter(*s.lcd, from, *s.lcd, to);
    return at->second;
}

// Whether a converter's procedure lies in the module's own mapping: where
// the module does not register a conversion, libX11's own stays.
bool in_module(XlcConv conv)
{
    Dl_info info{}, module_info{};
    return conv != nullptr && dladdr(reinterpret_cast<const void *>(conv->methods->convert), &info) != 0 &&
           dladdr(reinterpret_cast<const void *>(loc.entry), &module_info) != 0 &&
           info.dli_fbase == module_info.dli_fbase;
}

// ---------------------------------------------------------------------------
// Converting through libX11, as its callers do

long calls;  // of _XlcConvert, for figures per call

std::vector<char> out_area(size_t(64) << 22);  // 256 MiB, as wchar_t too

struct segment {
    XlcCharSet charset;
    bytes text;
};

// A text in one of libX11's types, as one side gives or reads it.
struct form {
    bytes data;  // the units' bytes
    int unit = 1;
    std::vector<segment> segments;  // charSet: the runs, each with its charset
    int units() const { return int(data.size() / size_t(unit)); }
};

// Converts a whole text (a segment or one-character converter takes many
// calls) into `out`, writing over the same area again when it runs low.
// A unit the converter cannot take is stepped over.
long convert_all(XlcConv conv, const form &in, void *out, int out_units)
{
    XPointer from = const_cast<char *>(in.data.data()), to = static_cast<XPointer>(out);
    int from_left = in.units(), to_left = out_units;
    long written = 0;
    XlcCharSet charset = nullptr;
    XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
    _XlcResetConverter(conv);
    while (from_left > 0) {
        const int before = from_left, room = to_left;
        calls++;
        if (_XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1) < 0 || from_left == before) {
            from += in.unit;
            from_left = before - 1;
        }
        written += room - to_left;
        if (to_left < 64) {
            to = static_cast<XPointer>(out);
            to_left = out_units;
        }
    }
    return written;
}

// Joins segments, each with the charset it was cut in.
long convert_segments(XlcConv conv, const form &in, void *out, int out_units)
{
    long written = 0;
    _XlcResetConverter(conv);
    for (const segment &s : in.segments) {
        XPointer from = const_cast<char *>(s.text.data()), to = static_cast<XPointer>(out);
        int from_left = int(s.text.size()), to_left = out_units;
        XPointer args[1] = {reinterpret_cast<XPointer>(s.charset)};
        calls++;
        _XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1);
        written += out_units - to_left;
    }
    return written;
}

// Room as libX11's callers give it: a few units per input unit.
int room_for(const form &in, const char *to)
{
    const size_t area_units = out_area.size() / (is_wide(to) ? sizeof(wchar_t) : 1);
    size_t longest = size_t(in.units());
    for (const segment &s : in.segments)
        longest = std::max(longest, s.text.size());
    return int(std::min(area_units, longest * 5 + 64));
}

long run_converter(XlcConv conv, const form &in, const char *from, const char *to)
{
    if (is_type(from, "charSet"))
        return convert_segments(conv, in, out_area.data(), room_for(in, to));
    return convert_all(conv, in, out_area.data(), room_for(in, to));
}

// The whole output of a converter, kept.
form collect(XlcConv conv, const form &in, const char *to)
{
    form out;
    out.unit = is_wide(to) ? int(sizeof(wchar_t)) : 1;
    std::vector<char> area((size_t(in.units()) * 8 + 64) * size_t(out.unit));
    XPointer from = const_cast<char *>(in.data.data()), at = area.data();
    int from_left = in.units(), to_left = int(area.size() / size_t(out.unit));
    _XlcResetConverter(conv);
    while (from_left > 0) {
        const int before = from_left;
        if (_XlcConvert(conv, &from, &from_left, &at, &to_left, nullptr, 0) < 0 || from_left == before) {
            from += in.unit;
            from_left = before - 1;
        }
    }
    out.data.assign(area.data(), size_t(at - area.data()));
    return out;
}

// Cuts multibyte text into runs of one charset, each as the converter
// reports it.
std::vector<segment> cut(XlcConv conv, const form &in)
{
    std::vector<segment> segments;
    XPointer from = const_cast<char *>(in.data.data());
    int from_left = in.units();
    // Room for the longest run, which a segment converter must take whole.
    std::vector<char> buffer(in.data.size() + 64);
    _XlcResetConverter(conv);
    while (from_left > 0) {
        XPointer to = buffer.data();
        int to_left = int(buffer.size()), before = from_left;
        XlcCharSet charset = nullptr;
        XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
        if (_XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1) < 0 || before == from_left) {
            from++, from_left--;
            continue;
        }
        segments.push_back({charset, bytes(buffer.data(), size_t(to - buffer.data()))});
    }
    return segments;
}

// ---------------------------------------------------------------------------
// Inputs

struct input {
    std::string name;
    bytes big5;
    size_t characters = 0;
    bool for_growth = false;  // measured for the growth with size only
    bool shown = true;        // has a table of its own

    // Each side's form of the text in each type, made when first asked for.
    const form &of(const side &s, const char *type) const
    {
        auto [at, fresh] = forms.try_emplace({&s, type});
        if (fresh)
            at->second = make(s, type);
        return at->second;
    }

private:
    form make(const side &s, const char *type) const
    {
        form f;
        const form &text = s.euc ? euc() : big5_form();
        if (is_type(type, "multiByte") || is_type(type, "char"))
            return text;
        if (is_type(type, "utf8String")) {
            f.data = iconv_all("UTF-8", "BIG5", big5);
        } else if (is_wide(type) && (&s == &module_side || &s == &empty_side)) {
            // The C library's wide characters, which clients hand the module.
            const std::vector<wchar_t> w = wide_of(big5);
            f.unit = int(sizeof(wchar_t));
            f.data.assign(reinterpret_cast<const char *>(w.data()), w.size() * sizeof(wchar_t));
        } else if (is_type(type, "charSet")) {
            if (XlcConv c = open(s, "multiByte", "charSet"))
                f.segments = cut(c, text);
        } else if (XlcConv c = open(s, "multiByte", type)) {
            // The side's own form: its Compound Text, and for the stock
            // locales their own wide characters, which are libX11's.
            f = collect(c, text, type);
        }
        return f;
    }
    const form &big5_form() const
    {
        if (!big5_.has_value())
            big5_ = form{big5, 1, {}};
        return *big5_;
    }
    const form &euc() const
    {
        if (!euc_.has_value())
            euc_ = form{iconv_all("EUC-TW", "BIG5", big5), 1, {}};
        return *euc_;
    }

    mutable std::map<std::pair<const side *, std::string>, form> forms;
    mutable std::optional<form> big5_, euc_;
};

input make_input(std::string name, bytes big5)
{
    input in;
    in.name = std::move(name);
    in.big5 = std::move(big5);
    in.characters = characters_of(in.big5);
    return in;
}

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
// file named.  std::list-like stability: the benchmarks keep pointers.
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
        inputs.push_back(std::make_unique<input>(make_input(std::move(name), std::move(text))));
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

// The realistic text at every size measured, smallest first.
std::vector<const input *> growth_inputs(const std::vector<std::unique_ptr<input>> &inputs)
{
    std::vector<const input *> by_size;
    for (const auto &in : inputs)
        if (in->name.rfind("realistic", 0) == 0)
            by_size.push_back(in.get());
    std::sort(by_size.begin(), by_size.end(),
              [](const input *a, const input *b) { return a->big5.size() < b->big5.size(); });
    return by_size;
}

const input *find_input(const std::vector<std::unique_ptr<input>> &inputs, const std::string &name)
{
    for (const auto &in : inputs)
        if (in->name == name)
            return in.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// What is measured

struct job {
    std::string converter;            // the module's procedure, or a reference's name
    std::string side;                 // a side's label, or "reference"
    const conversion *conv = nullptr;  // null for a reference
    std::function<void(const input &)> run;
};

constexpr const char *plain_encoder_name = "plain loop, Big5 to Compound Text";
constexpr const char *plain_decoder_name = "plain loop, Compound Text to Big5";

std::function<void(const input &)> through(const side &s, const conversion &c)
{
    return [&s, &c](const input &in) {
        XlcConv conv = open(s, c.from, c.to);
        benchmark::DoNotOptimize(run_converter(conv, in.of(s, c.from), c.from, c.to));
    };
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
    jobs.push_back({plain_encoder_name, "reference", nullptr, [&encoder](const input &in) {
                        const bytes &t = in.big5;
                        benchmark::DoNotOptimize(encoder.convert(reinterpret_cast<const unsigned char *>(t.data()),
                                                                 t.size(),
                                                                 reinterpret_cast<unsigned char *>(out_area.data()),
                                                                 t.size() * 5 + 64));
                    }});
    jobs.push_back({plain_decoder_name, "reference", nullptr, [&decoder](const input &in) {
                        const bytes &t = in.of(module_side, "compoundText").data;
                        benchmark::DoNotOptimize(decoder.convert(reinterpret_cast<const unsigned char *>(t.data()),
                                                                 t.size(),
                                                                 reinterpret_cast<unsigned char *>(out_area.data()),
                                                                 t.size() * 5 + 64));
                    }});
    jobs.push_back({"iconv BIG5 to EUC-TW, whole input", "reference", nullptr, [](const input &in) {
                        static iconv_t cd = iconv_open("EUC-TW", "BIG5");
                        char *i = const_cast<char *>(in.big5.data()), *o = out_area.data();
                        size_t il = in.big5.size(), ol = out_area.size();
                        iconv(cd, nullptr, nullptr, nullptr, nullptr);
                        while (il > 0 && iconv(cd, &i, &il, &o, &ol) == size_t(-1))
                            i++, il--;  // past a character EUC-TW lacks
                    }});
    jobs.push_back({"memcpy", "reference", nullptr, [](const input &in) {
                        memcpy(out_area.data(), in.big5.data(), in.big5.size());
                        benchmark::ClobberMemory();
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

std::string key(const std::string &input_name, const std::string &converter, const std::string &side)
{
    return input_name + "/" + converter + "/" + side;
}
std::string key(const input &in, const job &j) { return key(in.name, j.converter, j.side); }

// ---------------------------------------------------------------------------
// Figures

std::map<std::string, double> best_ns;            // per run of a job, by key
std::map<std::string, double> calls_per_run;       // by key
std::map<std::string, double> allocations_per_call;  // by key, on the realistic text
std::vector<std::string> notes;                    // what the reader must know of this run

double figure(const std::map<std::string, double> &m, const std::string &k)
{
    const auto at = m.find(k);
    return at == m.end() ? NAN : at->second;
}
double ns_of(const input &in, const std::string &converter, const std::string &side)
{
    return figure(best_ns, key(in.name, converter, side));
}

class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                // The best of the repetitions: the machine's noise only adds.
                const double t = r.GetAdjustedRealTime() * 1000;  // µs to ns
                auto [at, fresh] = best_ns.try_emplace(r.run_name.function_name, t);
                if (!fresh)
                    at->second = std::min(at->second, t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Each job once on each input it is measured on: the forms it reads are
// made and its converters opened; then once more with its calls and, on
// the realistic text, its allocations counted.
void count_calls_and_allocations(const std::vector<std::unique_ptr<input>> &inputs, const std::vector<job> &jobs)
{
    for (const auto &in : inputs)
        for (const job &j : jobs) {
            if (!measured_on(*in, j))
                continue;
            j.run(*in);
            const long allocations_before = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
            const long calls_before = calls;
            j.run(*in);
            const long made = __atomic_load_n(&allocations, __ATOMIC_RELAXED) - allocations_before;
            calls_per_run[key(*in, j)] = double(calls - calls_before);
            if (in->name == "realistic" && j.conv != nullptr)
                allocations_per_call[key(*in, j)] = double(made) / double(std::max(1L, calls - calls_before));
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
            notes.push_back("The plain loop's Compound Text differs from the module's on the " + in->name + " text.");
        if (ctstombs == nullptr)
            continue;
        form ct_form{ct, 1, {}};
        const bytes back = collect(ctstombs, ct_form, "multiByte").data;
        bytes plain(ct.size() * 2 + 64, '\0');
        plain.resize(decoder.convert(reinterpret_cast<const unsigned char *>(ct.data()), ct.size(),
                                     reinterpret_cast<unsigned char *>(plain.data()), plain.size()));
        if (plain != back)
            notes.push_back("The plain loop's Big5 differs from the module's on the " + in->name + " text.");
    }
}

// ---------------------------------------------------------------------------
// Loading

struct load_cost {
    double entry_ns, floor_ns;
};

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

// What the system answers, asked once per character of a text: what a
// memo filled as characters are met cannot avoid on its first conversion.
struct system_answers {
    double big5_to_euc_ns = 0, euc_to_big5_ns = 0, wide_to_big5_ns = 0, big5_to_wide_ns = 0, utf8_ns = 0;
};

system_answers measure_system_answers(const input &every, int rounds)
{
    system_answers s{1e18, 1e18, 1e18, 1e18, 1e18};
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
        s.utf8_ns = std::min(s.utf8_ns, best_of(1, [&] {
                                 per_character(u2b, utf8_forms);
                                 per_character(b2u, chars);
                             }));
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
    if (is_type(c.from, "utf8String") || is_type(c.to, "utf8String"))
        ns += s.utf8_ns;
    return ns;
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

std::map<std::string, double> cold_ns;  // by procedure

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
        cold_ns[j.converter] = best;
    }
}

// ---------------------------------------------------------------------------
// Tables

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
    s.plain = ns_of(in, plain_loop_for(c), "reference");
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
                                                    ns_of(in, reference, "reference") / n)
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
        return ns_of(in, c.procedure, s.label) / figure(calls_per_run, key(in.name, c.procedure, s.label));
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
    f.cold = figure(cold_ns, c.procedure);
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
           << format("%.2f", figure(allocations_per_call, key("realistic", c.procedure, module_side.label))) << " | "
           << format("%.2f", figure(allocations_per_call, key("realistic", c.procedure, stock_big5_side.label)))
           << " | " << format("%.2f", figure(allocations_per_call, key("realistic", c.procedure, stock_euc_side.label)))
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
        const double a = figure(allocations_per_call, key("realistic", c.procedure, module_side.label));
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

std::string report(const options &o, const std::vector<std::unique_ptr<input>> &inputs, const load_cost &load,
                   const system_answers &answers)
{
    std::ostringstream md;
    md << "Measured on " << machine() << ", in one run of `vozid5-bench`";
    if (o.module_path != VOZID5_MODULE_PATH)
        md << " with the module " << o.module_path;
    md << ". Each figure is the best of the repetitions; ns/byte is per byte of the Big5 text. "
          "× plain loop: the converter's time over the plain loop's on the same text (the encoder's for "
          "converters that read the locale's text, the decoder's for those that read Compound Text or "
          "charset segments).\n\n";
    for (const std::string &n : notes)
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
    cold_table(md, *every, answers);
    md << "**Loading**: the entry point " << format("%.0f", load.entry_ns / 1000) << " µs; `_XlcCreateLC` and two "
       << "`iconv_open` alone " << format("%.0f", load.floor_ns / 1000) << " µs ("
       << format("%+.0f%%", (load.entry_ns / load.floor_ns - 1) * 100) << ").\n\n";
    targets_table(md, inputs, *every, answers);
    return md.str();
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
            benchmark::RegisterBenchmark(key(*in, j).c_str(), [text, what](benchmark::State &state) {
                for (auto _ : state)
                    what->run(*text);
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
    const load_cost load = measure_loading(o.smoke ? 1 : 10);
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
    const system_answers answers = measure_system_answers(every, o.smoke ? 1 : 5);
    measure_cold(every, jobs, o.smoke ? 1 : 5);

    register_benchmarks(o, inputs, jobs);
    int bargc = int(o.benchmark_args.size());
    benchmark::Initialize(&bargc, o.benchmark_args.data());
    collecting_reporter reporter;
    if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
        fprintf(stderr, "no benchmark ran\n");
        return 1;
    }

    const std::string md = report(o, inputs, load, answers);
    printf("\n%s", md.c_str());
    if (!o.markdown.empty())
        std::ofstream(o.markdown) << md;
    return 0;
}
