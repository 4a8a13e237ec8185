// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// libX11 as the benchmark drives it: the module's conversions from its own
// list, the locale data of each side of a comparison (the module's, stock
// zh_TW.big5 and zh_TW.eucTW, and one with an empty converter), converters
// called as libX11's callers call them, and the texts in each side's own
// form of each type.
#ifndef VOZID5_BENCH_HOST_H
#define VOZID5_BENCH_HOST_H

#include <string.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversions.h"
#include "texts.h"
#include "xlc_client.h"

namespace vozid5::bench {

// ---------------------------------------------------------------------------
// The module's conversions, from its own list

struct conversion {
    const char *procedure, *from, *to;
};
#define VOZID5_BENCH_CONVERSION(procedure, from_type, to_type) {#procedure, from_type, to_type},
inline constexpr conversion conversions[] = {VOZID5_CONVERSIONS(VOZID5_BENCH_CONVERSION)};
#undef VOZID5_BENCH_CONVERSION

inline bool is_type(const char *type, const char *name) { return strcmp(type, name) == 0; }
inline bool is_wide(const char *type) { return is_type(type, "wideChar"); }

// ---------------------------------------------------------------------------
// Locales

struct locales {
    void *module_object = nullptr;
    XLCdLoadProc entry = nullptr;
    XLCd module = nullptr, stock_big5 = nullptr, stock_euc = nullptr;
    // Big5 locale data of its own, with an empty converter in the place of
    // the module's one-character converter: libX11's share of such a call.
    XLCd empty = nullptr;
};
extern locales loc;

// Maps the module and switches the process to the Big5 locale; then puts
// its entry point on libX11's loader list and opens every side's locale
// data.  Each says on standard error what is missing.
bool load_module(const std::string &path);
bool open_locales();

// Each side of a comparison: whose converters, and which text they read.
struct side {
    const char *label;
    XLCd *lcd;
    bool euc;  // reads the text as EUC-TW
};
extern const side module_side, stock_big5_side, stock_euc_side, empty_side;

// The side's converter between two types, opened once; null where it has none.
XlcConv open(const side &s, const char *from, const char *to);
// Whether a converter's procedure lies in the module's own mapping: where
// the module does not register a conversion, libX11's own stays.
bool in_module(XlcConv conv);

// ---------------------------------------------------------------------------
// Converting, as libX11's callers do

extern long calls;  // of _XlcConvert, for figures per call
extern std::vector<char> out_area;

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

// Converts a whole text from `from` to `to` into out_area, each text after
// a reset, a segment converter run by run, writing over the same area when
// it runs low; returns the units written.
long run_converter(XlcConv conv, const form &in, const char *from, const char *to);
// The whole output of a converter, kept.
form collect(XlcConv conv, const form &in, const char *to);

// ---------------------------------------------------------------------------
// Inputs

struct input {
    std::string name;
    bytes big5;
    size_t characters = 0;
    bool for_growth = false;  // measured for the growth with size only
    bool shown = true;        // has a table of its own

    // Each side's form of the text in each type, made when first asked for.
    const form &of(const side &s, const char *type) const;

private:
    form make(const side &s, const char *type) const;
    const form &big5_form() const;
    const form &euc() const;

    mutable std::map<std::pair<const side *, std::string>, form> forms_;
    mutable std::optional<form> big5_, euc_;
};

std::unique_ptr<input> make_input(std::string name, bytes big5);
const input *find_input(const std::vector<std::unique_ptr<input>> &inputs, const std::string &name);
// The realistic text at every size measured, smallest first.
std::vector<const input *> growth_inputs(const std::vector<std::unique_ptr<input>> &inputs);

}  // namespace vozid5::bench

#endif
