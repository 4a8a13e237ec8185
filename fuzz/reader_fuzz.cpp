// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The registrar's readers of Compound Text, preloaded as a whole session preloads them
// and driven through libX11's own calls, with the real locale data of
// zh_TW.UTF-8, en_US.UTF-8 and zh_TW.EUC-TW, on the input and room the
// fuzzer chooses.  The output lies in an area of exactly the room given,
// so that AddressSanitizer sees any write one unit too far; the input is
// NUL-terminated, as libX11's own callers give it (see below).
//
// The fuzzer's bytes: a byte choosing the locale and the reader
// (multiByte, wideChar, utf8String), two bytes of room (low byte first),
// then the Compound Text.
//
// Checked on every run besides that nothing crashes: the values written
// back agree with each other and stay within the input and the room; and
// the text read call after call into that room (at least 8 units),
// continuing on the same converter, comes to an end.
#include <dlfcn.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <vector>

#include "xlc_client.h"

namespace {

struct reader_locale {
    const char *name;
} const locales[] = {{"zh_TW.UTF-8"}, {"en_US.UTF-8"}, {"zh_TW.EUC-TW"}};
const char *const types[] = {"multiByte", "wideChar", "utf8String"};

XLCd lcd_of(int which)
{
    static XLCd lcds[3];
    static bool mapped = [] {
        // The registrar stands in for libX11's _XlcOpenConverter, so it is
        // preloaded (the test does it), as a whole session preloads it.
        const char *preload = getenv("LD_PRELOAD");
        if (preload == nullptr || strstr(preload, "vozid5-registrar") == nullptr) {
            fprintf(stderr, "run with LD_PRELOAD=%s VOZID5_MODULE=%s\n", VOZID5_REGISTRAR_PATH, VOZID5_MODULE_PATH);
            abort();
        }
        // Mapped; the sanitizers' symbolizer, which they start, must not
        // get it.
        unsetenv("LD_PRELOAD");
        // libX11's wide characters in zh_TW.eucTW are the C library's.
        setlocale(LC_ALL, "zh_TW.EUC-TW");
        return true;
    }();
    (void)mapped;
    if (lcds[which] == nullptr)
        lcds[which] = _XOpenLC(const_cast<char *>(locales[which].name));
    return lcds[which];
}

void fail(const char *what)
{
    fprintf(stderr, "reader_fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int locale = data[0] % 3, type = data[0] / 3 % 3;
    const int room = data[1] | (data[2] & 0x0F) << 8;
    const size_t unit = type == 1 ? sizeof(wchar_t) : 1;
    XLCd lcd = lcd_of(locale);
    if (lcd == nullptr)
        fail("no locale data");
    XlcConv conv = _XlcOpenConverter(lcd, "compoundText", lcd, types[type]);
    if (conv == nullptr)
        fail("no reader");

    // One call, the output exactly as large as given.  The input is
    // followed by one NUL, as libX11's property readers leave it
    // (XGetWindowProperty): libX11's own Compound Text parser, which the
    // readers hand most texts to, compares escape sequences with strncmp
    // and reads past the end of an input cut inside one.
    const std::vector<char> text(data + 3, data + size);
    char *in = static_cast<char *>(malloc(text.size() + 1));
    if (!text.empty())
        memcpy(in, text.data(), text.size());
    in[text.size()] = '\0';
    char *out = static_cast<char *>(malloc(room > 0 ? room * unit : 1));
    XPointer from = in, to = out;
    int from_left = static_cast<int>(text.size()), to_left = room;
    _XlcResetConverter(conv);
    const int result = _XlcConvert(conv, &from, &from_left, &to, &to_left, nullptr, 0);
    if (result >= 0) {
        if (from < in || from > in + text.size() || from_left != static_cast<int>(text.size() - (from - in)))
            fail("the input pointer and count disagree");
        if (to < out || static_cast<size_t>(to - out) > room * unit ||
            to_left != room - static_cast<int>((to - out) / static_cast<long>(unit)))
            fail("the output pointer and count disagree");
    }

    // The text continued call after call into that room (at least room
    // for any character), each call on the rest of the input.
    const int piece = room < 8 ? 8 : room;
    char *area = static_cast<char *>(malloc(piece * unit));
    size_t at = 0;
    _XlcResetConverter(conv);
    for (int calls = 0; at < text.size(); calls++) {
        XPointer f = in + at, t = area;
        int fl = static_cast<int>(text.size() - at), tl = piece;
        if (_XlcConvert(conv, &f, &fl, &t, &tl, nullptr, 0) < 0)
            break;
        const size_t moved = static_cast<size_t>(f - (in + at));
        if (moved == 0 && t == area)
            break;  // libX11's own converters may stop before a cut escape
        at += moved;
        if (calls > static_cast<int>(text.size()) + 4)
            fail("the text never ends");
    }
    free(area);
    free(out);
    free(in);
    _XlcCloseConverter(conv);
    return 0;
}
