// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "host.h"

#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <tuple>

#include "interpose.h"

namespace vozid5::bench {

const conversion *find_conversion(const char *procedure)
{
    for (const conversion &c : conversions)
        if (strcmp(c.procedure, procedure) == 0)
            return &c;
    return nullptr;
}

namespace {

// libX11's share of a call that converts one character: a converter that
// does the least any can, one byte in and one out, with the charset
// reported, registered in the module's place on locale data of its own.
XlcCharSet empty_charset;
// Byte and unit are the same size here, so one step moves both pointers and both counts by one.
// Without input or room it returns -1 and touches nothing. args[0], when given, is the address of
// the caller's charset variable.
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
// Allocated with malloc because empty_close hands the converter to free. It carries no state,
// which is why empty_reset has nothing to do.
XlcConv empty_open(XLCd, const char *, XLCd, const char *)
{
    auto *conv = static_cast<XlcConvRec *>(malloc(sizeof(XlcConvRec)));
    conv->methods = &empty_methods;
    conv->state = nullptr;
    return conv;
}

}  // namespace
}  // namespace vozid5::bench

// The module's fork handlers take libX11's locks, and two modules in one
// process, this build's and the baseline's, would each take them: the
// second would wait for ever on what the first holds.  Where the registrar
// is in a process, the module hands its lock over to the registrar's
// handlers and registers none; this process forks only while it runs one
// thread, when no lock is held, so it takes the hand-over and holds
// nothing.
extern "C" int vozid5_registrar_hold_across_fork(void (*)(), void (*)()) { return 1; }

namespace vozid5::bench {
namespace {

bool map_module(const std::string &path, side &s, XLCdLoadProc &entry)
{
    // RTLD_LOCAL keeps a module and a baseline that define the same symbols apart, and the lookup
    // through the handle finds the entry of the right one. RTLD_NOW binds functions here rather
    // than during a first conversion.
    s.object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    entry = s.object ? reinterpret_cast<XLCdLoadProc>(dlsym(s.object, "_VavIzu5Ravize")) : nullptr;
    if (entry == nullptr) {
        fprintf(stderr, "cannot load the module %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    s.lcd = entry("zh_TW.BIG5");
    s.is_module = true;
    s.library_wide = true;
    return s.lcd != nullptr;
}

}  // namespace

side_set sides;

// Fills the shared sides, which open() and the inputs then key by address, so it has to succeed
// before either is used. The baseline is optional: without a path its lcd stays null, and open()
// gives null for it.
bool open_sides(const builds &b)
{
    if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr) {
        fprintf(stderr, "no glibc zh_TW.BIG5 locale: build it (the build does, into build/<dir>/locale) and run with "
                        "LOCPATH=build/<dir>/locale\n");
        return false;
    }
    sides.module.label = "module";
    if (!map_module(b.module, sides.module, sides.module_entry))
        return false;
    if (!b.baseline_module.empty()) {
        XLCdLoadProc entry = nullptr;
        sides.baseline.label = "baseline";
        if (!map_module(b.baseline_module, sides.baseline, entry))
            return false;
    }
    sides.stock_big5 = {"stock zh_TW.big5", _XlcGenericLoader("zh_TW.BIG5"), encoding::big5};
    sides.stock_euc = {"stock zh_TW.eucTW", _XlcGenericLoader("zh_TW.EUC-TW"), encoding::euc_tw};
    sides.empty = {"empty converter", _XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods), encoding::big5, true};
    if (sides.stock_big5.lcd == nullptr || sides.stock_euc.lcd == nullptr || sides.empty.lcd == nullptr) {
        fprintf(stderr, "libX11 has no zh_TW.big5 or zh_TW.eucTW locale data: install libx11-data\n");
        return false;
    }
    const XLCdGenericPart &gen = sides.empty.lcd->core->gen;
    empty_charset = gen.codeset_num > 0 ? gen.codeset_list[0]->charset_list[0] : nullptr;
    _XlcSetConverter(sides.empty.lcd, "multiByte", sides.empty.lcd, "char", empty_open);

