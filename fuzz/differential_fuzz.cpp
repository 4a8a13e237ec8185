// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The registrar's readers against libX11's own converters, on the same
// Compound Text and the same locale data, as libX11's text-property readers
// call them (a reset, then one call into a buffer of libX11's own size),
// in zh_TW.UTF-8, en_US.UTF-8 and zh_TW.EUC-TW.  The readers never read
// less than libX11: where libX11 reads the text whole (nothing counted),
// the reader's result is libX11's byte for byte; where it does not, the
// reader keeps every character libX11's reading keeps, in order, and
// counts no more.
//
// And the module's decoder against the readers: a text of ASCII and CNS
// 11643 alone, which libX11's UTF-8 locales cannot read at all, reads the
// same through the reader and through the module's own converter, both
// reading it with the one tokenizer.
//
// The fuzzer's bytes: a byte choosing the locale, the target and whether
// the rest is taken as it is or as a recipe of Compound Text (below).
#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "support/readings.h"
#include "xlc_client.h"

namespace {

const char *const locales[] = {"zh_TW.UTF-8", "en_US.UTF-8", "zh_TW.EUC-TW"};
const char *const types[] = {"multiByte", "wideChar", "utf8String"};

using open_converter_proc = XlcConv (*)(XLCd, const char *, XLCd, const char *);

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "differential_fuzz: %s\n", what);
    abort();
}

void show(const char *name, const std::string &bytes)
{
    fprintf(stderr, "%s:", name);
    for (unsigned char c : bytes)
        fprintf(stderr, " %02X", c);
    fprintf(stderr, "\n");
}

// Where two readings differ, what each read, and of what.
[[noreturn]] void fail_on(const char *what, const std::string &ct, const std::string &first, const std::string &second)
{
    show("text", ct);
    show("first", first);
    show("second", second);
    fail(what);
}

struct setup {
    XLCd lcds[3];
    XLCd big5;
    open_converter_proc libx11_open;
};

const setup &the_setup()
{
    static const setup s = [] {
        const char *preload = getenv("LD_PRELOAD");
        if (preload == nullptr || strstr(preload, "vozid5-registrar") == nullptr)
            fail("run with the registrar preloaded (LD_PRELOAD)");
        // Mapped; the sanitizers' symbolizer, which they start, must not
        // get it.
        unsetenv("LD_PRELOAD");
        setup t{};
        void *libx11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        t.libx11_open = libx11 != nullptr ? reinterpret_cast<open_converter_proc>(dlsym(libx11, "_XlcOpenConverter")) : nullptr;
        if (t.libx11_open == nullptr)
            fail("libX11's own _XlcOpenConverter");
        // libX11's wide characters in zh_TW.eucTW are the C library's.
        setlocale(LC_ALL, "zh_TW.EUC-TW");
        for (int i = 0; i < 3; i++)
            if ((t.lcds[i] = _XOpenLC(const_cast<char *>(locales[i]))) == nullptr)
                fail("no locale data");
        t.big5 = _XOpenLC(const_cast<char *>("zh_TW.BIG5"));
        return t;
    }();
    return s;
}

struct reading {
    int result;
    std::vector<uint32_t> characters;  // what was written, as characters
    std::string bytes;                 // what was written, as bytes
};

// What libX11's text-property readers do with one string: a reset, then
// one call into a buffer of the size they make.
reading read(XlcConv conv, int type, int code_set, const std::string &ct)
{
    const int n = static_cast<int>(ct.size());
    const int room = type == 1 ? (n + 1) * static_cast<int>(sizeof(wchar_t)) : type == 2 ? n * 6 + 1 : n * 4 + 1;
    std::vector<wchar_t> area(static_cast<size_t>(room) + 1);
    XPointer from = const_cast<char *>(ct.data()), to = reinterpret_cast<XPointer>(area.data());
    int from_left = n, to_left = room;
    // libX11 makes zh_TW.eucTW's wide characters with mbtowc, whose hidden
    // state one character it cannot convert leaves broken for every later
    // text of the process: each reading starts from a clean state.
    mbtowc(nullptr, nullptr, 0);
    _XlcResetConverter(conv);
    reading r;
    r.result = _XlcConvert(conv, &from, &from_left, &to, &to_left, nullptr, 0);
    const size_t units = static_cast<size_t>(room - to_left);
    if (type == 1) {
        r.bytes.assign(reinterpret_cast<const char *>(area.data()), units * sizeof(wchar_t));
        for (size_t i = 0; i < units; i++)
            r.characters.push_back(static_cast<uint32_t>(area[i]));
        return r;
    }
    r.bytes.assign(reinterpret_cast<const char *>(area.data()), units);
    static iconv_t to_ucs4[2] = {iconv_open("UCS-4LE", "UTF-8"), iconv_open("UCS-4LE", "EUC-TW")};
    r.characters = vozid5::test::characters_of(to_ucs4[type == 2 ? 0 : code_set], r.bytes.data(), units);
    return r;
}

