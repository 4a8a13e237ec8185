// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The readers of Compound Text that the registrar puts in front of
// libX11's own in the locales other than Big5, through the real libX11:
// the registrar is mapped before the first locale is opened, as preloading
// maps it, and each reader is compared with libX11's own converter of the
// same pair on locale data that libX11's own loader makes, untouched.
//
// Where libX11 reads a text whole, the reader gives libX11's result byte
// for byte, at every room and continued call after call; where the text
// holds Chinese in a form libX11 cannot read in that locale, the reader
// gives every character the locale has, and counts the others.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <random>
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "support/broken_headers.h"
#include "support/generated.h"
#include "support/host.h"
#include "support/readings.h"
#include "support/reference.h"

extern "C" XLCd _XlcGenericLoader(const char *name);
extern "C" XLCd _XlcUtf8Loader(const char *name);

namespace vozid5::test {
namespace {

// The registrar stands in for libX11's _XlcOpenConverter, so it must be
// preloaded, as the whole session preloads it (ctest runs each test so);
// libX11's own converters are opened through libX11's own function.
void map_registrar()
{
    static bool mapped = [] {
        const char *preload = getenv("LD_PRELOAD");
        if (preload == nullptr || strstr(preload, "vozid5-registrar") == nullptr) {
            fprintf(stderr, "run with LD_PRELOAD=%s (ctest does)\n", VOZID5_REGISTRAR_PATH);
            abort();
        }
        // Mapped; the sanitizers' symbolizer, which they start, must not
        // get it.
        unsetenv("LD_PRELOAD");
        return true;
    }();
    (void)mapped;
}

using open_converter_proc = XlcConv (*)(XLCd, const char *, XLCd, const char *);
open_converter_proc libx11_open_converter()
{
    static const open_converter_proc open = [] {
        void *libx11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libx11 != nullptr ? reinterpret_cast<open_converter_proc>(dlsym(libx11, "_XlcOpenConverter")) : nullptr;
    }();
    return open;
}

// A converter of libX11's own, past the registrar.
class own_converter {
public:
    own_converter(XLCd lcd, const char *from_type, const char *to_type)
        : conv_(libx11_open_converter()(lcd, from_type, lcd, to_type)) {}
    own_converter(const own_converter &) = delete;
    own_converter &operator=(const own_converter &) = delete;
    ~own_converter()
    {
        if (conv_ != nullptr)
            _XlcCloseConverter(conv_);
    }
    XlcConv get() const { return conv_; }

private:
    XlcConv conv_;
};

bool module_mapped()
{
    return dl_iterate_phdr([](dl_phdr_info *info, size_t, void *) {
        return info->dlpi_name != nullptr && strstr(info->dlpi_name, "vozid5.so.2") != nullptr ? 1 : 0;
    }, nullptr) != 0;
}

struct reader_locale {
    const char *name;
    const char *encoding;  // of its multibyte text, for iconv
    bool utf8_loader;      // which of libX11's loaders serves it
};

const reader_locale reader_locales[] = {
    {"zh_TW.UTF-8", "UTF-8", true},
    {"en_US.UTF-8", "UTF-8", true},
    {"zh_TW.EUC-TW", "EUC-TW", false},
};

// The locale data as a client with the registrar gets it, and libX11's own.
XLCd with_registrar(const char *name)
{
    map_registrar();
    return _XOpenLC(const_cast<char *>(name));
}

// libX11's wide characters in zh_TW.eucTW are the C library's, of the
// process's locale: each locale's rows are run in that locale.
XLCd stock(const reader_locale &l)
{
    if (setlocale(LC_ALL, l.name) == nullptr) {
        fprintf(stderr, "the glibc locale %s is missing (LOCPATH=%s)\n", l.name, getenv("LOCPATH") ? getenv("LOCPATH") : "");
        abort();
    }
    static std::map<std::string, XLCd> made;
    XLCd &lcd = made[l.name];
    if (lcd == nullptr)
        lcd = l.utf8_loader ? _XlcUtf8Loader(l.name) : _XlcGenericLoader(l.name);
    return lcd;
}

enum class path { mb, wc, utf8 };
const path paths[] = {path::mb, path::wc, path::utf8};
const char *type_of(path p) { return p == path::mb ? "multiByte" : p == path::wc ? "wideChar" : "utf8String"; }
const char *name_of(path p) { return p == path::mb ? "mb" : p == path::wc ? "wc" : "utf8"; }

// What one call gave, in bytes whatever the unit.
struct result {
    int value;
    bytes written;
    long from_moved;
    int from_left, to_left;
    bool operator==(const result &) const = default;
};

std::ostream &operator<<(std::ostream &o, const result &r)
{
    return o << "result " << r.value << ", written [" << hex(r.written) << "], from moved " << r.from_moved
             << ", from left " << r.from_left << ", to left " << r.to_left;
}

template <class Out>
bytes as_bytes(const std::vector<Out> &v)
{
    const auto *p = reinterpret_cast<const unsigned char *>(v.data());
    return bytes(p, p + v.size() * sizeof(Out));
}

result call(XlcConv conv, path p, const bytes &ct, call_options options)
{
    if (p == path::wc) {
        const auto o = convert<unsigned char, wchar_t>(conv, ct, options);
        return {o.result, as_bytes(o.written), o.from_moved, o.from_left, o.to_left};
    }
    const auto o = convert<unsigned char, unsigned char>(conv, ct, options);
    return {o.result, o.written, o.from_moved, o.from_left, o.to_left};
}

// The text converted call after call into ROOM units, continuing where
// each call stopped, until the input is used up or a call makes no
// progress; what all the calls wrote, and whether the input was used up.
std::pair<bytes, bool> continued(XlcConv conv, path p, const bytes &ct, int units)
{
    bytes all;
    size_t at = 0;
    for (bool first = true; at < ct.size(); first = false) {
        call_options options = room(units);
        options.continued = !first;
        const result r = call(conv, p, bytes(ct.begin() + static_cast<long>(at), ct.end()), options);
        if (r.value < 0 || (r.from_moved == 0 && r.written.empty()))
            break;
        all.insert(all.end(), r.written.begin(), r.written.end());
        at += static_cast<size_t>(r.from_moved);
    }
    return {all, at >= ct.size()};
}

int ample(const bytes &ct) { return static_cast<int>(ct.size() * 6 + 32); }

// The text a reader should give: the characters of UTF8 that the locale
// has, in its code set (wide characters through libX11's own converter),
// and how many it lacks.
struct expected_text {
    bytes out;
    int lacking = 0;
};

expected_text expected_in(const reader_locale &l, path p, const std::string &utf8)
{
    expected_text e;
    bytes mb;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const bytes c = bytes_of(utf8.substr(i, n));
        i += n;
        // UTF-8 has every character; the locale's code set may not.
        const auto converted = iconv_bytes(p == path::utf8 ? "UTF-8" : l.encoding, "UTF-8", c);
        if (!converted) {
            e.lacking++;
            continue;
        }
        mb.insert(mb.end(), converted->begin(), converted->end());
        if (p == path::utf8)
            e.out.insert(e.out.end(), c.begin(), c.end());
    }
    if (p == path::mb)
        e.out = mb;
    if (p == path::wc) {
        own_converter to_wide(stock(l), "multiByte", "wideChar");
        const auto o = convert<unsigned char, wchar_t>(to_wide.get(), mb, room(static_cast<int>(mb.size()) + 1));
        e.out = as_bytes(o.written);
    }
    return e;
}

// ---------------------------------------------------------------------------
// Where libX11 reads the text whole: its own result, at every room.

void expect_libx11s_result(const reader_locale &l, path p, const bytes &ct, bool every_room)
{
    host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
    own_converter own(stock(l), "compoundText", type_of(p));
    ASSERT_NE(mine.get(), nullptr);
    ASSERT_NE(own.get(), nullptr);
    EXPECT_EQ(call(mine.get(), p, ct, room(ample(ct))), call(own.get(), p, ct, room(ample(ct))));
    // (libX11's own converters take no request to count: they write
    // through the null pointer.)
    if (!every_room)
        return;
    const int whole = static_cast<int>(call(own.get(), p, ct, room(ample(ct))).written.size() /
                                       (p == path::wc ? sizeof(wchar_t) : 1));
    for (int units = 0; units <= whole; units++) {
        SCOPED_TRACE(testing::Message() << "room " << units);
        EXPECT_EQ(call(mine.get(), p, ct, room(units)), call(own.get(), p, ct, room(units)));
        if (units > 0) {
            EXPECT_EQ(continued(mine.get(), p, ct, units), continued(own.get(), p, ct, units));
        }
    }
}

// Whether libX11's own converter reads the text whole in this locale:
// every character, each one the locale has, nothing counted.
bool libx11_reads_whole(const reader_locale &l, path p, const bytes &ct, const std::string &text)
{
    own_converter own(stock(l), "compoundText", type_of(p));
    const result r = call(own.get(), p, ct, room(ample(ct)));
    const expected_text e = expected_in(l, p, text);
    return r.value == 0 && e.lacking == 0 && r.written == e.out;
}

// ---------------------------------------------------------------------------
// Where libX11 cannot read the text: every character the locale has.

void expect_read(const reader_locale &l, path p, const bytes &ct, const std::string &utf8)
{
    const expected_text e = expected_in(l, p, utf8);
    host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
    ASSERT_NE(mine.get(), nullptr);
    const result r = call(mine.get(), p, ct, room(ample(ct)));
    EXPECT_EQ(r.written, e.out) << hex(ct);
    EXPECT_EQ(r.value > 0, e.lacking > 0) << r;
    EXPECT_EQ(r.from_left, 0);
    // A count gives the same length, and so do calls continued at every room.
    call_options count = room(ample(ct));
    count.null_to = true;
    const result counted = call(mine.get(), p, ct, count);
    EXPECT_EQ(ample(ct) - counted.to_left, ample(ct) - r.to_left) << "a count";
    EXPECT_TRUE(counted.written.empty());
    const int unit = p == path::wc ? sizeof(wchar_t) : 1;
    // A room below the longest character (4 bytes here) cannot take every
    // character: those rooms are only called once.
    const int longest = p == path::wc ? 1 : 4;
    for (int units = 0; units <= static_cast<int>(e.out.size()) / unit; units++) {
        SCOPED_TRACE(testing::Message() << "continued in a room of " << units);
        if (units >= longest) {
            EXPECT_EQ(continued(mine.get(), p, ct, units), std::make_pair(e.out, true));
        }
        // One call into that room writes the start of the text, and no more.
        const result part = call(mine.get(), p, ct, room(units));
        EXPECT_LE(part.written.size(), static_cast<size_t>(units * unit));
        EXPECT_EQ(part.written, bytes(e.out.begin(), e.out.begin() + static_cast<long>(part.written.size())));
        EXPECT_EQ(part.from_moved + part.from_left, static_cast<long>(ct.size()));
    }
}

struct text_row {
    const char *name;
    bytes ct;
    std::string text;  // what it holds, in UTF-8
    // No Chinese: left to libX11 in every locale, whatever it reads of it.
    bool no_chinese = false;
};

// Compound Text in the forms libX11's locales read, and in the forms they
// do not; each locale's rows fall into one of the two tests below by what
// libX11's own converter makes of them.
std::vector<text_row> text_rows()
{
    const bytes esc_ascii = {0x1B, 0x28, 0x42};
    const bytes g1_cns1 = {0x1B, 0x24, 0x29, 0x47}, g1_cns2 = {0x1B, 0x24, 0x29, 0x48}, g1_cns3 = {0x1B, 0x24, 0x29, 0x49};
    return {
        {"ASCII", bytes_of("Hello, world\tand a tab\n"), "Hello, world\tand a tab\n", true},
        {"Latin-1 without a designation", {0x63, 0x61, 0x66, 0xE9, 0x20, 0xB0}, "café °", true},
        {"Latin-1 designated", cat({{0x1B, 0x2D, 0x41, 0xE9, 0xE8}, esc_ascii, bytes_of("x")}), "éèx", true},
        {"an empty text", {}, "", true},
        {"Latin-2 and Greek", {0x1B, 0x2D, 0x42, 0xB1, 0x1B, 0x2D, 0x46, 0xE1}, "ąα", true},
        {"CNS 11643 plane 1 in G1", cat({bytes_of("A"), g1_cns1, in("EUC-TW", "中文"), esc_ascii, bytes_of("B")}), "A中文B"},
        {"CNS 11643 plane 2 in G1", cat({g1_cns2, {0xA1, 0xA1}, esc_ascii, bytes_of("B")}), "乂B"},
        {"the module's title: planes 1, 2 and 3 in G1",
         cat({g1_cns1, in("EUC-TW", "視窗標題"), esc_ascii, bytes_of(" Big5 "), g1_cns2, {0xA1, 0xA1}, esc_ascii,
              bytes_of(" "), g1_cns3, {0xD7, 0xE4}}),
         "視窗標題 Big5 乂 彝"},
        {"planes 1 and 2 in G0", cat({{0x1B, 0x24, 0x28, 0x47, 0x44, 0x63}, {0x1B, 0x24, 0x28, 0x48, 0x21, 0x21}, esc_ascii, bytes_of("x")}),
         "中乂x"},
        {"plane 3 in G0", {0x1B, 0x24, 0x28, 0x49, 0x57, 0x64, 0x1B, 0x28, 0x42, 0x41}, "彝A"},
        {"the EUC-TW peer's plane-3 form", {0x41, 0x1B, 0x24, 0x29, 0x47, 0x8E, 0xA3, 0xD7, 0xE4, 0xC4, 0xE3, 0x1B, 0x28, 0x42, 0x42},
         "A彝中B"},
        {"the peer's plane-2 and plane-3 forms in a plane-1 run",
         {0x1B, 0x24, 0x29, 0x47, 0xC4, 0xE3, 0x8E, 0xA2, 0xA1, 0xA1, 0x8E, 0xA3, 0xD7, 0xE4, 0xC4, 0xE3}, "中乂彝中"},
        {"emacs's halves of Big5 in G0", {0x1B, 0x24, 0x28, 0x30, 0x26, 0x64, 0x1B, 0x24, 0x28, 0x31, 0x21, 0x21, 0x1B, 0x28, 0x42, 0x41},
         "中乂A"},
        {"a big5-0 segment", cat({bytes_of("A "), segment("big5-0", in("BIG5", "中文測試")), bytes_of(" B")}), "A 中文測試 B"},
        {"a big5-0 segment with Big5's last characters", segment("big5-0", {0xA4, 0xA4, 0xF9, 0xD6, 0xF9, 0xD7, 0xF9, 0xFE}),
         "中碁銹▓"},
        {"a big5hkscs-0 segment", segment("big5hkscs-0", in("BIG5-HKSCS", "中嘅")), "中嘅"},
        {"a UTF-8 segment", cat({{0x1B, 0x25, 0x47}, bytes_of("中文 é"), {0x1B, 0x25, 0x40}, bytes_of("x")}), "中文 éx"},
        {"JIS X 0208 in G0", cat({{0x1B, 0x24, 0x28, 0x42, 0x43, 0x66}, esc_ascii}), "中"},
        {"GB 2312 in G1", cat({{0x1B, 0x24, 0x29, 0x41}, in("EUC-CN", "中文")}), "中文"},
        {"KS C 5601 in G1", cat({{0x1B, 0x24, 0x29, 0x43}, in("EUC-KR", "한글")}), "한글"},
        {"Chinese and characters the locale may lack",
         cat({g1_cns1, in("EUC-TW", "中"), {0x1B, 0x25, 0x47}, bytes_of("한😀"), {0x1B, 0x25, 0x40, 0x1B, 0x2D, 0x41, 0xE9}}), "中한😀é"},
    };
}

text_row title_row()
{
    for (const text_row &r : text_rows())
        if (std::string(r.name).starts_with("the module's title"))
            return r;
    return {};
}

TEST(Readers, LibX11sOwnResultWhereItReadsTheTextWhole)
{
    for (const reader_locale &l : reader_locales)
        for (path p : paths)
            for (const text_row &r : text_rows())
                if (r.no_chinese || libx11_reads_whole(l, p, r.ct, r.text)) {
                    SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + r.name);
                    expect_libx11s_result(l, p, r.ct, true);
                }
}

