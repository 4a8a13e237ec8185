// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The real libX11 as the module's host, for the tests: the framework's own
// loader list, locale data and converter calls, with the module mapped by
// path and its entry point looked up by name, as libX11 does itself.
#ifndef VOZID5_TESTS_HOST_H
#define VOZID5_TESTS_HOST_H

#include <string>
#include <string_view>
#include <vector>

#include "conversions.h"
#include "guarded.h"
#include "xlc_client.h"

namespace vozid5::test {

using bytes = std::vector<unsigned char>;

// The module's entry point, from the module mapped by its path.
XLCdLoadProc module_entry();
// Whether an address lies in the module's own mapping.
bool in_module(const void *address);
// Whether a converter is one of the module's Compound Text encoders.
bool writes_compound_text(XlcConv conv);

// Puts the module at the head of libX11's loader list (once), switches the
// process to zh_TW.BIG5 and returns the locale data libX11 opens for it.
XLCd big5_lcd();
// Locale data that libX11 opens for another locale, through the same list.
XLCd lcd_for(const char *locale_name);

// A converter opened and closed through the host.
class host_converter {
public:
    host_converter(XLCd lcd, const char *from_type, const char *to_type)
        : conv_(_XlcOpenConverter(lcd, from_type, lcd, to_type)) {}
    host_converter(const host_converter &) = delete;
    host_converter &operator=(const host_converter &) = delete;
    ~host_converter()
    {
        if (conv_ != nullptr)
            _XlcCloseConverter(conv_);
    }
    XlcConv get() const { return conv_; }

private:
    XlcConv conv_;
};

// What one convert call did.  The input lies against a guard page and the
// output area is exactly `room` units, also against a guard page.
template <class Out>
struct outcome {
    int result = 0;
    std::vector<Out> written;  // the units between *to on entry and on exit
    std::vector<Out> area;     // the whole output area after the call
    long from_moved = 0;       // input units *from moved
    int from_left = 0;
    long to_moved = 0;         // output units *to moved
    int to_left = 0;
    XlcCharSet charset = nullptr;
    bool charset_touched = false;
    bool to_null = false;
};

struct call_options {
    int room = 64;
    bool continued = false;  // the same text as the converter's last call: no reset
    int num_args = 1;
    bool null_to = false;
    bool from_left_given = false;
    int from_left = 0;  // instead of the input's length, when given
};

inline call_options room(int units)
{
    call_options o;
    o.room = units;
    return o;
}

template <class In, class Out = unsigned char>
outcome<Out> convert(XlcConv conv, const std::vector<In> &input,
                     call_options options = {})
{
    static XlcCharSetRec untouched{};
    guarded<In> in(input);
    guarded<Out> out(static_cast<size_t>(options.room > 0 ? options.room : 0));
    for (size_t i = 0; i < out.size(); i++)
        out.data()[i] = static_cast<Out>(0xEE);

    XPointer from = reinterpret_cast<XPointer>(in.data());
    int from_left = options.from_left_given ? options.from_left
                                            : static_cast<int>(input.size());
    XPointer to = options.null_to ? nullptr : reinterpret_cast<XPointer>(out.data());
    int to_left = options.room;
    XlcCharSet charset = &untouched;
    XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};

    // A new text, as libX11 starts each text it converts.
    if (!options.continued)
        _XlcResetConverter(conv);
    outcome<Out> o;
    o.result = _XlcConvert(conv, &from, &from_left, &to, &to_left, args,
                           options.num_args);
    o.from_moved = (from - reinterpret_cast<XPointer>(in.data())) / static_cast<long>(sizeof(In));
    o.from_left = from_left;
    o.to_null = to == nullptr;
    if (!options.null_to)
        o.to_moved = (to - reinterpret_cast<XPointer>(out.data())) / static_cast<long>(sizeof(Out));
    o.to_left = to_left;
    o.charset_touched = charset != &untouched;
    o.charset = o.charset_touched ? charset : nullptr;
    o.area.assign(out.data(), out.data() + out.size());
    if (o.to_moved > 0 && o.to_moved <= static_cast<long>(out.size()))
        o.written.assign(out.data(), out.data() + o.to_moved);
    return o;
}

// The module's conversions, from the module's own list, with what each
// reads and writes.
struct module_conversion {
    std::string_view procedure;
    const char *from_type, *to_type;

    constexpr bool wide_in() const { return std::string_view(from_type) == "wideChar"; }
    constexpr bool wide_out() const { return std::string_view(to_type) == "wideChar"; }
    constexpr bool reads_compound_text() const { return std::string_view(from_type) == "compoundText"; }
    constexpr bool reads_utf8() const { return std::string_view(from_type) == "utf8String"; }
    // args[0] is the segment's charset, not a place for it.
    constexpr bool charset_given() const { return std::string_view(from_type) == "charSet"; }
};
#define VOZID5_TEST_CONVERSION(procedure, from_type, to_type) module_conversion{#procedure, from_type, to_type},
inline constexpr module_conversion module_conversions[] = {VOZID5_CONVERSIONS(VOZID5_TEST_CONVERSION)};
#undef VOZID5_TEST_CONVERSION

// The conversion of the procedure of that name; the test fails without one.
const module_conversion &conversion_named(std::string_view procedure);

// One text in each of the forms the conversions read: Big5, wide
// characters, Compound Text, UTF-8.
struct sample_text {
    bytes big5, ct, utf8;
    std::vector<wchar_t> wide;
};

// A call of a conversion on the sample of its kind, with counts, room and
// arguments of any value, and what it wrote back.
struct raw_call {
    int from_left = -2;  // -2: the sample's length
    int room = 64;
    int num_args = 1;
    bool null_args = false;
    bool null_to = false;
};
struct raw_outcome {
    int result;
    long from_moved;  // input units
    int from_left;
    long to_moved;    // output units
    int room_used;
    bool to_null;
    bool charset_touched;
    XlcCharSet charset;
};
raw_outcome call_conversion(XLCd lcd, const module_conversion &k, const sample_text &text, raw_call how);

// The Big5 text the module reads from each piece of Compound Text alone.
bytes read_each(const std::vector<bytes> &pieces);

// Readable forms for failure messages.
std::string hex(const bytes &b);

}  // namespace vozid5::test

#endif
