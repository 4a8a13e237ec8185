// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module as users meet it: libX11's public calls on a real X server.
// Window titles and text lists in every style, mb and wc, read back with
// libX11's property readers; font-set escapement and drawing of a long
// line; XwcLookupString through libX11's own input method; libX11's commit
// loop over _XlcConvert; controls and a cut-off segment in a property.
//
// Where stock libX11 is right, it is the reference: the same calls in the
// same process, in the glibc Big5 locale under its second name zh_TW.Big5,
// for which libX11's own loader opens the locale data.  Run by
// xserver/with_xvfb.sh, which starts the X server, serves the Chinese font
// under BIG5-0 and gives the glibc locale that second name.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/characters.h"
#include "support/rows.h"

// After the host declarations, which define Bool as libX11 does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" XLCd _XlcCurrentLC(void);

namespace vozid5::test {
namespace {

using wide = std::vector<wchar_t>;

// ---------------------------------------------------------------------------
// The two hosts: the module, and libX11's own loader for the same locale

enum class host { module, stock };

const char *locale_of(host h) { return h == host::module ? "zh_TW.BIG5" : "zh_TW.Big5"; }
const char *name_of(host h) { return h == host::module ? "the module" : "stock libX11"; }

// Put ahead of the module in the loader list: libX11's own loader for the
// locale's second name, nothing for any other.
XLCd stock_loader(const char *name)
{
    return strcmp(name, locale_of(host::stock)) == 0 ? _XlcGenericLoader(name) : nullptr;
}

struct x_session {
    Display *display;
    Window window;
    Atom compound_text, crafted;
};

const x_session &x()
{
    static const x_session s = [] {
        big5_lcd();  // the module at the head of the loader list
        _XlcAddLoader(stock_loader, 0);
        Display *d = XOpenDisplay(nullptr);
        if (d == nullptr) {
            fprintf(stderr, "cannot open the X display: run this program through tests/xserver/with_xvfb.sh\n");
            abort();
        }
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 40, 0, 0, 0);
        return x_session{d, w, XInternAtom(d, "COMPOUND_TEXT", False), XInternAtom(d, "VOZID5_CRAFTED", False)};
    }();
    return s;
}

// The process in a host's locale for as long as it lives, then back in the
// module's.  libX11 takes its locale data from the current locale's name.
class in_host {
public:
    explicit in_host(host h)
    {
        x();
        if (setlocale(LC_ALL, locale_of(h)) == nullptr)
            ADD_FAILURE() << "no glibc locale " << locale_of(h) << ": run through tests/xserver/with_xvfb.sh";
    }
    in_host(const in_host &) = delete;
    in_host &operator=(const in_host &) = delete;
    ~in_host() { setlocale(LC_ALL, locale_of(host::module)); }
};

std::string atom_name(Atom a)
{
    if (a == None)
        return "None";
    char *n = XGetAtomName(x().display, a);
    std::string s = n != nullptr ? n : "?";
    XFree(n);
    return s;
}

// Each locale name is served as intended: the Big5 locale's by the module,
// its second name by libX11's own loader, with the same glibc locale.
TEST(Hosts, EachLocaleNameIsServedByItsHost)
{
    for (host h : {host::module, host::stock}) {
        SCOPED_TRACE(name_of(h));
        in_host in(h);
        XLCd lcd = _XlcCurrentLC();
        ASSERT_NE(lcd, nullptr);
        EXPECT_STREQ(lcd->core->pub.codeset, "big5");
        EXPECT_EQ(lcd == big5_lcd(), h == host::module);
        for (const char *to : {"charSet", "compoundText"}) {
            host_converter conv(lcd, "multiByte", to);
            ASSERT_NE(conv.get(), nullptr) << to;
            EXPECT_EQ(in_module(reinterpret_cast<const void *>(conv.get()->methods->convert)), h == host::module) << to;
        }
    }
}

// ---------------------------------------------------------------------------
// Texts

// Chinese characters for the long texts: the hanzi of both Big5 levels
// that come back unchanged through CNS 11643 (by iconv) and through the C
// library's wide characters.  Level 1 is CNS 11643 plane 1, level 2 plane 2.
struct hanzi_levels {
    std::vector<bytes> level1, level2;
};

const hanzi_levels &hanzi()
{
    static const hanzi_levels h = [] {
        big5_lcd();
        hanzi_levels kept;
        for (const bytes &p : all_big5_pairs()) {
            const bool level1 = p >= bytes{0xA4, 0x40} && p <= bytes{0xC6, 0x7E};
            const bool level2 = p >= bytes{0xC9, 0x40} && p <= bytes{0xF9, 0xD5};
            if (!level1 && !level2)
                continue;
            const auto euc = euc_of(p);
            if (!euc || euc->size() != (level1 ? 2u : 4u) || iconv_bytes("BIG5", "EUC-TW", *euc) != p)
                continue;
            const auto wc = wide_of(p);
            char back[MB_LEN_MAX];
            mbstate_t state{};
            if (!wc || wcrtomb(back, *wc, &state) != 2 || bytes(back, back + 2) != p)
                continue;
            (level1 ? kept.level1 : kept.level2).push_back(p);
        }
        if (kept.level1.size() < 5000 || kept.level2.size() < 7000)
            abort();
        return kept;
    }();
    return h;
}

// The i-th Chinese character of the long texts: mostly the common
// characters of level 1, every eighth one of level 2, as in running text
// with more than its share of rare characters.  The Compound Text of such
// text changes plane about every fourth character.
const bytes &chinese_character(size_t i)
{
    const hanzi_levels &h = hanzi();
    return i % 8 == 7 ? h.level2[i / 8 % h.level2.size()] : h.level1[(i - i / 8) % h.level1.size()];
}

struct text {
    bytes big5;
    wide wc;
    bytes ascii;  // its ASCII bytes alone, in order
    int chinese = 0;
    int longest_run = 0;  // of Chinese characters without ASCII between them
};

struct text_row {
    const char *name;
    int chinese;
    int word_every;  // an ASCII word after every so many Chinese characters; 0: none
    const char *before = "";
    const char *after = "";
};

text make_text(const text_row &r)
{
    text t;
    auto ascii = [&t](const char *s) {
        t.big5.insert(t.big5.end(), s, s + strlen(s));
        t.ascii.insert(t.ascii.end(), s, s + strlen(s));
    };
    ascii(r.before);
    int run = 0;
    for (int i = 0; i < r.chinese; i++) {
        const bytes &c = chinese_character(static_cast<size_t>(i));
        t.big5.insert(t.big5.end(), c.begin(), c.end());
        run++;
        t.longest_run = std::max(t.longest_run, run);
        if (r.word_every > 0 && (i + 1) % r.word_every == 0 && i + 1 < r.chinese) {
            ascii(" X11 ");
            run = 0;
        }
    }
    ascii(r.after);
    t.chinese = r.chinese;
    t.wc = wide_text_of(t.big5);
    return t;
}

const text_row text_rows[] = {
    {"1 Chinese character", 1, 0},
    {"4,096 Chinese characters", 4096, 0},
    {"4,097 Chinese characters", 4097, 0},
    {"5,000 Chinese characters", 5000, 0},
    {"100,000 Chinese characters", 100000, 0},
    {"4,097 Chinese characters between ASCII words", 4097, 0, "Title: ", " (Big5)"},
    {"5,000 Chinese characters, an ASCII word after every 64", 5000, 64},
    {"100,000 Chinese characters, an ASCII word after every 4,500", 100000, 4500, "[", "]"},
};

// Equality of long texts, with a short account of the first difference.
template <class Unit>
testing::AssertionResult same_text(const std::vector<Unit> &got, const std::vector<Unit> &want)
{
    if (got == want)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    auto around = [at](const std::vector<Unit> &v) {
        std::string s;
        char part[16];
        for (size_t i = at; i < v.size() && i < at + 6; i++) {
            snprintf(part, sizeof part, "%X ", static_cast<unsigned>(v[i]));
            s += part;
        }
        return s.empty() ? std::string("(end)") : s;
    };
    return testing::AssertionFailure() << "got " << got.size() << " units, expected " << want.size()
                                       << "; first difference at unit " << at << ": got " << around(got)
                                       << "expected " << around(want);
}

// ---------------------------------------------------------------------------
// Properties, written and read back through libX11's calls

struct property {
    int status = 0;
    Atom encoding = None;
    int format = 0;
    bytes value;
};

XTextProperty text_property(const property &p)
{
    XTextProperty t{};
    t.value = const_cast<unsigned char *>(p.value.data());
    t.encoding = p.encoding;
    t.format = p.format;
    t.nitems = p.value.size();
    return t;
}

property taken(int status, XTextProperty &t)
{
    property p;
    p.status = status;
    p.encoding = t.encoding;
    p.format = t.format;
    if (t.value != nullptr) {
        p.value.assign(t.value, t.value + t.nitems);
        XFree(t.value);
    }
    return p;
}

property mb_list(const bytes &text, XICCEncodingStyle style)
{
    std::string s(text.begin(), text.end());
    char *list[1] = {s.data()};
    XTextProperty t{};
    const int status = XmbTextListToTextProperty(x().display, list, 1, style, &t);
    return taken(status, t);
}

property wc_list(const wide &text, XICCEncodingStyle style)
{
    wide s = text;
    s.push_back(L'\0');
    wchar_t *list[1] = {s.data()};
    XTextProperty t{};
    const int status = XwcTextListToTextProperty(x().display, list, 1, style, &t);
    return taken(status, t);
}

template <class Unit>
struct reading {
    int status = 0;
    int count = 0;
    std::vector<Unit> first;  // the first text of the list
};

reading<unsigned char> mb_read(const property &p)
{
    XTextProperty t = text_property(p);
    char **list = nullptr;
    reading<unsigned char> r;
    r.status = XmbTextPropertyToTextList(x().display, &t, &list, &r.count);
    if (r.status >= 0 && list != nullptr) {
        if (r.count > 0)
            r.first.assign(list[0], list[0] + strlen(list[0]));
        XFreeStringList(list);
    }
    return r;
}

reading<wchar_t> wc_read(const property &p)
{
    XTextProperty t = text_property(p);
    wchar_t **list = nullptr;
    reading<wchar_t> r;
    r.status = XwcTextPropertyToTextList(x().display, &t, &list, &r.count);
    if (r.status >= 0 && list != nullptr) {
        if (r.count > 0)
            r.first.assign(list[0], list[0] + wcslen(list[0]));
        XwcFreeStringList(list);
    }
    return r;
}

// A property as a client stored it on the window, and as libX11 reads it
// back from the server.
property through_server(const property &p)
{
    const x_session &s = x();
    XChangeProperty(s.display, s.window, s.crafted, p.encoding, p.format, PropModeReplace, p.value.data(),
                    static_cast<int>(p.value.size()));
    XTextProperty t{};
    const Status got = XGetTextProperty(s.display, s.window, &t, s.crafted);
    EXPECT_NE(got, 0) << "XGetTextProperty";
    return taken(Success, t);
}

property compound_text(const bytes &ct) { return property{Success, x().compound_text, 8, ct}; }

// ---------------------------------------------------------------------------
// Text lists in every style

// What each style is to give for text with Chinese in it.  XStringStyle
// (STRING) cannot carry Chinese: there the call reports each Chinese
// character as unconvertible and keeps the rest, as stock does.  The other
// styles carry the whole text, which reads back unchanged.  XTextStyle and
// XUTF8StringStyle write what stock writes, byte for byte.  The Compound
// Text styles write CNS 11643 where stock writes big5-0 extended segments:
// there the module reads stock's value whole, wherever stock's value is
// sound.  Stock writes each run of Chinese as one segment, whose length
// cannot count past 16,383 bytes: a run of more than 8,188 characters
// (16,376 bytes and the 7 of "big5-0" and STX) overflows it.
constexpr int longest_stock_segment = 8188;

struct style_row {
    const char *name;
    XICCEncodingStyle style;
    const char *encoding;  // null: the locale's own, as stock names it
    bool carries_chinese;
    bool written_as_stock;
};

const style_row style_rows[] = {
    {"XStringStyle", XStringStyle, "STRING", false, true},
    {"XCompoundTextStyle", XCompoundTextStyle, "COMPOUND_TEXT", true, false},
    {"XTextStyle", XTextStyle, nullptr, true, true},
    {"XStdICCTextStyle", XStdICCTextStyle, "COMPOUND_TEXT", true, false},
    {"XUTF8StringStyle", XUTF8StringStyle, "UTF8_STRING", true, true},
};

template <class Unit>
const std::vector<Unit> &whole_of(const text &t)
{
    if constexpr (std::is_same_v<Unit, wchar_t>)
        return t.wc;
    else
        return t.big5;
}

// One text in one style, written by both hosts and read back.
template <class Unit>
void check_list(const text &t, const style_row &s)
{
    const bool wc = std::is_same_v<Unit, wchar_t>;
    auto write = [&](host h) {
        in_host in(h);
        return wc ? wc_list(t.wc, s.style) : mb_list(t.big5, s.style);
    };
    auto read = [&](host h, const property &p) {
        in_host in(h);
        if constexpr (std::is_same_v<Unit, wchar_t>)
            return wc_read(p);
        else
            return mb_read(p);
    };
    const property mine = write(host::module), stock = write(host::stock);
    const std::vector<Unit> &whole = whole_of<Unit>(t);

    if (s.encoding != nullptr) {
        EXPECT_EQ(atom_name(mine.encoding), s.encoding);
    }
    EXPECT_EQ(atom_name(mine.encoding), atom_name(stock.encoding));
    EXPECT_EQ(mine.format, 8);
    const reading<Unit> back = read(host::module, through_server(mine));

    if (s.carries_chinese) {
        EXPECT_EQ(mine.status, Success);
        EXPECT_GT(mine.value.size(), 0u) << "an empty value";
        EXPECT_EQ(back.status, Success);
        EXPECT_EQ(back.count, 1);
        EXPECT_TRUE(same_text(back.first, whole)) << "read back";
    } else {
        // STRING: every Chinese character counted, the ASCII kept, and
        // read back as stock reads its own.
        EXPECT_EQ(mine.status, t.chinese);
        EXPECT_TRUE(same_text(mine.value, t.ascii)) << "the STRING value";
        const reading<Unit> stock_back = read(host::stock, through_server(stock));
        EXPECT_EQ(back.status, stock_back.status);
        EXPECT_EQ(back.count, stock_back.count);
        EXPECT_TRUE(same_text(back.first, stock_back.first)) << "read back";
    }
    if (s.style == XUTF8StringStyle) {
        EXPECT_TRUE(same_text(mine.value, iconv_bytes("UTF-8", "BIG5", t.big5).value())) << "iconv's UTF-8";
    }
    if (s.written_as_stock) {
        EXPECT_EQ(mine.status, stock.status);
        EXPECT_TRUE(same_text(mine.value, stock.value)) << "the value stock writes";
    } else if (t.longest_run <= longest_stock_segment) {
        const reading<Unit> of_stock = read(host::module, through_server(stock));
        EXPECT_EQ(of_stock.status, Success);
        EXPECT_TRUE(same_text(of_stock.first, whole)) << "stock's value read by the module";
    }
}

TEST(TextLists, MultibyteTextInEveryStyleIsKeptWhole)
{
    for (const text_row &r : text_rows) {
        const text t = make_text(r);
        for (const style_row &s : style_rows) {
            SCOPED_TRACE(std::string(r.name) + ", " + s.name);
            check_list<unsigned char>(t, s);
        }
    }
}

TEST(TextLists, WideTextInEveryStyleIsKeptWhole)
{
    for (const text_row &r : text_rows) {
        const text t = make_text(r);
        for (const style_row &s : style_rows) {
            SCOPED_TRACE(std::string(r.name) + ", " + s.name);
            check_list<wchar_t>(t, s);
        }
    }
}

// ---------------------------------------------------------------------------
// Window titles

// A title set by either host, on a window of its own, as the module reads
// it back: whole, WM_NAME and WM_ICON_NAME alike, wherever stock's value is
// sound.
template <class Unit>
void check_title(const text &t)
{
    const x_session &s = x();
    for (host writer : {host::module, host::stock}) {
        SCOPED_TRACE(std::string("set by ") + name_of(writer));
        if (writer == host::stock && t.longest_run > longest_stock_segment)
            continue;
        const Window w = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 100, 20, 0, 0, 0);
        {
            in_host in(writer);
            if constexpr (std::is_same_v<Unit, wchar_t>) {
                // libX11 has no wide form of XmbSetWMProperties: a wide
                // client makes the property with the call that
                // XmbSetWMProperties makes it with, and sets it.
                const property title = wc_list(t.wc, XStdICCTextStyle);
                EXPECT_EQ(title.status, Success);
                XTextProperty p = text_property(title);
                XSetWMName(s.display, w, &p);
                XSetWMIconName(s.display, w, &p);
            } else {
                const std::string title(t.big5.begin(), t.big5.end());
                XmbSetWMProperties(s.display, w, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
            }
        }
        for (auto get : {XGetWMName, XGetWMIconName}) {
            SCOPED_TRACE(get == XGetWMName ? "WM_NAME" : "WM_ICON_NAME");
            XTextProperty p{};
            ASSERT_NE(get(s.display, w, &p), 0);
            const property title = taken(Success, p);
            EXPECT_EQ(atom_name(title.encoding), "COMPOUND_TEXT");
            EXPECT_GT(title.value.size(), 0u) << "an empty title";
            in_host in(host::module);
            if constexpr (std::is_same_v<Unit, wchar_t>) {
                const reading<wchar_t> back = wc_read(title);
                EXPECT_EQ(back.status, Success);
                EXPECT_TRUE(same_text(back.first, t.wc));
            } else {
                const reading<unsigned char> back = mb_read(title);
                EXPECT_EQ(back.status, Success);
                EXPECT_TRUE(same_text(back.first, t.big5));
            }
        }
        XDestroyWindow(s.display, w);
    }
}

TEST(WindowTitles, XmbSetWMPropertiesKeepsTheWholeTitle)
{
    for (const text_row &r : text_rows) {
        SCOPED_TRACE(r.name);
        check_title<unsigned char>(make_text(r));
    }
}

TEST(WindowTitles, WideTitlesSetWithXSetWMNameKeepTheWholeTitle)
{
    for (const text_row &r : text_rows) {
        SCOPED_TRACE(r.name);
        check_title<wchar_t>(make_text(r));
    }
}

// ---------------------------------------------------------------------------
// Compound Text made for the tests from iconv's answers, as other clients
// write it

constexpr unsigned char esc = 0x1B;

bytes ascii_bytes(const char *s) { return bytes(s, s + strlen(s)); }

// CNS 11643 planes 1 and 2 designated into G1 (GR bytes) or G0 (GL bytes),
// designated again at each change of plane; ASCII in G0 or, while G0
// holds CNS 11643, after designating ASCII again.
enum class graphic_set { g0, g1 };
bytes cns_compound_text(const bytes &big5, graphic_set into)
{
    bytes ct;
    int plane = 0;  // of the last designation; 0: G0 holds ASCII, G1 nothing read
    for (size_t i = 0; i < big5.size();) {
        if (big5[i] < 0x80) {
            if (into == graphic_set::g0 && plane != 0) {
                ct.insert(ct.end(), {esc, '(', 'B'});
                plane = 0;
            }
            ct.push_back(big5[i++]);
            continue;
        }
        const bytes euc = euc_of(bytes(big5.begin() + static_cast<long>(i), big5.begin() + static_cast<long>(i + 2))).value();
        const int p = euc.size() == 2 ? 1 : 2;
        if (p != plane)
            ct.insert(ct.end(), {esc, '$', static_cast<unsigned char>(into == graphic_set::g0 ? '(' : ')'),
                                  static_cast<unsigned char>('F' + p)});
        plane = p;
        const unsigned char mask = into == graphic_set::g0 ? 0x7F : 0xFF;
        ct.push_back(euc[euc.size() - 2] & mask);
        ct.push_back(euc[euc.size() - 1] & mask);
        i += 2;
    }
    return ct;
}

// Big5 text with its runs of Chinese in big5-0 segments of at most
// `per_segment` characters, as stock writes them.
bytes big5_segments(const bytes &big5, size_t per_segment)
{
    bytes ct, run;
    auto flush = [&] {
        if (!run.empty())
            ct = cat({ct, segment("big5-0", run)});
        run.clear();
    };
    for (size_t i = 0; i < big5.size();) {
        if (big5[i] < 0x80) {
            flush();
            ct.push_back(big5[i++]);
            continue;
        }
        run.insert(run.end(), big5.begin() + static_cast<long>(i), big5.begin() + static_cast<long>(i + 2));
        if (run.size() == 2 * per_segment)
            flush();
        i += 2;
    }
    flush();
    return ct;
}

// The whole text in one UTF-8 segment.
bytes utf8_segment(const bytes &big5)
{
    return cat({{esc, '%', 'G'}, iconv_bytes("UTF-8", "BIG5", big5).value(), {esc, '%', '@'}});
}

// ---------------------------------------------------------------------------
// Font sets

constexpr char font_set_names[] = "-wenquanyi-*-medium-r-normal--16-*-*-*-*-*-*-*,fixed";

int x_errors = 0;
int count_x_error(Display *, XErrorEvent *)
{
    x_errors++;
    return 0;
}

// libX11 cuts the text of a font set into runs of each charset through
// the locale's conversion to charsets, into an area of its own.  A line of
// 5,000 characters is as wide as its characters one by one, mb and wc,
// and draws without an error; stock measures the same.
TEST(FontSets, AFiveThousandCharacterLineIsAsWideAsItsCharacters)
{
    const x_session &s = x();
    const text line = make_text({"5,000 characters", 5000, 0});
    const bytes &one = chinese_character(0);
    int widths[2] = {0, 0};
    for (host h : {host::module, host::stock}) {
        SCOPED_TRACE(name_of(h));
        in_host in(h);
        char **missing = nullptr, *default_string = nullptr;
        int missing_count = 0;
        XFontSet fs = XCreateFontSet(s.display, font_set_names, &missing, &missing_count, &default_string);
        ASSERT_NE(fs, nullptr) << "no font set for " << font_set_names;
        EXPECT_EQ(missing_count, 0) << "no font for the charset " << (missing_count > 0 ? missing[0] : "");
        XFreeStringList(missing);

        const int width = XmbTextEscapement(fs, reinterpret_cast<const char *>(one.data()), 2);
        ASSERT_GT(width, 0);
        bytes same;
        for (int i = 0; i < 5000; i++)
            same.insert(same.end(), one.begin(), one.end());
        int sum = 0;
        for (int i = 0; i < 5000; i++)
            sum += XmbTextEscapement(fs, reinterpret_cast<const char *>(chinese_character(static_cast<size_t>(i)).data()), 2);
        const char *same_mb = reinterpret_cast<const char *>(same.data());
        const char *line_mb = reinterpret_cast<const char *>(line.big5.data());
        EXPECT_EQ(XmbTextEscapement(fs, same_mb, static_cast<int>(same.size())), 5000 * width);
        EXPECT_EQ(XmbTextEscapement(fs, line_mb, static_cast<int>(line.big5.size())), sum);
        const wide same_wc(5000, wide_of(one).value());
        EXPECT_EQ(XwcTextEscapement(fs, same_wc.data(), 5000), 5000 * width);
        EXPECT_EQ(XwcTextEscapement(fs, line.wc.data(), static_cast<int>(line.wc.size())), sum);
        widths[h == host::module ? 0 : 1] = XmbTextEscapement(fs, line_mb, static_cast<int>(line.big5.size()));

        const Pixmap pixmap = XCreatePixmap(s.display, s.window, 64, 32, DefaultDepth(s.display, DefaultScreen(s.display)));
        GC gc = XCreateGC(s.display, pixmap, 0, nullptr);
        x_errors = 0;
        XErrorHandler before = XSetErrorHandler(count_x_error);
        XmbDrawString(s.display, pixmap, fs, gc, 0, 20, same_mb, static_cast<int>(same.size()));
        XmbDrawString(s.display, pixmap, fs, gc, 0, 20, line_mb, static_cast<int>(line.big5.size()));
        XwcDrawString(s.display, pixmap, fs, gc, 0, 20, line.wc.data(), static_cast<int>(line.wc.size()));
        XSync(s.display, False);
        XSetErrorHandler(before);
        EXPECT_EQ(x_errors, 0);
        XFreeGC(s.display, gc);
        XFreePixmap(s.display, pixmap);
        XFreeFontSet(s.display, fs);
    }
    EXPECT_EQ(widths[0], widths[1]) << "the module and stock measure the line differently";
}

// ---------------------------------------------------------------------------
// libX11's commit loop

// libX11 converts an input method's committed Compound Text by resetting
// the converter and calling it until the input is used up, into a scratch
// area of BUFSIZ units: 8,192 bytes for multibyte text, 8,192 wchar_t for
// wide.  Here each call gets a fresh area of that size, so that a text of
// any length can come out: each call must consume input, and the calls
// together give the whole text.
constexpr int commit_area = 8192;

template <class Out>
struct committed {
    std::vector<Out> text;
    int calls = 0;
    bool refused = false;  // a call returned -1
    bool stalled = false;  // a call consumed nothing
    int last_result = 0;
};

template <class Out>
committed<Out> commit_loop(XlcConv conv, const bytes &ct)
{
    committed<Out> c;
    guarded<unsigned char> in(ct);
    XPointer from = reinterpret_cast<XPointer>(in.data());
    int from_left = static_cast<int>(ct.size());
    _XlcResetConverter(conv);
    while (from_left > 0) {
        guarded<Out> area(commit_area);
        XPointer to = reinterpret_cast<XPointer>(area.data());
        int to_left = commit_area;
        const int before = from_left;
        c.calls++;
        c.last_result = _XlcConvert(conv, &from, &from_left, &to, &to_left, nullptr, 0);
        if (c.last_result < 0) {
            c.refused = true;
            break;
        }
        c.text.insert(c.text.end(), area.data(), area.data() + (commit_area - to_left));
        if (from_left >= before) {
            c.stalled = true;
            break;
        }
    }
    return c;
}

struct commit_row {
    const char *name;
    bytes ct;
};

// 12,000 Chinese characters in two runs of 6,000 (12,000 bytes each, more
// than one area) with ASCII before, between and after them.
const text &commit_text()
{
    static const text t = make_text({"commit", 12000, 6000, "commit: ", " end"});
    return t;
}

std::vector<commit_row> commit_rows()
{
    const bytes &big5 = commit_text().big5;
    return {
        {"CNS 11643 planes 1 and 2 in G1", cns_compound_text(big5, graphic_set::g1)},
        {"CNS 11643 planes 1 and 2 in G0", cns_compound_text(big5, graphic_set::g0)},
        {"a big5-0 segment of 12,007 bytes for each run", big5_segments(big5, 8188)},
        {"big5-0 segments of 1,000 characters, back to back", big5_segments(big5, 1000)},
        {"one UTF-8 segment of the whole text", utf8_segment(big5)},
    };
}

template <class Out>
void check_commits(const char *to_type, const std::vector<Out> &whole)
{
    host_converter conv(big5_lcd(), "compoundText", to_type);
    ASSERT_NE(conv.get(), nullptr);
    for (const commit_row &r : commit_rows()) {
        SCOPED_TRACE(r.name);
        const committed<Out> c = commit_loop<Out>(conv.get(), r.ct);
        EXPECT_FALSE(c.refused) << "call " << c.calls << " returned -1";
        EXPECT_FALSE(c.stalled) << "call " << c.calls << " consumed nothing";
        EXPECT_EQ(c.last_result, 0);
        EXPECT_GT(c.calls, 1) << "the text fits one area: the row shows nothing";
        EXPECT_TRUE(same_text(c.text, whole));
    }
}

TEST(CommitLoop, MultibyteTextOfMoreThanOneAreaComesOutWhole)
{
    check_commits<unsigned char>("multiByte", commit_text().big5);
}

TEST(CommitLoop, WideTextOfMoreThanOneAreaComesOutWhole)
{
    check_commits<wchar_t>("wideChar", commit_text().wc);
}

// libX11's own loop, as it is: one area of BUFSIZ units for the whole
// text, the converter called again while input is left, the area never
// emptied and never given more room.  A call that consumes nothing while
// input is left makes libX11 spin for ever; here the calls stop at a cap
// and the loop says it stalled.  Stock's decoders drop what does not fit:
// a client gets the first 8 KiB.
constexpr int round_cap = 1000;

template <class Out>
committed<Out> libx11_commit_loop(XlcConv conv, const bytes &ct)
{
    committed<Out> c;
    guarded<unsigned char> in(ct);
    guarded<Out> area(commit_area);
    XPointer from = reinterpret_cast<XPointer>(in.data());
    XPointer to = reinterpret_cast<XPointer>(area.data());
    int from_left = static_cast<int>(ct.size()), to_left = commit_area;
    _XlcResetConverter(conv);
    while (from_left > 0) {
        if (c.calls == round_cap) {
            c.stalled = true;
            break;
        }
        c.calls++;
        c.last_result = _XlcConvert(conv, &from, &from_left, &to, &to_left, nullptr, 0);
        if (c.last_result < 0) {
            c.refused = true;
            break;
        }
    }
    c.text.assign(area.data(), area.data() + (commit_area - to_left));
    return c;
}

// How far GOT agrees with WANT from the start.
template <class Unit>
size_t agreeing_prefix(const std::vector<Unit> &got, const std::vector<Unit> &want)
{
    return static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
}

// Commits of 8 KiB to 1 MiB of Big5 text.  An ASCII word before the
// Chinese moves where the area's end falls: between two characters or
// inside one.
const std::vector<text> &long_commits()
{
    static const std::vector<text> texts = {
        make_text({"8 KiB of Big5", 4096, 0}),
        make_text({"8 KiB and a character, after an odd word", 4097, 0, "commit:"}),
        make_text({"8 KiB, after a word of two letters", 4096, 0, "ab"}),
        make_text({"128 KiB, an ASCII word after every 100 characters", 65536, 100, "(", ")"}),
        make_text({"1 MiB, an ASCII word after every 4,500 characters", 524288, 4500, "[", "]"}),
    };
    return texts;
}

// The forms the decoders read, each as its writer writes it.
std::vector<commit_row> forms_of(const bytes &big5)
{
    return {
        {"CNS 11643 in G1", cns_compound_text(big5, graphic_set::g1)},
        {"CNS 11643 in G0", cns_compound_text(big5, graphic_set::g0)},
        {"big5-0 segments as long as stock writes them", big5_segments(big5, 8188)},
        {"one UTF-8 segment", utf8_segment(big5)},
    };
}

// One output of the commit: libX11's type, the text whole in it, and the
// units of the character that begins at a place in that text.
template <class Out>
struct commit_output {
    const char *to_type;
    std::vector<Out> (*whole_of)(const text &);
    size_t (*character_at)(const std::vector<Out> &, size_t);
};

std::vector<unsigned char> big5_of(const text &t) { return t.big5; }
wide wide_of_text(const text &t) { return t.wc; }
std::vector<unsigned char> utf8_of(const text &t) { return iconv_bytes("UTF-8", "BIG5", t.big5).value(); }
size_t big5_character_at(const bytes &b, size_t i) { return b[i] < 0x80 ? 1 : 2; }
size_t wide_character_at(const wide &, size_t) { return 1; }
size_t utf8_character_at(const bytes &b, size_t i) { return b[i] < 0x80 ? 1 : b[i] < 0xE0 ? 2 : b[i] < 0xF0 ? 3 : 4; }

const commit_output<unsigned char> multibyte_commit = {"multiByte", big5_of, big5_character_at};
const commit_output<wchar_t> wide_commit = {"wideChar", wide_of_text, wide_character_at};
const commit_output<unsigned char> utf8_commit = {"utf8String", utf8_of, utf8_character_at};

// Where the area's end falls in WHOLE: after the text, between two
// characters, or inside a character, whose first units the area could
// take but not its last.
enum class area_end { after_the_text, between_characters, inside_a_character };

template <class Out>
area_end where_the_area_ends(const commit_output<Out> &o, const std::vector<Out> &whole)
{
    if (whole.size() <= commit_area)
        return area_end::after_the_text;
    size_t i = 0;
    while (i < commit_area)
        i += o.character_at(whole, i);
    return i == commit_area ? area_end::between_characters : area_end::inside_a_character;
}

// Every commit whose area ends as one of ENDS, in every form: libX11's
// loop ends, with the start of the text, as long as stock's or longer, and
// as much of it as the area takes in whole characters.  Returns how many
// commits were checked.
template <class Out>
int check_libx11_loop(const commit_output<Out> &o, std::initializer_list<area_end> ends)
{
    host_converter mine(big5_lcd(), "compoundText", o.to_type);
    EXPECT_NE(mine.get(), nullptr);
    if (mine.get() == nullptr)
        return 0;
    int checked = 0;
    for (const text &t : long_commits()) {
        const std::vector<Out> whole = o.whole_of(t);
        if (std::find(ends.begin(), ends.end(), where_the_area_ends(o, whole)) == ends.end())
            continue;
        size_t fits = 0;
        while (fits < whole.size() && fits + o.character_at(whole, fits) <= commit_area)
            fits += o.character_at(whole, fits);
        for (const commit_row &r : forms_of(t.big5)) {
            SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(t.big5.size()) + " bytes of Big5, " + o.to_type);
            checked++;
            const committed<Out> c = libx11_commit_loop<Out>(mine.get(), r.ct);
            size_t stock_kept = 0;
            {
                in_host in(host::stock);
                host_converter stock(_XlcCurrentLC(), "compoundText", o.to_type);
                EXPECT_NE(stock.get(), nullptr);
                if (stock.get() != nullptr)
                    stock_kept = agreeing_prefix(libx11_commit_loop<Out>(stock.get(), r.ct).text, whole);
            }
            EXPECT_FALSE(c.stalled) << "libX11 would spin for ever: " << c.calls << " calls, " << c.text.size()
                                    << " units written";
            EXPECT_FALSE(c.refused) << "call " << c.calls << " returned -1";
            EXPECT_EQ(agreeing_prefix(c.text, whole), c.text.size()) << "not the start of the text";
            EXPECT_GE(c.text.size(), stock_kept) << "stock gives more";
            EXPECT_EQ(c.text.size(), fits) << "not as much as the area takes";
        }
    }
    return checked;
}