    sides.stock_utf8 = {"stock zh_TW.UTF-8", _XlcUtf8Loader("zh_TW.UTF-8"), encoding::utf8};
    if (sides.stock_utf8.lcd == nullptr) {
        fprintf(stderr, "libX11 has no zh_TW.UTF-8 locale data: install libx11-data\n");
        return false;
    }
    return true;
}

// Opens a converter at the first request and returns the same one afterwards, without closing it.
// A failed opening is kept as null and not tried again. Callers share the converter and its state,
// so the conversion loops below begin with _XlcResetConverter.
XlcConv open(const side &s, const char *from, const char *to)
{
    static std::map<std::tuple<const side *, std::string, std::string>, XlcConv> opened;
    if (s.lcd == nullptr)
        return nullptr;
    auto [at, fresh] = opened.try_emplace({&s, from, to}, nullptr);
    if (fresh)
        at->second = _XlcOpenConverter(s.lcd, from, s.lcd, to);
    return at->second;
}

// dladdr gives the load address of the object holding a function. The converter is the module's
// own if its convert function and the module's entry lie in the same object. A stock side has no
// object, so the answer there is false.
bool in_module(const side &s, XlcConv conv)
{
    Dl_info info{}, module_info{};
    void *entry = s.object ? dlsym(s.object, "_VavIzu5Ravize") : nullptr;
    return conv != nullptr && entry != nullptr &&
           dladdr(reinterpret_cast<const void *>(conv->methods->convert), &info) != 0 &&
           dladdr(entry, &module_info) != 0 && info.dli_fbase == module_info.dli_fbase;
}

// Makes and destroys one more locale data through the entry; the shared object stays mapped, as
// nothing here calls dlclose. Needs open_sides first, which sets the entry.
void reload_module() { _XlcDestroyLC(sides.module_entry("zh_TW.BIG5")); }

// ---------------------------------------------------------------------------
// Converting through libX11, as its callers do

long calls;

std::vector<char> out_area(size_t(64) << 22);  // 256 MiB, as wchar_t too

namespace {

// Converts a whole text (a segment or one-character converter takes many
// calls) into `out`, writing over the same area again when it runs low.
// A unit the converter cannot take is stepped over.  Each call's output
// goes to `keep` (with the charset reported) when given.
template <class Keep>
long convert_all(XlcConv conv, const form &in, void *out, int out_units, int unit, Keep keep)
{
    XPointer from = const_cast<char *>(in.data.data()), to = static_cast<XPointer>(out);
    int from_left = in.units(), to_left = out_units;
    long written = 0;
    XlcCharSet charset = nullptr;
    XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
    _XlcResetConverter(conv);
    while (from_left > 0) {
        const int before = from_left, room = to_left;
        const XPointer start = to;
        charset = nullptr;
        calls++;
        // No progress counts as failure too, or the loop would not end. Output written before a
        // failure still goes to keep.
        if (_XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1) < 0 || from_left == before) {
            from += in.unit;
            from_left = before - 1;
        }
        keep(start, size_t(to - start), charset);
        written += room - to_left;
        // Going back to the start only after keep has seen the bytes loses nothing, and the next
        // call again has ample room. With one-byte units this happens below 64 units left, with
        // four-byte units below 256.
        if (to_left < 64 * unit) {
            to = static_cast<XPointer>(out);
            to_left = out_units;
        }
    }
    return written;
}

// Joins segments, each with the charset it was cut in.
template <class Keep>
long convert_segments(XlcConv conv, const form &in, void *out, int out_units, Keep keep)
{
    long written = 0;
    // One reset for the whole text, so designations made for one segment still hold for the next.
    _XlcResetConverter(conv);
    for (const segment &s : in.segments) {
        XPointer from = const_cast<char *>(s.text.data()), to = static_cast<XPointer>(out);
        int from_left = int(s.text.size()), to_left = out_units;
        // Here args[0] is the charset itself, an input; in convert_all it is the address where the
        // converter reports one.
        XPointer args[1] = {reinterpret_cast<XPointer>(s.charset)};
        calls++;
        _XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1);
        keep(static_cast<XPointer>(out), size_t(to - static_cast<XPointer>(out)), nullptr);
        written += out_units - to_left;
    }
    return written;
}

// Room as libX11's callers give it: a few units per input unit.
int room_for(const form &in, const char *to)
{
    // Where the input is in segments the longest one counts, as each segment gets the full room. A
    // text of 1000 units gets 5064. The cap is out_area, 67,108,864 units at four bytes each, so
    // the result fits an int.
    const size_t area_units = out_area.size() / size_t(unit_of(to));
    size_t longest = size_t(in.units());
    for (const segment &s : in.segments)
        longest = std::max(longest, s.text.size());
    return int(std::min(area_units, longest * 5 + 64));
}

void keep_nothing(XPointer, size_t, XlcCharSet) {}

}  // namespace

long run_converter(XlcConv conv, const form &in, const char *from, const char *to)
{
    if (is_type(from, "charSet"))
        return convert_segments(conv, in, out_area.data(), room_for(in, to), keep_nothing);
    return convert_all(conv, in, out_area.data(), room_for(in, to), unit_of(to), keep_nothing);
}