TEST(Readers, EveryCharacterTheLocaleHasWhereLibX11CannotRead)
{
    printf("| form | reader's locale | paths libX11 alone loses it on, which the registrar reads |\n");
    for (const text_row &r : text_rows())
        for (const reader_locale &l : reader_locales) {
            std::string lost;
            for (path p : paths)
                if (!r.no_chinese && !libx11_reads_whole(l, p, r.ct, r.text)) {
                    SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + r.name);
                    expect_read(l, p, r.ct, r.text);
                    lost += lost.empty() ? name_of(p) : std::string(", ") + name_of(p);
                }
            if (!lost.empty())
                printf("| %s | %s | %s |\n", r.name, l.name, lost.c_str());
        }
}

// The two tests above split the rows as measured: libX11 alone reads these
// whole in these locales (on every path), and none of the locales reads
// the Chinese of the module's title.
TEST(Readers, TheRowsLibX11ReadsWhole)
{
    const std::map<std::string, std::vector<std::string>> read_by = {
        {"ASCII", {"zh_TW.UTF-8", "en_US.UTF-8", "zh_TW.EUC-TW"}},
        {"Latin-1 designated", {"zh_TW.UTF-8", "en_US.UTF-8"}},
        {"CNS 11643 plane 1 in G1", {"zh_TW.EUC-TW"}},
        {"the EUC-TW peer's plane-3 form", {"zh_TW.EUC-TW"}},
        {"a big5-0 segment", {"zh_TW.UTF-8", "en_US.UTF-8"}},
        {"a UTF-8 segment", {"zh_TW.UTF-8", "en_US.UTF-8"}},
        {"JIS X 0208 in G0", {"zh_TW.UTF-8", "en_US.UTF-8"}},
        {"KS C 5601 in G1", {"zh_TW.UTF-8", "en_US.UTF-8"}},
        {"the module's title: planes 1, 2 and 3 in G1", {}},
    };
    for (const text_row &r : text_rows()) {
        const auto found = read_by.find(r.name);
        if (found == read_by.end())
            continue;
        for (const reader_locale &l : reader_locales) {
            const bool listed = std::find(found->second.begin(), found->second.end(), l.name) != found->second.end();
            EXPECT_EQ(libx11_reads_whole(l, path::mb, r.ct, r.text), listed) << l.name << ": " << r.name;
        }
    }
}