TEST(CommitLoop, LibX11sLoopEndsWhenWholeCharactersFillTheArea)
{
    const std::initializer_list<area_end> ends = {area_end::after_the_text, area_end::between_characters};
    EXPECT_GT(check_libx11_loop(multibyte_commit, ends), 0);
    EXPECT_GT(check_libx11_loop(wide_commit, ends), 0);
    EXPECT_GT(check_libx11_loop(utf8_commit, ends), 0);
}

// The area of a commit of more than 8 KiB ends inside a character: the
// area's last byte left over before a Big5 pair, or one or two bytes
// before a character of UTF-8.  The call that can take nothing for want of
// room ends the text, as a call with no room at all does, and libX11's
// loop, which never gives more room, ends.
TEST(CommitLoop, LibX11sLoopEndsWhenTheNextCharacterDoesNotFitTheRoomLeft)
{
    EXPECT_GT(check_libx11_loop(multibyte_commit, {area_end::inside_a_character}), 0);
    EXPECT_GT(check_libx11_loop(utf8_commit, {area_end::inside_a_character}), 0);
}

// ---------------------------------------------------------------------------
// Wide lookups: a Chinese character in one wchar_t slot

// XwcLookupString of a key whose keysym is a Chinese character, through
// libX11's own input method: libX11 converts the keysym to a charset
// character and that to wide characters with the room the client gave, in
// wchar_t elements.  XmbLookupString needs the character's two bytes.
TEST(WideLookups, XwcLookupStringGivesAChineseCharacterInOneSlot)
{
    const x_session &s = x();
    const bytes zhong = {0xA4, 0xA4};  // U+4E2D in Big5
    const wchar_t zhong_wc = wide_of(zhong).value();
    int min_keycode = 0, max_keycode = 0;
    XDisplayKeycodes(s.display, &min_keycode, &max_keycode);
    const KeyCode keycode = static_cast<KeyCode>(max_keycode);
    KeySym keysym = 0x1000000 + 0x4E2D;
    XChangeKeyboardMapping(s.display, keycode, 1, &keysym, 1);
    XSync(s.display, False);
    XMappingEvent mapping{};
    mapping.type = MappingNotify;
    mapping.display = s.display;
    mapping.request = MappingKeyboard;
    mapping.first_keycode = keycode;
    mapping.count = 1;
    XRefreshKeyboardMapping(&mapping);

    struct lookup {
        int length;
        Status status;
        wchar_t first;
        bool operator==(const lookup &) const = default;
    };
    std::vector<lookup> got[2];
    for (host h : {host::module, host::stock}) {
        SCOPED_TRACE(name_of(h));
        in_host in(h);
        ASSERT_NE(XSetLocaleModifiers("@im=none"), nullptr);
        XIM im = XOpenIM(s.display, nullptr, nullptr, nullptr);
        ASSERT_NE(im, nullptr);
        XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.window,
                           XNFocusWindow, s.window, nullptr);
        ASSERT_NE(ic, nullptr);
        XKeyEvent key{};
        key.type = KeyPress;
        key.display = s.display;
        key.window = s.window;
        key.root = DefaultRootWindow(s.display);
        key.keycode = keycode;
        key.same_screen = True;
        for (int slots = 0; slots <= 2; slots++) {
            wchar_t buffer[3] = {L'?', L'?', L'?'};
            KeySym sym = 0;
            Status status = 0;
            const int n = XwcLookupString(ic, &key, buffer, slots, &sym, &status);
            EXPECT_EQ(sym, keysym);
            got[h == host::module ? 0 : 1].push_back({n, status, buffer[0]});
        }
        XDestroyIC(ic);
        XCloseIM(im);
    }
    const std::vector<lookup> &module = got[0], &stock = got[1];
    ASSERT_EQ(module.size(), 3u);
    for (int slots = 1; slots <= 2; slots++) {
        SCOPED_TRACE(testing::Message() << slots << " slots");
        EXPECT_EQ(module[slots].length, 1);
        EXPECT_EQ(module[slots].status, XLookupBoth);
        EXPECT_EQ(module[slots].first, zhong_wc);
    }
    for (int slots = 0; slots <= 2; slots++)
        EXPECT_TRUE(module[slots] == stock[slots]) << slots << " slots: the module gives " << module[slots].length
                                                   << " characters, status " << module[slots].status << "; stock "
                                                   << stock[slots].length << ", status " << stock[slots].status;
}

