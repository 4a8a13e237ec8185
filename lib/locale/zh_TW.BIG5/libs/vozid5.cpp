// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's entry point, its converter objects and their registration
// with libX11's locale framework.
#include <stdlib.h>

#include "internal.h"

namespace vozid5 {
namespace {

void close_converter(XlcConv conv) { free(conv); }

// The method records, one per convert procedure.  No converter keeps state
// between calls, so none has a reset.
constexpr XlcConvMethodsRec conv_methods[] = {
    {close_converter, big5_mbstocs, nullptr},
    {close_converter, big5_wcstocs, nullptr},
    {close_converter, big5_mbtocs, nullptr},
    {close_converter, big5_cstombs, nullptr},
    {close_converter, big5_cstowcs, nullptr},
    {close_converter, big5_mbstocts, nullptr},
    {close_converter, big5_ctstombs, nullptr},
    {close_converter, big5_ctstowcs, nullptr},
    {close_converter, big5_wcstocts, nullptr},
};

// A converter object holds its method record and the locale data that it
// converts for; the convert procedures read the locale's charsets from it.
XlcConv create_conv(XLCd lcd, const XlcConvMethodsRec *methods)
{
    XlcConv conv = static_cast<XlcConv>(malloc(sizeof *conv));
    if (conv == nullptr)
        return nullptr;
    conv->methods = methods;
    conv->state = reinterpret_cast<XPointer>(lcd);
    return conv;
}

template <int Record>
XlcConv open_record(XLCd from_lcd, const char *, XLCd, const char *)
{
    return create_conv(from_lcd, &conv_methods[Record]);
}

constexpr XlcOpenConverterProc open_mbstocs = open_record<0>;
constexpr XlcOpenConverterProc open_wcstocs = open_record<1>;
constexpr XlcOpenConverterProc open_mbtocs = open_record<2>;
constexpr XlcOpenConverterProc open_cstombs = open_record<3>;
constexpr XlcOpenConverterProc open_cstowcs = open_record<4>;
constexpr XlcOpenConverterProc open_mbstocts = open_record<5>;
constexpr XlcOpenConverterProc open_ctstombs = open_record<6>;
constexpr XlcOpenConverterProc open_ctstowcs = open_record<7>;
constexpr XlcOpenConverterProc open_wcstocts = open_record<8>;

struct registration {
    const char *from_type;
    const char *to_type;
    XlcOpenConverterProc opener;
};

// In the order in which the framework is told of them.
constexpr registration registrations[] = {
    {"multiByte", "charSet", open_mbstocs},
    {"wideChar", "charSet", open_wcstocs},
    {"charSet", "multiByte", open_cstombs},
    {"charSet", "wideChar", open_cstowcs},
    {"multiByte", "char", open_mbtocs},
    {"multiByte", "compoundText", open_mbstocts},
    {"compoundText", "multiByte", open_ctstombs},
    {"compoundText", "wideChar", open_ctstowcs},
    {"wideChar", "compoundText", open_wcstocts},
};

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
// Each call that serves the locale opens the conversion descriptors afresh
// for every locale instance, so a load must not overlap another load or a
// conversion.  libX11's own UTF-8 conversions are added before the module's
// converters, so the pairs the module registers stay its own.
XLCd _VavIzu5Ravize(const char *name) noexcept
{
    XLCd lcd = _XlcCreateLC(name, _XlcGenericMethods);
    if (lcd == nullptr)
        return nullptr;
    if (!is_big5_locale(lcd)) {
        _XlcDestroyLC(lcd);
        return nullptr;
    }
    reopen_descriptors();
    _XlcAddUtf8Converters(lcd);
    for (const registration &r : registrations)
        _XlcSetConverter(lcd, r.from_type, lcd, r.to_type, r.opener);
    return lcd;
}
