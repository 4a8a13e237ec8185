// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "host.h"

#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <tuple>

namespace vozid5::bench {

namespace {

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

}  // namespace

locales loc;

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

bool in_module(XlcConv conv)
{
    Dl_info info{}, module_info{};
    return conv != nullptr && dladdr(reinterpret_cast<const void *>(conv->methods->convert), &info) != 0 &&
           dladdr(reinterpret_cast<const void *>(loc.entry), &module_info) != 0 &&
           info.dli_fbase == module_info.dli_fbase;
}

// ---------------------------------------------------------------------------
// Converting through libX11, as its callers do

long calls;

std::vector<char> out_area(size_t(64) << 22);  // 256 MiB, as wchar_t too



namespace {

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

}  // namespace

long run_converter(XlcConv conv, const form &in, const char *from, const char *to)
{
    if (is_type(from, "charSet"))
        return convert_segments(conv, in, out_area.data(), room_for(in, to));
    return convert_all(conv, in, out_area.data(), room_for(in, to));
}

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

namespace {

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


}  // namespace

// ---------------------------------------------------------------------------
// Inputs

const form &input::of(const side &s, const char *type) const
{
    auto [at, fresh] = forms_.try_emplace({&s, type});
    if (fresh)
        at->second = make(s, type);
    return at->second;
}

form input::make(const side &s, const char *type) const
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
        // The side's own form: its Compound Text, and for the stock locales
        // their own wide characters, which are libX11's.
        f = collect(c, text, type);
    }
    return f;
}

const form &input::big5_form() const
{
    if (!big5_.has_value())
        big5_ = form{big5, 1, {}};
    return *big5_;
}

const form &input::euc() const
{
    if (!euc_.has_value())
        euc_ = form{iconv_all("EUC-TW", "BIG5", big5), 1, {}};
    return *euc_;
}

std::unique_ptr<input> make_input(std::string name, bytes big5)
{
    auto in = std::make_unique<input>();
    in->name = std::move(name);
    in->big5 = std::move(big5);
    in->characters = characters_of(in->big5);
    return in;
}

const input *find_input(const std::vector<std::unique_ptr<input>> &inputs, const std::string &name)
{
    for (const auto &in : inputs)
        if (in->name == name)
            return in.get();
    return nullptr;
}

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

}  // namespace vozid5::bench