// The wide decoders at the rooms XwcLookupString passes: no slot holds
// nothing and leaves the character to a later call; one slot holds one
// Chinese character; two characters in rooms of one come one per call.
struct slot_row {
    const char *name;
    const char *from_type;
    bytes one;  // one character, 中 (A4 A4 in Big5)
    bytes two;  // two, 中文 (A4 A4 A4 E5)
};

TEST(WideLookups, WideDecodersFitAChineseCharacterInEachSlot)
{
    const bytes zhong = {0xA4, 0xA4}, wen = {0xA4, 0xE5};
    const bytes zhong_euc = euc_of(zhong).value(), wen_euc = euc_of(wen).value();
    auto gl = [](const bytes &euc) { return bytes{static_cast<unsigned char>(euc[0] & 0x7F), static_cast<unsigned char>(euc[1] & 0x7F)}; };
    const bytes g1 = {esc, '$', ')', 'G'}, g0 = {esc, '$', '(', 'G'};
    const slot_row rows[] = {
        {"CNS 11643 plane 1 in G1", "compoundText", cat({g1, zhong_euc}), cat({g1, zhong_euc, wen_euc})},
        {"CNS 11643 plane 1 in G0", "compoundText", cat({g0, gl(zhong_euc)}), cat({g0, gl(zhong_euc), gl(wen_euc)})},
        {"a big5-0 segment", "compoundText", segment("big5-0", zhong), segment("big5-0", cat({zhong, wen}))},
        {"a UTF-8 segment", "compoundText", utf8_segment(zhong), utf8_segment(cat({zhong, wen}))},
        {"a Big5 charset segment", "charSet", zhong, cat({zhong, wen})},
    };
    const wide one = wide_text_of(zhong), two = wide_text_of(cat({zhong, wen}));
    XLCd lcd = big5_lcd();
    for (const slot_row &r : rows) {
        SCOPED_TRACE(r.name);
        host_converter conv(lcd, r.from_type, "wideChar");
        ASSERT_NE(conv.get(), nullptr);
        // No room at all: a joiner refuses, and a decoder ends the text with
        // the character counted, since a caller that loops while input is
        // left must see it end.
        const auto none = convert<unsigned char, wchar_t>(conv.get(), r.one, room(0));
        EXPECT_EQ(none.to_moved, 0);
        EXPECT_EQ(none.to_left, 0);
        if (std::string_view(r.from_type) == "charSet") {
            EXPECT_EQ(none.result, -1);
            EXPECT_GT(none.from_left, 0) << "the character went nowhere";
        } else {
            EXPECT_EQ(none.from_left, 0);
            EXPECT_GT(none.result, 0) << "the character went uncounted";
        }
        for (int slots = 1; slots <= 2; slots++) {
            SCOPED_TRACE(testing::Message() << slots << " slots");
            const auto o = convert<unsigned char, wchar_t>(conv.get(), r.one, room(slots));
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.from_left, 0);
            EXPECT_EQ(o.written, one);
            EXPECT_EQ(o.to_left, slots - 1);
        }
        const continued_text<unsigned char, wchar_t> each = convert_continued<unsigned char, wchar_t>(conv.get(), r.two, 1);
        EXPECT_TRUE(each.whole);
        EXPECT_EQ(each.pieces.size(), 2u);
        EXPECT_EQ(joined(each.pieces), two);
    }
}