// The control: in each locale, libX11 alone loses the Chinese of the
// module's title, on every path.
TEST(Readers, LibX11AloneLosesTheModulesTitle)
{
    const text_row title = title_row();
    for (const reader_locale &l : reader_locales)
        for (path p : paths) {
            own_converter own(stock(l), "compoundText", type_of(p));
            EXPECT_NE(call(own.get(), p, title.ct, room(ample(title.ct))).written, expected_in(l, p, title.text).out)
                << l.name << " " << name_of(p);
        }
}

// ---------------------------------------------------------------------------
// Broken extended-segment headers, the table the module's decoder and
// vozid5-conv's windows read too: every character the module reads after
// them, in every locale.  Where libX11 itself takes a broken header's bytes
// for characters (a length past the end: the header read as Latin-1; a
// name cut by an escape: a segment that swallows the escape, and Latin-1
// after it), the readers keep libX11's reading and add what libX11 could
// not read after it (CNS 11643 in a UTF-8 locale).

bool keeps_in_order(const std::string &what, const bytes &reading)
{
    size_t i = 0;
    for (unsigned char c : reading)
        if (i < what.size() && static_cast<unsigned char>(what[i]) == c)
            i++;
    return i == what.size();
}

TEST(Readers, TheTextAfterBrokenHeaders)
{
    for (const reader_locale &l : reader_locales) {
        host_converter mine(with_registrar(l.name), "compoundText", "utf8String");
        own_converter own(stock(l), "compoundText", "utf8String");
        for (const broken_header_row &r : broken_header_rows()) {
            SCOPED_TRACE(std::string(l.name) + ": " + r.name);
            const result m = call(mine.get(), path::utf8, bytes_of(r.ct), room(256));
            const result o = call(own.get(), path::utf8, bytes_of(r.ct), room(256));
            const std::string_view name = r.name;
            if (name == "a name cut by an escape" || name.starts_with("a length past the end")) {
                EXPECT_TRUE(std::equal(o.written.begin(), o.written.end(), m.written.begin(), m.written.end()) ||
                            (m.written.size() > o.written.size() &&
                             std::equal(o.written.begin(), o.written.end(), m.written.begin())))
                    << "libX11 read [" << hex(o.written) << "], the reader [" << hex(m.written) << "]";
                EXPECT_LE(m.value, o.value);
            } else
                EXPECT_TRUE(keeps_in_order(r.text, m.written)) << "read [" << hex(m.written) << "]";
        }
    }
}

