// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// libX11 as the benchmark drives it: the module's conversions from its own
// list, the locale data of each side of a comparison (the module's, an
// earlier build's, stock zh_TW.big5 and zh_TW.eucTW, one with an empty
// converter, and stock zh_TW.UTF-8, by which the whole session's clients
// are read), converters called as libX11's callers call them, and the
// texts in each side's own form of each type.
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
inline bool is_utf8(const conversion &c) { return is_type(c.from, "utf8String") || is_type(c.to, "utf8String"); }
const conversion *find_conversion(const char *procedure);

// ---------------------------------------------------------------------------
// Sides

// How a side's multibyte text is written.
enum class encoding { big5, euc_tw, utf8 };

struct side {
    std::string label;
    XLCd lcd = nullptr;
    encoding multibyte = encoding::big5;
    // Its wide characters are the C library's (the module's), not libX11's
    // own numbering of a generic locale.
    bool library_wide = false;
    bool is_module = false;  // a build of the module, this one or an earlier one
    void *object = nullptr;  // the module's mapping
};

struct builds {
    std::string module, registrar;                    // measured
    std::string baseline_module, baseline_registrar;  // compared with, when given
};

struct side_set {
    side module, baseline, stock_big5, stock_euc, empty, stock_utf8;
    XLCdLoadProc module_entry = nullptr;
    bool has_baseline() const { return baseline.lcd != nullptr; }
};
extern side_set sides;

// Maps the modules and switches the process to the Big5 locale; then opens
// every side's locale data.  Each says on standard error what is missing.
// The registrars are left to the clients (client.h).
bool open_sides(const builds &b);

// The side's converter between two types, opened once; null where it has none.
XlcConv open(const side &s, const char *from, const char *to);
// Whether a converter's procedure lies in the mapping of side `s`'s module:
// where a build does not register a conversion, libX11's own stays.
bool in_module(const side &s, XlcConv conv);
// A load of the module forgets every answer its memos kept.
void reload_module();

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
    std::vector<segment> segments;  // charSet and char: the runs, each with its charset
    int units() const { return int(data.size() / size_t(unit)); }
};

inline int unit_of(const char *type) { return is_wide(type) ? int(sizeof(wchar_t)) : 1; }

// Converts a whole text from `from` to `to` into out_area, after a reset,
// a segment converter run by run, writing over the same area when it runs
// low; returns the units written.
long run_converter(XlcConv conv, const form &in, const char *from, const char *to);
// The whole output of a converter, kept, with the charset of every call
// for charSet and char.
form collect(XlcConv conv, const form &in, const char *from, const char *to);
// Converts with `room` units of room, call after call, as a caller with a
// small area does; keeps the output in `kept` when given.
long run_in_room(XlcConv conv, const form &in, int room, const char *to, form *kept = nullptr);
// One text as libX11's text-property readers take it: the converter opened
// for the text, the text converted, the converter closed.
long text_call(XLCd lcd, const char *from, const char *to, const form &in);

// ---------------------------------------------------------------------------
// Inputs

struct input {
    std::string name;
    bytes big5;
    size_t characters = 0;

    // Each side's form of the text in each type, made when first asked for.
    const form &of(const side &s, const char *type) const;

private:
    form make(const side &s, const char *type) const;
    mutable std::map<std::pair<const side *, std::string>, form> forms_;
};

std::unique_ptr<input> make_input(std::string name, bytes big5);

}  // namespace vozid5::bench

#endif