// Takes the same paths as run_converter, with the output kept. Neighbouring pieces in one charset
// are joined: "ab" and "c" in one charset, then "x" in another, become "abc" and "x". An empty
// piece, as from a unit stepped over, adds no segment.
form collect(XlcConv conv, const form &in, const char *from, const char *to)
{
    form out;
    out.unit = unit_of(to);
    const bool with_charsets = is_type(to, "charSet") || is_type(to, "char");
    auto keep = [&](XPointer start, size_t n, XlcCharSet charset) {
        out.data.append(start, n);
        if (!with_charsets || n == 0)
            return;
        if (!out.segments.empty() && out.segments.back().charset == charset)
            out.segments.back().text.append(start, n);
        else
            out.segments.push_back({charset, bytes(start, n)});
    };
    if (is_type(from, "charSet"))
        convert_segments(conv, in, out_area.data(), room_for(in, to), keep);
    else
        convert_all(conv, in, out_area.data(), room_for(in, to), out.unit, keep);
    return out;
}

long run_in_room(XlcConv conv, const form &in, int room, const char *to, form *kept)
{
    const int unit = unit_of(to);
    XPointer from = const_cast<char *>(in.data.data());
    int from_left = in.units();
    long written = 0;
    _XlcResetConverter(conv);
    while (from_left > 0) {
        // Every call starts again at the head of out_area with a fresh room, like a caller with a
        // small buffer. If the calls fill it, 150 characters in a room of 64 take three, writing
        // 64, 64 and 22.
        XPointer to_at = out_area.data();
        int to_left = room;
        const int before = from_left;
        calls++;
        _XlcConvert(conv, &from, &from_left, &to_at, &to_left, nullptr, 0);
        // A call that wrote something without taking input is simply followed by another; one that
        // did neither would repeat without end.
        if (from_left == before && to_left == room) {
            from += in.unit;  // nothing taken and nothing written: past it
            from_left = before - 1;
        }
        written += room - to_left;
        if (kept != nullptr)
            kept->data.append(out_area.data(), size_t(room - to_left) * size_t(unit));
    }
    return written;
}

// Opening and closing the converter are part of the work. A single call is made for the text, with
// room computed from its length: 100 units get 464, and if 364 are left, 100 were written.
long text_call(XLCd lcd, const char *from, const char *to, const form &in)
{
    XlcConv conv = _XlcOpenConverter(lcd, from, lcd, to);
    if (conv == nullptr)
        return 0;
    XPointer from_at = const_cast<char *>(in.data.data()), to_at = out_area.data();
    int from_left = in.units(), to_left = in.units() * 4 + 64;
    calls++;
    _XlcConvert(conv, &from_at, &from_left, &to_at, &to_left, nullptr, 0);
    _XlcCloseConverter(conv);
    return in.units() * 4 + 64 - to_left;
}

// ---------------------------------------------------------------------------
// Inputs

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
            // Multibyte text has one-byte units, so a byte the converter refuses is dropped and
            // reading resumes at the next.
            from++, from_left--;
            continue;
        }
        // Copied out before the buffer is used again. Runs are not joined, so two calls reporting
        // the same charset give two segments.
        segments.push_back({charset, bytes(buffer.data(), size_t(to - buffer.data()))});
    }
    return segments;
}

}  // namespace

const form &input::of(const side &s, const char *type) const
{
    auto [at, fresh] = forms_.try_emplace({&s, type});
    // make may come back to of() for the multiByte form, inserting into forms_ while this iterator
    // is held, so the map has to keep iterators valid on insertion. That inner call ends in make's
    // first branch and goes no deeper.
    if (fresh)
        at->second = make(s, type);
    return at->second;
}

// Everything derives from big5: byte text and utf8String through iconv where the encoding differs,
// the other types mostly by the side's own converter. If the side cannot open that converter, the
// form stays empty.
form input::make(const side &s, const char *type) const
{
    if (is_type(type, "multiByte") || is_type(type, "char")) {
        if (s.multibyte == encoding::euc_tw)
            return form{iconv_all("EUC-TW", "BIG5", big5), 1, {}};
        if (s.multibyte == encoding::utf8)
            return form{iconv_all("UTF-8", "BIG5", big5), 1, {}};
        return form{big5, 1, {}};
    }
    if (is_type(type, "utf8String"))
        return form{iconv_all("UTF-8", "BIG5", big5), 1, {}};
    const form &text = of(s, "multiByte");
    form f;
    if (is_wide(type) && s.library_wide) {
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
        f = collect(c, text, "multiByte", type);
    }
    return f;
}

std::unique_ptr<input> make_input(std::string name, bytes big5)
{
    auto in = std::make_unique<input>();
    in->name = std::move(name);
    in->big5 = std::move(big5);
    // Counts from in->big5, because the parameter has been moved from by now.
    in->characters = characters_of(in->big5);
    return in;
}

}  // namespace vozid5::bench