// ---------------------------------------------------------------------------
// Controls, in every form Compound Text can carry them

// Only TAB and LF, and SPACE and DEL, which the module copies as layout
// wherever text stands, reach the text; every other control byte is
// skipped and counted, in any set and any segment.
struct control_row {
    const char *name;
    bytes ct;
    bytes text;  // in Big5
    int skipped;
};

std::vector<control_row> control_rows()
{
    const bytes zhong = {0xA4, 0xA4}, wen = {0xA4, 0xE5};
    const bytes zhong_euc = euc_of(zhong).value(), wen_euc = euc_of(wen).value();
    const bytes zhong_gb = iconv_bytes("EUC-CN", "BIG5", zhong).value(), wen_gb = iconv_bytes("EUC-CN", "BIG5", wen).value();
    auto gl = [](const bytes &euc) { return bytes{static_cast<unsigned char>(euc[0] & 0x7F), static_cast<unsigned char>(euc[1] & 0x7F)}; };
    const bytes degree = iconv_bytes("BIG5", "ISO-8859-1", {0xB0}).value();
    const bytes c0 = {0x01, 0x07, 0x08, 0x0D, 0x1F};
    return {
        {"C0 controls in ASCII", cat({{'a'}, c0, {0x09, 0x0A, 0x7F, ' ', 'b'}}), {'a', 0x09, 0x0A, 0x7F, ' ', 'b'}, 5},
        {"C0 controls between CNS 11643 characters in G0",
         cat({{esc, '$', '(', 'G'}, gl(zhong_euc), c0, {0x09}, gl(wen_euc), {esc, '(', 'B'}}), cat({zhong, {0x09}, wen}), 5},
        {"C0 controls between CNS 11643 characters in G1", cat({{esc, '$', ')', 'G'}, zhong_euc, c0, {0x0A}, wen_euc}),
         cat({zhong, {0x0A}, wen}), 5},
        {"C1 controls between CNS 11643 characters in G1",
         cat({{esc, '$', ')', 'G'}, zhong_euc, {0x85}, wen_euc, {0x9B}, zhong_euc, {0x80, 0x9F}, wen_euc}),
         cat({zhong, wen, zhong, wen}), 4},
        {"C1 controls between GB 2312 characters in G1", cat({{esc, '$', ')', 'A'}, zhong_gb, {0x85}, wen_gb}),
         cat({zhong, wen}), 1},
        {"C1 controls with Latin-1 in G1", {'a', 0x80, 0x85, 0x9B, 0x9F, 'b', 0xB0}, cat({{'a', 'b'}, degree}), 4},
        {"C0 and C1 controls in a UTF-8 segment",
         cat({{esc, '%', 'G'}, c0, {0x09, 0x0A, 0x7F, 0xC2, 0x85}, iconv_bytes("UTF-8", "BIG5", zhong).value(), {esc, '%', '@'}}),
         cat({{0x09, 0x0A, 0x7F}, zhong}), 6},
        {"C0 controls in a big5-0 segment", segment("big5-0", cat({zhong, c0, wen})), cat({zhong, wen}), 5},
        {"direction sequences of C1 controls, each counted once", {'a', 0x9B, '1', ']', 'b', 0x9B, ']', 'c'}, {'a', 'b', 'c'}, 2},
        {"a direction sequence between CNS 11643 characters in G1",
         cat({{esc, '$', ')', 'G'}, zhong_euc, {0x9B, '2', ']'}, wen_euc}), cat({zhong, wen}), 1},
    };
}