// A reading replaces libX11's where it keeps every character of libX11's,
// in order, and keeps more or loses fewer, never losing more; elsewhere
// libX11's stands.  Rows of the same count with a character more, of
// fewer lost, and of what libX11 reads as well as the module.
TEST(Readers, ReplaceLibX11sReadingWhereTheyKeepMoreOrLoseFewer)
{
    struct row {
        const char *name;
        bytes ct;
        std::string libx11, reader;  // in UTF-8
        int libx11_lost, reader_lost;
    };
    const row rows[] = {
        {"a character of emacs's halves of Big5, then a stray byte: one more character, as many lost",
         {0x1B, 0x24, 0x29, 0x30, 0xA2, 0xB8, 0xF6}, "", "＝", 1, 1},
        {"CNS 11643 plane 1 in G0: every character, none lost", {0x1B, 0x24, 0x28, 0x47, 0x44, 0x63}, "", "中", 1, 0},
        {"a big5-0 segment that libX11 reads too", segment("big5-0", in("BIG5", "中文")), "中文", "中文", 0, 0},
    };
    const reader_locale &utf8 = reader_locales[0];
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        own_converter own(stock(utf8), "compoundText", "utf8String");
        host_converter mine(with_registrar(utf8.name), "compoundText", "utf8String");
        const result libx11 = call(own.get(), path::utf8, r.ct, room(64)), m = call(mine.get(), path::utf8, r.ct, room(64));
        EXPECT_EQ(libx11.written, bytes_of(r.libx11)) << libx11;
        EXPECT_EQ(libx11.value, r.libx11_lost);
        EXPECT_EQ(m.written, bytes_of(r.reader)) << m;
        EXPECT_EQ(m.value, r.reader_lost);
    }
}

// ---------------------------------------------------------------------------
// What libX11's stock locales write

struct producer {
    const char *name;
    const char *encoding;  // of its multibyte text, for iconv
    bool utf8_loader;
};

const producer producers[] = {
    {"zh_TW.BIG5", "BIG5", false},          {"zh_TW.UTF-8", "UTF-8", true},
    {"en_US.UTF-8", "UTF-8", true},         {"zh_CN.UTF-8", "UTF-8", true},
    {"zh_CN.gbk", "GBK", false},            {"ko_KR.UTF-8", "UTF-8", true},
    {"ja_JP.UTF-8", "UTF-8", true},         {"zh_TW.EUC-TW", "EUC-TW", false},
    {"zh_HK.BIG5-HKSCS", "BIG5-HKSCS", false}, {"zh_HK.UTF-8", "UTF-8", true},
};

const std::string sentences[] = {
    "中文測試 Hello 世界：台灣",
    "學習 café 한글 日本",
    "乂彝 碁銹 嘅",
};

