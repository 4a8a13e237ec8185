// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's entry point, its converter objects and their registration
// with libX11's locale framework.
#include <stdlib.h>

#include <array>
#include <string_view>
#include <utility>

#include "conversions.h"
#include "bridge.h"
#include "call.h"
#include "procedures.h"

namespace vozid5 {
namespace {

// A converter object is freed by its close.  Those that read Compound Text
// keep the state of their text, which their reset puts back to the start
// of a new text; the others keep nothing and have no reset.
void close_converter(XlcConv conv) { free(conv); }
void reset_converter(XlcConv conv) { reinterpret_cast<converter *>(conv)->ct = ct_scan_start(); }

constexpr void (*reset_of(std::string_view from_type))(XlcConv)
{
    return from_type == "compoundText" ? reset_converter : nullptr;
}

// The method records, one per conversion, in the order of the list.
#define VOZID5_METHOD_RECORD(procedure, from_type, to_type) {close_converter, procedure, reset_of(from_type)},
constexpr XlcConvMethodsRec conv_methods[] = {VOZID5_CONVERSIONS(VOZID5_METHOD_RECORD)};
#undef VOZID5_METHOD_RECORD

struct registration {
    const char *from_type;
    const char *to_type;
};
#define VOZID5_REGISTRATION(procedure, from_type, to_type) {from_type, to_type},
constexpr registration registrations[] = {VOZID5_CONVERSIONS(VOZID5_REGISTRATION)};
#undef VOZID5_REGISTRATION

static_assert(std::size(conv_methods) == std::size(registrations));

// A converter object holds its method record and the locale data that it
// converts for, then the state the module keeps between its calls.
XlcConv create_conv(XLCd lcd, const XlcConvMethodsRec *methods)
{
    converter *conv = static_cast<converter *>(malloc(sizeof *conv));
    if (conv == nullptr)
        return nullptr;
    conv->host.methods = methods;
    conv->host.state = reinterpret_cast<XPointer>(lcd);
    conv->ct = ct_scan_start();
    return &conv->host;
}

// The opener of each conversion hands out objects with its method record.
template <size_t Record>
XlcConv open_record(XLCd from_lcd, const char *, XLCd, const char *)
{
    return create_conv(from_lcd, &conv_methods[Record]);
}

template <size_t... Records>
constexpr auto openers_of(std::index_sequence<Records...>)
{
    return std::array<XlcOpenConverterProc, sizeof...(Records)>{open_record<Records>...};
}
constexpr auto openers = openers_of(std::make_index_sequence<std::size(conv_methods)>());

// Only a code set named Big5 is served; the C and POSIX locales have no
// code-set name at all.
bool is_big5_locale(XLCd lcd)
{
    const char *codeset = lcd->core->pub.codeset;
    return codeset != nullptr && _XlcNCompareISOLatin1(codeset, "big5", 4) == 0;
}

}  // namespace
}  // namespace vozid5

using namespace vozid5;

// Called by the framework for each locale data it wants for a Big5 locale.
// Each call that serves the locale closes the conversion descriptors of
// every locale instance, to be opened afresh at the first conversion that
// needs them: a program that only opens the locale maps none of them.  libX11's own UTF-8 conversions are added
// before the module's converters, so the pairs the module registers stay
// its own.
XLCd _VavIzu5Ravize(const char *name) noexcept
{
    XLCd lcd = _XlcCreateLC(name, _XlcGenericMethods);
    if (lcd == nullptr)
        return nullptr;
    if (!is_big5_locale(lcd)) {
        _XlcDestroyLC(lcd);
        return nullptr;
    }
    renew_descriptors();
    _XlcAddUtf8Converters(lcd);
    for (size_t i = 0; i < std::size(registrations); i++)
        _XlcSetConverter(lcd, registrations[i].from_type, lcd, registrations[i].to_type, openers[i]);
    return lcd;
}