// A recipe: each byte a piece of Compound Text, from the forms the peers
// write and from broken ones.  With `cns_only`, ASCII and CNS 11643 alone.
std::string cooked(const uint8_t *data, size_t size, bool cns_only)
{
    static const char *const escapes[] = {
        "\x1b(B",  "\x1b$)G", "\x1b$)H", "\x1b$)I", "\x1b$(G", "\x1b$(H", "\x1b$(I", "\x1b-A",  "\x1b-B",
        "\x1b-F",  "\x1b-L",  "\x1b$)A", "\x1b$(B", "\x1b$)C", "\x1b$(0", "\x1b$)1", "\x1b(J",  "\x1b)I",
        "\x1b$G",  "\x1b$-G", "\x1b%G",  "\x1b%@",  "\x1b$(D", "\x1b$",   "\x1b",    "\2331]" /* CSI 1 ] */, "\x9b",
    };
    const size_t escape_count = sizeof escapes / sizeof *escapes;
    std::string ct;
    for (size_t i = 0; i < size; i++) {
        const uint8_t b = data[i];
        const uint8_t v = i + 1 < size ? data[i + 1] : 0x41;
        switch (cns_only ? b % 4 : b % 9) {
        case 0:  // a word of ASCII
            ct += std::string(1 + v % 5, static_cast<char>(0x41 + v % 26));
            break;
        case 1:  // a GR pair
            ct += static_cast<char>(0xA1 + v % 94);
            ct += static_cast<char>(0xA1 + (v * 7) % 94);
            i++;
            break;
        case 2:  // a GL pair
            ct += static_cast<char>(0x21 + v % 94);
            ct += static_cast<char>(0x21 + (v * 5) % 94);
            i++;
            break;
        case 3:  // a designation
            ct += cns_only ? escapes[v % 7] : escapes[v % escape_count];
            i++;
            break;
        case 4: {  // an extended segment, its length right, or not
            const std::string names[] = {"big5-0", "gbk-0", "big5hkscs-0", "iso8859-15"};
            const std::string &name = names[v % 4];
            std::string text;
            for (int k = 0; k < 2 + v % 6; k++)
                text += static_cast<char>(k % 2 == 0 ? 0xA4 + v % 0x55 : 0x40 + (v * 3 + k) % 0x3F);
            int length = static_cast<int>(name.size() + 1 + text.size());
            if (v % 7 == 0)
                length += 5;  // past the end
            ct += "\x1b%/2";
            ct += static_cast<char>(v % 11 == 0 ? length >> 7 : 0x80 | length >> 7);
            ct += static_cast<char>(0x80 | (length & 0x7F));
            ct += name + '\x02' + text;
            i++;
            break;
        }
        case 5:  // a UTF-8 segment
            ct += "\x1b%G";
            ct += v % 2 ? "\xe4\xb8\xad\xe2\x80\xa7" : "\xc3\xa9\xe2\x82\xac";
            if (v % 5 != 0)
                ct += "\x1b%@";
            i++;
            break;
        case 6:  // a control
            ct += static_cast<char>(v % 2 ? 0x0D : 0x85);
            i++;
            break;
        case 7:  // Latin-1's right half
            ct += static_cast<char>(0xA0 + v % 0x60);
            i++;
            break;
        default:  // a byte as it is (but NUL, which ends a string)
            ct += static_cast<char>(v == 0 ? 1 : v);
            i++;
            break;
        }
    }
    return ct;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const setup &s = the_setup();
    const int locale = data[0] % 3, type = data[0] / 3 % 3, mode = data[0] / 9 % 3;
    std::string ct = mode == 0 ? std::string(reinterpret_cast<const char *>(data + 1), size - 1)
                               : cooked(data + 1, size - 1, mode == 2);
    // libX11's readers take a property string up to its first NUL.
    ct = ct.substr(0, ct.find('\0'));

    XLCd lcd = s.lcds[locale];
    XlcConv own = s.libx11_open(lcd, "compoundText", lcd, types[type]);
    XlcConv mine = _XlcOpenConverter(lcd, "compoundText", lcd, types[type]);
    if (own == nullptr || mine == nullptr)
        fail("no converter");
    const reading libx11 = read(own, type, locale == 2, ct);
    const reading reader = read(mine, type, locale == 2, ct);
    // libX11's reading of a text can change with what its converters read
    // before (in zh_TW.eucTW a text of two extended segments, the second
    // cut, makes every other converter of the locale read ASCII as
    // unconvertible from then on): the rule holds where a converter of
    // libX11's own opened afresh reads the text as the first did.
    XlcConv fresh = s.libx11_open(lcd, "compoundText", lcd, types[type]);
    const reading again = read(fresh, type, locale == 2, ct);
    _XlcCloseConverter(fresh);
    if (again.result != libx11.result || again.bytes != libx11.bytes) {
    } else if (libx11.result == 0) {
        if (reader.result != 0 || reader.bytes != libx11.bytes)
            fail_on("a text libX11 reads whole read otherwise", ct, libx11.bytes, reader.bytes);
    } else if (libx11.result > 0) {
        if (reader.result > libx11.result)
            fail_on("more counted than libX11 counts", ct, libx11.bytes, reader.bytes);
        if (!vozid5::test::keeps_all_of(libx11.characters, reader.characters))
            fail_on("a character libX11 reads lost", ct, libx11.bytes, reader.bytes);
    }
    _XlcCloseConverter(own);
    _XlcCloseConverter(mine);

    // ASCII and CNS 11643 in a UTF-8 locale: the reader reads what the
    // module reads.
    if (mode == 2 && locale < 2 && type == 2 && s.big5 != nullptr) {
        XlcConv module = _XlcOpenConverter(s.big5, "compoundText", s.big5, "utf8String");
        XlcConv utf8 = _XlcOpenConverter(lcd, "compoundText", lcd, "utf8String");
        if (module == nullptr || utf8 == nullptr)
            fail("no converter");
        const reading by_module = read(module, 2, 0, ct);
        const reading by_reader = read(utf8, 2, 0, ct);
        if (by_module.bytes != by_reader.bytes)
            fail_on("the reader and the module's decoder read CNS 11643 apart", ct, by_module.bytes, by_reader.bytes);
        _XlcCloseConverter(module);
        _XlcCloseConverter(utf8);
    }
    return 0;
}