// The Compound Text a stock locale writes for the sentence (as much of it
// as its own code set holds, through its own multiByte to Compound Text,
// as XmbTextListToTextProperty writes it), and the text it holds, as that
// locale reads it back.
std::pair<bytes, std::string> written_by(const producer &w, const std::string &sentence)
{
    XLCd lcd = w.utf8_loader ? _XlcUtf8Loader(w.name) : _XlcGenericLoader(w.name);
    EXPECT_NE(lcd, nullptr) << w.name;
    if (lcd == nullptr)
        return {};
    bytes mb;
    for (size_t i = 0; i < sentence.size();) {
        const unsigned char b = static_cast<unsigned char>(sentence[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (const auto c = iconv_bytes(w.encoding, "UTF-8", bytes_of(sentence.substr(i, n))))
            mb.insert(mb.end(), c->begin(), c->end());
        i += n;
    }
    host_converter to_ct(lcd, "multiByte", "compoundText"), back(lcd, "compoundText", "multiByte");
    const auto ct = convert<unsigned char>(to_ct.get(), mb, room(static_cast<int>(mb.size() * 8 + 64)));
    const auto text = convert<unsigned char>(back.get(), ct.written, room(static_cast<int>(ct.written.size() * 4 + 16)));
    const auto utf8 = iconv_bytes("UTF-8", w.encoding, text.written).value_or(bytes{});
    return {ct.written, std::string(utf8.begin(), utf8.end())};
}

TEST(Readers, WhatLibX11sStockLocalesWrite)
{
    printf("| writer | sentence | reader | path | libX11 alone | with the registrar |\n");
    for (const producer &w : producers)
        for (const std::string &sentence : sentences) {
            const auto [ct, text] = written_by(w, sentence);
            if (ct.empty())
                continue;
            for (const reader_locale &l : reader_locales)
                for (path p : paths) {
                    SCOPED_TRACE(std::string(w.name) + " writes \"" + sentence + "\", " + l.name + " " + name_of(p) +
                                 " reads [" + hex(ct) + "]");
                    own_converter own(stock(l), "compoundText", type_of(p));
                    const result libx11 = call(own.get(), p, ct, room(ample(ct)));
                    const expected_text e = expected_in(l, p, text);
                    const bool whole = libx11_reads_whole(l, p, ct, text);
                    if (whole)
                        expect_libx11s_result(l, p, ct, false);
                    else
                        expect_read(l, p, ct, text);
                    printf("| %s | %s | %s | %s | %s | %s |\n", w.name, text.c_str(), l.name, name_of(p),
                           libx11.written == e.out ? "whole" : "loses", whole ? "the same" : "whole");
                }
        }
}

// ---------------------------------------------------------------------------
// A text's state, from call to call

// A text whose first call libX11 reads goes on through the module when a
// later call of the same text brings a form libX11 cannot read, with the
// set designated in the first call still in force.
TEST(Readers, ATextContinuedWithAFormLibX11CannotRead)
{
    const reader_locale &euc = reader_locales[2];
    host_converter mine(with_registrar(euc.name), "compoundText", "multiByte");
    const result first = call(mine.get(), path::mb, {0x41, 0x1B, 0x24, 0x29, 0x47}, room(16));
    EXPECT_EQ(first.written, bytes_of("A"));
    call_options again = room(16);
    again.continued = true;
    const result second = call(mine.get(), path::mb, {0xC4, 0xE3, 0x1B, 0x24, 0x29, 0x49, 0xD7, 0xE4}, again);
    EXPECT_EQ(second.written, in("EUC-TW", "中彝"));
    EXPECT_EQ(second.value, 0);
    // A reset starts a new text: GR is Latin-1 again, which EUC-TW lacks.
    const result fresh = call(mine.get(), path::mb, {0xC4, 0xE3}, room(16));
    EXPECT_TRUE(fresh.written.empty()) << fresh;
}

// A text stopped for want of room before a character goes on with that
// character, where the call stopped.
TEST(Readers, AStopForRoomKeepsTheCharacterItCouldNotWrite)
{
    const reader_locale &euc = reader_locales[2];
    const bytes ct = {0x1B, 0x24, 0x29, 0x49, 0xD7, 0xE4, 0x41};  // 彝 (4 bytes in EUC-TW), then A
    host_converter mine(with_registrar(euc.name), "compoundText", "multiByte");
    const result stopped = call(mine.get(), path::mb, ct, room(3));
    EXPECT_TRUE(stopped.written.empty()) << stopped;
    EXPECT_LE(stopped.from_moved, 4) << "past the character that did not fit";
    call_options rest = room(8);
    rest.continued = true;
    const result resumed = call(mine.get(), path::mb, bytes(ct.begin() + stopped.from_moved, ct.end()), rest);
    EXPECT_EQ(resumed.written, cat({in("EUC-TW", "彝"), bytes_of("A")})) << resumed;
    EXPECT_EQ(resumed.from_left, 0);
}

// ---------------------------------------------------------------------------
// Every shape of caller

// The shapes of caller that libX11 and programs have, as the module's
// conversions meet them too: one call with ample room (libX11's text
// lists); libX11's input-method commit, one area of 8 KiB units for the
// whole text, the converter called again while input is left and never
// given more room; a caller that grows its room by one unit after a call
// that made no progress; cut and continue, a fresh area of a few units
// each call.  Each shape calls until the input is used up, or for at most
// a bounded number of calls.
struct shaped {
    bytes text;  // what the calls wrote, in bytes whatever the unit
    long lost = 0;
    int calls = 0;
    bool ended = false;  // the input used up, or a call refused (-1)
};

std::ostream &operator<<(std::ostream &o, const shaped &s)
{
    return o << (s.ended ? "ended" : "did not end") << " after " << s.calls << " calls, " << s.lost << " lost, ["
             << hex(s.text) << "]";
}

constexpr int commit_area_units = 8192;

// Calls CONV on CT in a text of its own, each call given the room ROOM
// says (from the units left in one area, or a fresh area when FRESH);
// ROOM learns whether the last call made progress.
template <class Out, class Room>
shaped call_in_shape(XlcConv conv, const bytes &ct, int area_units, bool fresh, Room room)
{
    shaped s;
    // Followed by a NUL, as libX11's callers give a text: its own reader
    // of Compound Text in the generic locales compares an escape cut by
    // the end of the text with strncmp beyond that end.
    bytes text = ct;
    text.push_back(0);
    guarded<unsigned char> in(text);
    guarded<Out> area(static_cast<size_t>(area_units));
    XPointer from = reinterpret_cast<XPointer>(in.data());
    int from_left = static_cast<int>(ct.size());
    XPointer to = reinterpret_cast<XPointer>(area.data());
    int to_left = area_units;
    // libX11 makes zh_TW.eucTW's wide characters with mbtowc, whose hidden
    // state a character it cannot convert leaves broken for every later
    // text of the process: each text is read from a clean state.
    mbtowc(nullptr, nullptr, 0);
    _XlcResetConverter(conv);
    bool progress = true;
    const int cap = 4 * static_cast<int>(ct.size()) + 16;
    while (from_left > 0 && s.calls < cap) {
        if (fresh) {
            to = reinterpret_cast<XPointer>(area.data());
            to_left = area_units;
        }
        const int given = room(to_left, progress);
        int left = given;
        const XPointer before = from, to_before = to;
        s.calls++;
        const int r = _XlcConvert(conv, &from, &from_left, &to, &left, nullptr, 0);
        if (r < 0) {
            s.ended = true;
            break;
        }
        s.lost += r;
        to_left -= given - left;
        progress = from != before || to != to_before;
        if (fresh) {
            const auto *p = reinterpret_cast<const unsigned char *>(area.data());
            s.text.insert(s.text.end(), p, p + (given - left) * static_cast<long>(sizeof(Out)));
        }
    }
    if (!fresh) {
        const auto *p = reinterpret_cast<const unsigned char *>(area.data());
        s.text.assign(p, p + (area_units - to_left) * static_cast<long>(sizeof(Out)));
    }
    s.ended = s.ended || from_left <= 0;
    return s;
}

enum class shape { ample, commit_loop, growing_room, cut_and_continue };

template <class Out>
shaped call_as(XlcConv conv, const bytes &ct, shape sh, int units)
{
    switch (sh) {
    case shape::ample:
        return call_in_shape<Out>(conv, ct, ample(ct), false, [](int left, bool) { return left; });
    case shape::commit_loop:
        return call_in_shape<Out>(conv, ct, commit_area_units, false, [](int left, bool) { return left; });
    case shape::growing_room: {
        int grown = 1;
        return call_in_shape<Out>(conv, ct, ample(ct), true, [grown](int, bool progress) mutable {
            return progress ? grown : ++grown;
        });
    }
    case shape::cut_and_continue:
        return call_in_shape<Out>(conv, ct, units, true, [units](int, bool) { return units; });
    }
    return {};
}

shaped call_as(XlcConv conv, path p, const bytes &ct, shape sh, int units = 0)
{
    return p == path::wc ? call_as<wchar_t>(conv, ct, sh, units) : call_as<unsigned char>(conv, ct, sh, units);
}

// A reading's characters, to compare what two readings keep.
std::vector<uint32_t> characters_read(const reader_locale &l, path p, const bytes &written)
{
    if (p == path::wc) {
        std::vector<uint32_t> c(written.size() / sizeof(wchar_t));
        if (!c.empty())
            memcpy(c.data(), written.data(), c.size() * sizeof(wchar_t));
        return c;
    }
    iconv_t cd = iconv_open("UCS-4LE", p == path::utf8 ? "UTF-8" : l.encoding);
    const std::vector<uint32_t> c = characters_of(cd, reinterpret_cast<const char *>(written.data()), written.size());
    iconv_close(cd);
    return c;
}

// Whether A is the start of B, character by character.
bool starts(const reader_locale &l, path p, const bytes &a, const bytes &b)
{
    const std::vector<uint32_t> ca = characters_read(l, p, a), cb = characters_read(l, p, b);
    return ca.size() <= cb.size() && std::equal(ca.begin(), ca.end(), cb.begin());
}

// The readers in each shape, on a text, in one locale and call.  One ample
// call consumes all, and libX11's loop and cut and continue at rooms 1 to
// 16 end.  Where the reader reads the text otherwise than libX11, run by
// run, a caller that grows its room gets what one ample call gets, and
// cut and continue the start of that text.  Where libX11's reading stands,
// every shape gets at least what it gets from libX11 alone, which drops
// what does not fit a call.  Counts the runs of cut and continue that
// would call for ever, and those of them in rooms of 8 units or more.
struct stalls {
    int all = 0, from_8 = 0;
};
void expect_every_shape(const reader_locale &l, path p, const bytes &ct, int rooms, stalls &stalled)
{
    host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
    own_converter own(stock(l), "compoundText", type_of(p));
    const shaped whole = call_as(mine.get(), p, ct, shape::ample);
    EXPECT_TRUE(whole.ended) << whole;
    EXPECT_EQ(whole.calls, 1) << "one call with ample room consumes all";
    const bool libx11s = whole.text == call_as(own.get(), p, ct, shape::ample).text;
    // What a shape must give: where libX11's reading stands, at least
    // libX11's own in that shape; else the reader's whole reading, or its
    // start.
    const auto expect_shape = [&](shape sh, int units, bool start_only) {
        const shaped got = call_as(mine.get(), p, ct, sh, units);
        SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(sh) << ", " << units << " units: " << got);
        EXPECT_TRUE(got.ended) << "a caller that never gives more room would call for ever";
        if (libx11s) {
            const shaped stock_got = call_as(own.get(), p, ct, sh, units);
            EXPECT_TRUE(keeps_all_of(characters_read(l, p, stock_got.text), characters_read(l, p, got.text)))
                << "libX11 alone: " << stock_got;
        } else if (start_only) {
            EXPECT_TRUE(starts(l, p, got.text, whole.text)) << "not the start of " << whole;
        } else {
            EXPECT_EQ(got.text, whole.text) << "not what one ample call gets: " << whole;
        }
        return got.ended;
    };
    expect_shape(shape::commit_loop, 0, true);
    expect_shape(shape::growing_room, 0, false);
    for (int units = 1; units <= rooms; units++)
        if (!expect_shape(shape::cut_and_continue, units, true)) {
            stalled.all++;
            stalled.from_8 += units >= 8;
        }
}

TEST(Readers, EveryShapeOfCallerEndsWithTheText)
{
    struct row {
        const char *name;
        bytes ct;
    };
    const bytes lying = bytes_of(std::string("\x1b$(G\x1b%/0\x81\xfe" "10646-1\xca\xed\xe2\xe1\xf4\xf0\xa5\xc0\xa2j\xa2\xea\xa1R"));
    std::vector<row> rows = {
        {"CNS 11643 designated into G0, then a segment whose length lies", lying},
        {"the module's title", title_row().ct},
    };
    for (const broken_header_row &b : broken_header_rows())
        rows.push_back({b.name, bytes_of(b.ct)});
    // Commits longer than libX11's area once read: 2,731 characters of
    // plane 1 make 8,193 bytes of UTF-8; 3,000 of planes 1 to 3.
    bytes plane1 = {0x1B, 0x24, 0x29, 0x47}, planes = plane1;
    for (int i = 0; i < 2731; i++)
        plane1.insert(plane1.end(), {0xC4, 0xE3});
    for (int i = 0; i < 1000; i++)
        planes.insert(planes.end(), {0x1B, 0x24, 0x29, 0x47, 0xC4, 0xE3, 0x1B, 0x24, 0x29, 0x48, 0xA1, 0xA1, 0x1B, 0x24,
                                     0x29, 0x49, 0xD7, 0xE4});
    const std::vector<row> commits = {{"a commit of 2,731 characters of CNS 11643 plane 1", plane1},
                                      {"a commit of 3,000 characters of CNS 11643 planes 1 to 3", planes}};
    // Generated texts: VOZID5_ROOM_RUN_TEXTS of them, in rooms of 1 to 40
    // units where it is set, and their runs that would call for ever
    // counted.
    const char *texts = getenv("VOZID5_ROOM_RUN_TEXTS");
    const int generated = texts != nullptr ? atoi(texts) : 40, rooms = texts != nullptr ? 40 : 16;
    std::mt19937 random(20270105);
    for (int i = 0; i < generated; i++)
        rows.push_back({"generated", bytes_of(generated_compound_text(random))});
    int runs = 0;
    stalls stalled;
    for (const row &r : rows)
        for (const reader_locale &l : reader_locales)
            for (path p : paths) {
                SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + r.name + " [" + hex(r.ct) + "]");
                expect_every_shape(l, p, r.ct, rooms, stalled);
                runs += rooms;
            }
    for (const row &r : commits)
        for (const reader_locale &l : reader_locales)
            for (path p : paths) {
                SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + r.name);
                expect_every_shape(l, p, r.ct, 0, stalled);
            }
    printf("%d runs in rooms of 1 to %d units, %d of them calling for ever (%d in rooms of 8 units or more)\n", runs,
           rooms, stalled.all, stalled.from_8);
}

