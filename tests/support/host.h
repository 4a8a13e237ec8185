// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The real libX11 as the module's host, for the tests: the framework's own
// loader list, locale data and converter calls, with the module mapped by
// path and its entry point looked up by name, as libX11 does itself.
#ifndef VOZID5_TESTS_HOST_H
#define VOZID5_TESTS_HOST_H

#include <string>
#include <vector>

#include "guarded.h"
#include "xlc_client.h"

namespace vozid5::test {

using bytes = std::vector<unsigned char>;

// The module's entry point, from the module mapped by its path.
XLCdLoadProc module_entry();
// Whether an address lies in the module's own mapping.
bool in_module(const void *address);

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

// The nine conversions the module registers, by libX11's names, with what
// each reads and writes.
enum class text_kind { big5, wide, compound_text };
struct module_conversion {
    const char *from_type, *to_type;
    text_kind from;
    bool wide_out;
    bool charset_given;  // args[0] is the segment's charset, not a place for it
};
inline constexpr module_conversion module_conversions[] = {
    {"multiByte", "compoundText", text_kind::big5, false, false},
    {"wideChar", "compoundText", text_kind::wide, false, false},
    {"compoundText", "multiByte", text_kind::compound_text, false, false},
    {"compoundText", "wideChar", text_kind::compound_text, true, false},
    {"multiByte", "charSet", text_kind::big5, false, false},
    {"wideChar", "charSet", text_kind::wide, false, false},
    {"multiByte", "char", text_kind::big5, false, false},
    {"charSet", "multiByte", text_kind::big5, false, true},
    {"charSet", "wideChar", text_kind::big5, true, true},
};

// Readable forms for failure messages.
std::string hex(const bytes &b);

}  // namespace vozid5::test

#endif
