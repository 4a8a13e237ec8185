// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

namespace vozid5::test {
namespace {

constexpr int xlc_head = 0;

// The build's module, or another build of it that VOZID5_TEST_MODULE
// names (the scalar one).
void *module_handle()
{
    // The initialiser runs once, so the environment is read a single time and later changes to it
    // have no effect. An empty VOZID5_TEST_MODULE counts as unset. The handle is never closed,
    // which keeps addresses taken from the module valid.
    static void *handle = [] {
        const char *path = getenv("VOZID5_TEST_MODULE");
        void *h = dlopen(path != nullptr && path[0] != '\0' ? path : VOZID5_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
        if (h == nullptr) {
            fprintf(stderr, "cannot map the module: %s\n", dlerror());
            abort();
        }
        return h;
    }();
    return handle;
}

// Both big5_lcd() and lcd_for() come through here before they open a locale; the static makes the
// registration happen once, however often they call.
void register_module()
{
    static bool registered = [] {
        // The framework fills its default loader list only while the list
        // is empty, so it is filled first and the module put at its head.
        _XlcInitLoader();
        _XlcAddLoader(module_entry(), xlc_head);
        return true;
    }();
    (void)registered;
}

}  // namespace

XLCdLoadProc module_entry()
{
    void *entry = dlsym(module_handle(), "_VavIzu5Ravize");
    if (entry == nullptr) {
        fprintf(stderr, "the module has no entry point\n");
        abort();
    }
    return reinterpret_cast<XLCdLoadProc>(entry);
}

bool in_module(const void *address)
{
    // Two addresses lie in the same loaded object when dladdr gives both the same base. An address
    // in no loaded object yields false.
    Dl_info here{}, module{};
    void *entry = dlsym(module_handle(), "_VavIzu5Ravize");
    return dladdr(address, &here) != 0 && dladdr(entry, &module) != 0 &&
           here.dli_fbase == module.dli_fbase;
}

bool writes_compound_text(XlcConv conv)
{
    // Converter objects differ from one opening to the next, so the comparison is of their convert
    // functions. Calling big5_lcd() also switches the process locale.
    for (const module_conversion &k : module_conversions) {
        if (std::string_view(k.to_type) != "compoundText")
            continue;
        host_converter encoder(big5_lcd(), k.from_type, k.to_type);
        if (encoder.get() != nullptr && encoder.get()->methods->convert == conv->methods->convert)
            return true;
    }
    return false;
}

bytes read_each(const std::vector<bytes> &pieces)
{
    // One decoder serves all calls and carries its text's state, so threads must not call this at
    // once. A 5-byte piece gets 26 bytes of room.
    static host_converter decoder(big5_lcd(), "compoundText", "multiByte");
    bytes text;
    for (const bytes &piece : pieces) {
        const outcome<unsigned char> o = convert<unsigned char>(decoder.get(), piece, room(static_cast<int>(2 * piece.size() + 16)));
        text.insert(text.end(), o.written.begin(), o.written.end());
    }
    return text;
}

XLCd big5_lcd()
{
    register_module();
    // This runs on every call, not just the first, so a test that has changed the process locale
    // gets Big5 back.
    if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr) {
        fprintf(stderr, "the glibc zh_TW.BIG5 locale is missing (LOCPATH=%s)\n",
                getenv("LOCPATH") ? getenv("LOCPATH") : "");
        abort();
    }
    static XLCd lcd = _XOpenLC(const_cast<char *>("zh_TW.BIG5"));
    return lcd;
}

// Leaves the process locale as it is, unlike big5_lcd(). The result can be null, so callers check
// it.
XLCd lcd_for(const char *locale_name)
{
    register_module();
    return _XOpenLC(const_cast<char *>(locale_name));
}

const module_conversion &conversion_named(std::string_view procedure)
{
    for (const module_conversion &k : module_conversions)
        if (k.procedure == procedure)
            return k;
    // The failure is not fatal: the test is marked failed and goes on with the first row, so that
    // the reference returned is a valid one.
    ADD_FAILURE() << "the module declares no conversion " << procedure;
    return module_conversions[0];
}

raw_outcome call_conversion(XLCd lcd, const module_conversion &k, const sample_text &text, raw_call how)
{
    host_converter conv(lcd, k.from_type, k.to_type);
    const bytes &bytes_in = k.reads_compound_text() ? text.ct : k.reads_utf8() ? text.utf8 : text.big5;
    guarded<unsigned char> in_bytes(bytes_in);
    guarded<wchar_t> in_wide(text.wide);
    const XPointer start = k.wide_in() ? reinterpret_cast<XPointer>(in_wide.data())
                                       : reinterpret_cast<XPointer>(in_bytes.data());
    const int length = static_cast<int>(k.wide_in() ? text.wide.size() : bytes_in.size());
    // An area for what the sample yields, whatever room is claimed.
    guarded<wchar_t> out(64);
    const XPointer out_start = reinterpret_cast<XPointer>(out.data());
    XPointer from = start, to = how.null_to ? nullptr : out_start;
    // A from_left of -2 asks for the sample's whole length; other values, 0 and -1 included, reach
    // the converter as they are.
    int from_left = how.from_left == -2 ? length : how.from_left;
    int to_left = how.room;
    // Its address marks "nothing stored", which a null could not, since a converter may store null
    // itself.
    static XlcCharSetRec untouched{};
    XlcCharSet charset = &untouched;
    // A converter that is given its charset takes the pointer itself in args[0]; the others get
    // the address of a variable to store one in.
    XPointer args[1] = {k.charset_given()
                            ? reinterpret_cast<XPointer>(lcd->core->gen.codeset_list[0]->charset_list[0])
                            : reinterpret_cast<XPointer>(&charset)};
    raw_outcome o{};
    o.result = _XlcConvert(conv.get(), &from, &from_left, &to, &to_left, how.null_args ? nullptr : args, how.num_args);
    // Pointers move in bytes, counts are in units: with a 4-byte wchar_t, 12 bytes moved are 3.
    o.from_moved = (from - start) / (k.wide_in() ? static_cast<long>(sizeof(wchar_t)) : 1);
    o.from_left = from_left;
    o.to_null = to == nullptr;
    o.to_moved = o.to_null ? 0 : (to - out_start) / (k.wide_out() ? static_cast<long>(sizeof(wchar_t)) : 1);
    // Taken from the count, not the pointer, so a test can hold it against to_moved.
    o.room_used = how.room - to_left;
    o.charset_touched = charset != &untouched;
    o.charset = o.charset_touched ? charset : nullptr;
    return o;
}

std::string hex(const bytes &b)
{
    std::string s;
    // Just fits two digits, the space and the terminating NUL; A4 05 comes out as "A4 05 ", with
    // the trailing space.
    char part[4];
    for (unsigned char c : b) {
        snprintf(part, sizeof part, "%02X ", c);
        s += part;
    }
    return s;
}

}  // namespace vozid5::test