// ---------------------------------------------------------------------------
// Long texts, which the readers hand to libX11 piece by piece (pieces of
// about a kilobyte, each ending before an escape outside every segment),
// reading again only the pieces where libX11 loses characters.

struct long_row {
    std::string name;
    bytes ct;
    std::string text;  // what it holds, in UTF-8
    // No Chinese: left to libX11 in every locale, whatever it reads of it.
    bool no_chinese = false;
    // What it holds is not one text to name: read as libX11 reads it where
    // libX11 reads it whole, else keeping every character of libX11's
    // reading, in order, and counting no more.
    bool as_libx11_or_better = false;
};

// UNIT again and again, until the text is more than N bytes long.
std::pair<bytes, std::string> repeated(const bytes &unit, const std::string &text, size_t n)
{
    std::pair<bytes, std::string> r;
    while (r.first.size() <= n) {
        r.first.insert(r.first.end(), unit.begin(), unit.end());
        r.second += text;
    }
    return r;
}

// Stock zh_TW.big5's Compound Text of a text: big5-0 segments between
// ASCII, an ESC ( B after each.
std::pair<bytes, std::string> stock_big5_text(const std::string &utf8)
{
    return written_by(producers[0], utf8);
}

// A few characters that stock zh_TW.UTF-8 and en_US.UTF-8 drop from a
// big5-0 segment, where the text the measurements found them in (the
// messages of Debian's catalogs, past their first megabyte) has them.
const std::string dropped_by_utf8_locales = "模組的 git 路徑建立／使用「%s」";

std::vector<long_row> long_rows()
{
    const bytes esc_ascii = {0x1B, 0x28, 0x42}, g1_cns1 = {0x1B, 0x24, 0x29, 0x47};
    const std::string message = "錯誤：無法開啟檔案 %s\n警告：設定 user.name 尚未指定\n";
    std::vector<long_row> rows;
    {
        std::string s;
        while (s.size() < 6000)
            s += message;
        const auto t = stock_big5_text(s);
        rows.push_back({"stock big5-0 segments between ASCII", t.first, t.second});
    }
    {
        std::string s;
        while (s.size() < 5000)
            s += message;
        s += dropped_by_utf8_locales + "\n" + message + message;
        const auto t = stock_big5_text(s);
        rows.push_back({"stock big5-0 segments, characters the UTF-8 locales drop past the first pieces", t.first,
                        t.second});
    }
    {
        const text_row title = title_row();
        const auto t = repeated(cat({title.ct, esc_ascii, bytes_of("\n")}), title.text + "\n", 3000);
        rows.push_back({"the module's title again and again", t.first, t.second});
    }
    {
        // G1 designated once: every piece after the first starts with CNS
        // 11643 in force in G1, and ASCII designated again in G0.
        const auto t = repeated(cat({esc_ascii, bytes_of(" ok "), in("EUC-TW", "中文測試")}), " ok 中文測試", 3000);
        rows.push_back({"CNS 11643 designated once into G1, ASCII designated between its runs",
                        cat({g1_cns1, t.first}), t.second});
    }
    {
        const auto t = repeated(cat({{0x1B, 0x2D, 0x41}, {0x63, 0x61, 0x66, 0xE9, 0x20}, esc_ascii, bytes_of("x ")}),
                                "café x ", 3000);
        rows.push_back({"Latin-1 designated again and again", t.first, t.second, true});
    }
    {
        const auto t = repeated(cat({{0x1B, 0x25, 0x47}, bytes_of("中文 é"), {0x1B, 0x25, 0x40}, bytes_of(" x ")}),
                                "中文 é x ", 3000);
        rows.push_back({"UTF-8 segments between ASCII", t.first, t.second});
    }
    {
        std::string s;
        while (s.size() < 9000)
            s += "中文測試";
        rows.push_back({"one big5-0 segment longer than a piece", segment("big5-0", in("BIG5", s)), s});
    }
    {
        // The first byte of a pair ending a segment: libX11 keeps it pending
        // until the next segment of the encoding, and would read no piece
        // after it as it reads the text in one call.
        const auto t = stock_big5_text(message + message);
        rows.push_back({"a segment ending in the first byte of a pair, where a piece would end",
                        cat({bytes(1010, 'x'), segment("big5-0", {0xA4, 0xA4, 0xA4}), segment("big5-0", {0xF9, 0xD6}),
                             t.first, t.first, t.first}),
                        "", false, true});
    }
    return rows;
}