TEST(Controls, OnlyLayoutBytesReachTheTextInEveryForm)
{
    for (const control_row &r : control_rows()) {
        SCOPED_TRACE(r.name);
        const property p = through_server(compound_text(r.ct));
        const reading<unsigned char> mb = mb_read(p);
        EXPECT_EQ(mb.status, r.skipped);
        EXPECT_EQ(mb.first, r.text) << "got " << hex(mb.first) << "expected " << hex(r.text);
        const reading<wchar_t> wc = wc_read(p);
        EXPECT_EQ(wc.status, r.skipped);
        EXPECT_EQ(wc.first, wide_text_of(r.text));
    }
}

// ---------------------------------------------------------------------------
// Extended segments cut short

// A segment whose length runs past the end of the property keeps every
// whole character that is there, and the call counts what is missing; an
// escape before the end still ends the segment, and what follows it is read
// as itself.
struct cut_row {
    const char *name;
    bytes ct;
    bytes text;
};

std::vector<cut_row> cut_rows()
{
    bytes chars;  // 8,188 characters: a full segment is "big5-0", STX and 16,376 bytes
    for (size_t i = 0; i < 8188; i++)
        chars = cat({chars, chinese_character(i)});
    const bytes all_but_last(chars.begin(), chars.end() - 2);
    const bytes hundred(chars.begin(), chars.begin() + 200);
    const int full = 7 + 16376;
    return {
        {"8,188 characters, the last without its second byte", segment("big5-0", bytes(chars.begin(), chars.end() - 1), full),
         all_but_last},
        {"8,187 characters, the length one byte longer", segment("big5-0", all_but_last, full - 1), all_but_last},
        {"100 characters, a length past the end, then ASCII after an escape",
         cat({segment("big5-0", hundred, full), {esc, '(', 'B'}, ascii_bytes("tail")}), cat({hundred, ascii_bytes("tail")})},
    };
}

TEST(TruncatedSegments, EveryWholeCharacterIsReadAndTheLossCounted)
{
    for (const cut_row &r : cut_rows()) {
        SCOPED_TRACE(r.name);
        const property p = through_server(compound_text(r.ct));
        const reading<unsigned char> mb = mb_read(p);
        EXPECT_GT(mb.status, 0) << "nothing counted as missing";
        EXPECT_TRUE(same_text(mb.first, r.text));
        const reading<wchar_t> wc = wc_read(p);
        EXPECT_GT(wc.status, 0) << "nothing counted as missing";
        EXPECT_TRUE(same_text(wc.first, wide_text_of(r.text)));
    }
}

}  // namespace
}  // namespace vozid5::test