// A long text through the reader: every character the locale has, in one
// call with ample room, in a count, and call after call in rooms of a few
// sizes; where libX11 alone reads it whole, or it holds no Chinese,
// libX11's result.
void expect_long_text(const reader_locale &l, path p, const long_row &r)
{
    if (r.as_libx11_or_better) {
        host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
        own_converter own(stock(l), "compoundText", type_of(p));
        const result libx11 = call(own.get(), p, r.ct, room(ample(r.ct)));
        const result m = call(mine.get(), p, r.ct, room(ample(r.ct)));
        if (libx11.value == 0) {
            EXPECT_EQ(m, libx11);
            return;
        }
        EXPECT_GE(m.value, 0);
        EXPECT_LE(m.value, libx11.value);
        const size_t unit = p == path::wc ? sizeof(wchar_t) : 1;
        size_t kept = 0;
        for (size_t k = 0; k + unit <= m.written.size() && kept < libx11.written.size(); k += unit)
            if (std::equal(m.written.begin() + static_cast<long>(k), m.written.begin() + static_cast<long>(k + unit),
                           libx11.written.begin() + static_cast<long>(kept)))
                kept += unit;
        EXPECT_EQ(kept, libx11.written.size()) << "a character of libX11's reading lost";
        return;
    }
    if (r.no_chinese || libx11_reads_whole(l, p, r.ct, r.text)) {
        expect_libx11s_result(l, p, r.ct, false);
        host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
        own_converter own(stock(l), "compoundText", type_of(p));
        for (int units : {64, 1000})
            EXPECT_EQ(continued(mine.get(), p, r.ct, units), continued(own.get(), p, r.ct, units)) << "room " << units;
        return;
    }
    const expected_text e = expected_in(l, p, r.text);
    host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
    own_converter own(stock(l), "compoundText", type_of(p));
    const result libx11 = call(own.get(), p, r.ct, room(ample(r.ct)));
    const result m = call(mine.get(), p, r.ct, room(ample(r.ct)));
    EXPECT_EQ(m.written, e.out);
    EXPECT_EQ(m.value > 0, e.lacking > 0) << m.value;
    EXPECT_LE(m.value, libx11.value);
    EXPECT_EQ(m.from_left, 0);
    call_options count = room(ample(r.ct));
    count.null_to = true;
    EXPECT_EQ(ample(r.ct) - call(mine.get(), p, r.ct, count).to_left, ample(r.ct) - m.to_left) << "a count";
    for (int units : {64, 1000, ample(r.ct) / 2})
        EXPECT_EQ(continued(mine.get(), p, r.ct, units), std::make_pair(e.out, true)) << "room " << units;
}

TEST(Readers, LongTextsPieceByPiece)
{
    for (const long_row &r : long_rows())
        for (const reader_locale &l : reader_locales)
            for (path p : paths) {
                SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + r.name);
                expect_long_text(l, p, r);
            }
}

// Where a piece libX11 loses characters in falls: the characters the UTF-8
// locales drop at every place from the middle of the first piece to past
// the second, by a step of stock's big5-0 segments.
TEST(Readers, ACharacterLibX11LosesAtEveryPlaceAroundTheCutsOfPieces)
{
    const std::string unit = "中文 ok ", before = "錯誤 ";
    for (size_t k = 0; k < 200; k += 3) {
        std::string s;
        while (s.size() < 200 + k * unit.size())
            s += unit;
        s += dropped_by_utf8_locales;
        while (s.size() < 2200 + k * unit.size())
            s += unit;
        const auto [ct, text] = stock_big5_text(before + s);
        for (const reader_locale &l : {reader_locales[0], reader_locales[1]})
            for (path p : paths) {
                SCOPED_TRACE(testing::Message() << l.name << " " << name_of(p) << ", " << k << " units in");
                own_converter own(stock(l), "compoundText", type_of(p));
                ASSERT_GT(call(own.get(), p, ct, room(ample(ct))).value, 0) << "libX11 reads it whole";
                host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
                const result m = call(mine.get(), p, ct, room(ample(ct)));
                EXPECT_EQ(m.written, expected_in(l, p, text).out);
                EXPECT_EQ(m.value, 0);
            }
    }
}

// ---------------------------------------------------------------------------
// What a client pays

TEST(Readers, TheModuleIsMappedOnlyWhenATextNeedsIt)
{
    ASSERT_FALSE(module_mapped());
    for (const reader_locale &l : reader_locales)
        for (path p : paths)
            for (const text_row &r : text_rows()) {
                if (!r.no_chinese && !libx11_reads_whole(l, p, r.ct, r.text))
                    continue;
                host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
                call(mine.get(), p, r.ct, room(ample(r.ct)));
            }
    EXPECT_FALSE(module_mapped()) << "texts that libX11 reads mapped the module";
    host_converter mine(with_registrar("en_US.UTF-8"), "compoundText", "utf8String");
    call(mine.get(), path::utf8, title_row().ct, room(256));
    EXPECT_TRUE(module_mapped());
}

// Without the module the readers give libX11's own result, quietly.
TEST(Readers, WithoutTheModuleLibX11sOwnResult)
{
    setenv("VOZID5_MODULE", "/nonexistent/vozid5.so.2", 1);
    map_registrar();
    const text_row title = title_row();
    for (const reader_locale &l : reader_locales)
        for (path p : paths) {
            host_converter mine(_XOpenLC(const_cast<char *>(l.name)), "compoundText", type_of(p));
            own_converter own(stock(l), "compoundText", type_of(p));
            testing::internal::CaptureStderr();
            const result r = call(mine.get(), p, title.ct, room(ample(title.ct)));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(r, call(own.get(), p, title.ct, room(ample(title.ct)))) << l.name << " " << name_of(p);
        }
}

// ---------------------------------------------------------------------------
// The C library's state that every thread shares

// libX11 makes the wide characters of zh_TW.eucTW (and of most locales but
// the UTF-8 ones) with the C library's mbtowc, whose hidden state every
// thread of the process shares.  The C library's functions that use such
// state are stood in for by this program: none may be called by the
// registrar or the module, and while a reader reads a text libX11 may make
// no more calls of them than its own converter makes for the same text.
struct shared_state_calls {
    std::atomic<long> all{0}, by_the_project{0};
};
shared_state_calls shared_state;

bool in_the_project(const void *caller)
{
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           (strstr(info.dli_fname, "vozid5-registrar") != nullptr || strstr(info.dli_fname, "vozid5.so") != nullptr);
}

void note_shared_state(const void *caller)
{
    shared_state.all++;
    if (in_the_project(caller))
        shared_state.by_the_project++;
}

template <class Procedure>
Procedure next_procedure(const char *name)
{
    return reinterpret_cast<Procedure>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace vozid5::test

extern "C" {
using vozid5::test::next_procedure;
using vozid5::test::note_shared_state;

int mbtowc(wchar_t *wc, const char *s, size_t n)
{
    static const auto next = next_procedure<int (*)(wchar_t *, const char *, size_t)>("mbtowc");
    note_shared_state(__builtin_return_address(0));
    return next(wc, s, n);
}

int mblen(const char *s, size_t n)
{
    static const auto next = next_procedure<int (*)(const char *, size_t)>("mblen");
    note_shared_state(__builtin_return_address(0));
    return next(s, n);
}

int wctomb(char *s, wchar_t wc)
{
    static const auto next = next_procedure<int (*)(char *, wchar_t)>("wctomb");
    note_shared_state(__builtin_return_address(0));
    return next(s, wc);
}

// The restartable ones keep a hidden state of their own where they are
// given none.
size_t mbrtowc(wchar_t *wc, const char *s, size_t n, mbstate_t *state)
{
    static const auto next = next_procedure<size_t (*)(wchar_t *, const char *, size_t, mbstate_t *)>("mbrtowc");
    if (state == nullptr)
        note_shared_state(__builtin_return_address(0));
    return next(wc, s, n, state);
}

size_t wcrtomb(char *s, wchar_t wc, mbstate_t *state)
{
    static const auto next = next_procedure<size_t (*)(char *, wchar_t, mbstate_t *)>("wcrtomb");
    if (state == nullptr)
        note_shared_state(__builtin_return_address(0));
    return next(s, wc, state);
}

// The process's locale, set (not asked).
char *setlocale(int category, const char *locale)
{
    static const auto next = next_procedure<char *(*)(int, const char *)>("setlocale");
    if (locale != nullptr)
        note_shared_state(__builtin_return_address(0));
    return next(category, locale);
}
}

namespace vozid5::test {
namespace {

// The calls of the C library's shared state that a reading makes.
template <class Reading>
long shared_state_calls_of(Reading reading)
{
    const long before = shared_state.all;
    reading();
    return shared_state.all - before;
}

TEST(Readers, TouchNoStateOfTheCLibraryThatThreadsShare)
{
    std::vector<text_row> rows = {title_row()};
    for (const text_row &r : text_rows())
        if (std::string(r.name).find("G0") != std::string::npos || std::string(r.name).find("segment") != std::string::npos)
            rows.push_back(r);
    for (const reader_locale &l : reader_locales)
        for (path p : paths)
            for (const text_row &r : rows) {
                SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + r.name);
                host_converter mine(with_registrar(l.name), "compoundText", type_of(p));
                own_converter own(stock(l), "compoundText", type_of(p));
                const long alone = shared_state_calls_of([&] { call(own.get(), p, r.ct, room(ample(r.ct))); });
                const long with_reader = shared_state_calls_of([&] { call(mine.get(), p, r.ct, room(ample(r.ct))); });
                EXPECT_EQ(with_reader, alone) << "libX11 made more calls of the shared state for the reader";
            }
    // The module's own conversions into and out of wide characters, in its
    // locale.
    XLCd big5 = with_registrar("zh_TW.BIG5");
    ASSERT_NE(big5, nullptr);
    ASSERT_NE(setlocale(LC_ALL, "zh_TW.BIG5"), nullptr);
    const bytes big5_text = in("BIG5", "中文 Big5 測試");
    host_converter to_wide(big5, "multiByte", "wideChar"), to_ct(big5, "wideChar", "compoundText"),
        ct_to_wide(big5, "compoundText", "wideChar");
    const auto wide = convert<unsigned char, wchar_t>(to_wide.get(), big5_text, room(64));
    EXPECT_EQ(wide.result, 0);
    const auto ct = convert<wchar_t, unsigned char>(to_ct.get(), wide.written, room(256));
    const auto back = convert<unsigned char, wchar_t>(ct_to_wide.get(), ct.written, room(64));
    EXPECT_EQ(back.written, wide.written);
    EXPECT_EQ(shared_state.by_the_project.load(), 0) << "the registrar or the module used the C library's shared state";
}

// ---------------------------------------------------------------------------
// Allocations that fail

// The registrar's allocations, failed one at a time: the Nth made from
// the registrar after arming fails (0: none does).  A sanitizer brings its
// own allocator; the failing one is for plain builds.
struct failing_allocations {
    std::atomic<int> armed{0};
    int made = 0, fail_at = 0;
    bool failed = false;
};
failing_allocations registrar_allocations;

[[maybe_unused]] bool fails_here(const void *caller)
{
    failing_allocations &f = registrar_allocations;
    if (f.armed.load(std::memory_order_relaxed) == 0 || !in_the_project(caller))
        return false;
    if (++f.made != f.fail_at)
        return false;
    f.failed = true;
    return true;
}

}  // namespace
}  // namespace vozid5::test

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);

void *malloc(size_t size) { return vozid5::test::fails_here(__builtin_return_address(0)) ? nullptr : __libc_malloc(size); }
void *calloc(size_t count, size_t size)
{
    return vozid5::test::fails_here(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}
void *realloc(void *p, size_t size)
{
    return vozid5::test::fails_here(__builtin_return_address(0)) ? nullptr : __libc_realloc(p, size);
}
}
constexpr bool allocations_can_fail = true;
#else
constexpr bool allocations_can_fail = false;
#endif

namespace vozid5::test {
namespace {

// Whichever of the registrar's allocations fails (the reader's own, the
// scratch of a reading run by run, the module's reading among them), the
// reader reads no less than libX11: every character of libX11's reading,
// in order, counting no more.  (Where the reader itself cannot be made,
// libX11's converter is handed out, which takes no request to count.)
TEST(Readers, AnAllocationThatFailsReadsNoLessThanLibX11)
{
    if (!allocations_can_fail)
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    const auto [long_ct, long_text] = stock_big5_text(std::string(200, 'x') + dropped_by_utf8_locales + "\n" +
                                                      std::string(1200, 'y') + dropped_by_utf8_locales);
    const std::vector<std::pair<std::string, bytes>> texts = {{"the module's title", title_row().ct},
                                                              {"a long stock text read in pieces", long_ct}};
    for (const reader_locale &l : reader_locales)
        for (path p : paths)
            for (const auto &[name, ct] : texts) {
                SCOPED_TRACE(std::string(l.name) + " " + name_of(p) + ": " + name);
                own_converter own(stock(l), "compoundText", type_of(p));
                const result libx11 = call(own.get(), p, ct, room(ample(ct)));
                XLCd lcd = with_registrar(l.name);
                int checked = 0;
                for (int n = 1;; n++) {
                    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
                    failing_allocations &f = registrar_allocations;
                    f.made = 0, f.fail_at = n, f.failed = false;
                    f.armed = 1;
                    result m{};
                    {
                        host_converter mine(lcd, "compoundText", type_of(p));
                        m = call(mine.get(), p, ct, room(ample(ct)));
                    }
                    f.armed = 0;
                    if (!f.failed)
                        break;
                    checked++;
                    ASSERT_GE(m.value, 0) << m;
                    EXPECT_LE(m.value, libx11.value);
                    EXPECT_EQ(m.from_left, 0);
                    EXPECT_TRUE(keeps_all_of(characters_read(l, p, libx11.written), characters_read(l, p, m.written)))
                        << "libX11 read [" << hex(libx11.written) << "], the reader [" << hex(m.written) << "]";
                }
                EXPECT_GT(checked, 1) << "the reading made fewer allocations than it shows";
            }
}

// ---------------------------------------------------------------------------

TEST(Threads, ReadersOfEveryLocaleAtOnce)
{
    const text_row title = title_row();
    std::vector<bytes> expected[3];
    for (int i = 0; i < 3; i++)
        for (path p : paths)
            expected[i].push_back(expected_in(reader_locales[i], p, title.text).out);
    stock(reader_locales[2]);  // the process in zh_TW.EUC-TW, whose wide characters are the C library's
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 50; k++) {
                const int i = (t + k) % 3;
                const path p = paths[(t + k / 3) % 3];
                host_converter mine(with_registrar(reader_locales[i].name), "compoundText", type_of(p));
                if (call(mine.get(), p, title.ct, room(ample(title.ct))).written != expected[i][static_cast<int>(p)])
                    wrong++;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vozid5::test
