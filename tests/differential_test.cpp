// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The whole session's readers never read less than libX11, through
// libX11's public calls: XmbTextPropertyToTextList,
// XwcTextPropertyToTextList and Xutf8TextPropertyToTextList, on Compound
// Text of the forms peers write and of broken ones, in zh_TW.UTF-8,
// en_US.UTF-8 and zh_TW.EUC-TW, each read by a process with the registrar
// preloaded and by one without it.  Where libX11 alone reads a text whole
// (Success), the registrar's result is libX11's byte for byte; where it
// does not, the registrar's keeps every character of libX11's, in order,
// and counts no more.
//
// The readers are this program itself, run as `differential_test --read
// LOCALE`, which prints what the three calls give for every text; it needs
// an X server (with_xvfb.sh gives one).
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/generated.h"
#include "support/readings.h"

namespace {

using vozid5::test::characters_of;
using vozid5::test::keeps_all_of;

struct text_row {
    std::string name;
    std::string ct;
};

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string unhex(const std::string &h)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        bytes += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return bytes;
}

// The measured reproducers, then generated texts.
std::vector<text_row> rows()
{
    std::vector<text_row> r = {
        {"Greek, ASCII, then a CNS 11643 designation", "\x1b-F\xc5\xeb\xeb\xe7\xed\xe9\xea\xdc\x1b(B \x1b$)G"},
        {"Greek, ASCII, CNS 11643 designated and read", "\x1b-F\xc5\xeb\xeb\xe7\xed\xe9\xea\xdc\x1b(B \x1b$)G\xc4\xe3\xc5\xc6"},
        {"Cyrillic, then a half of Big5", "\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2\x1b$)0\xa6\xe4"},
        {"ESC $ G before text", "\x1b$Ghello"},
        {"CR after a designation", "\x1b$)0\rhello"},
        {"a segment's length past the end", "\x1b%/2\x80\x8e" "big5-0\x02\xf9\xef"},
        {"a segment's length without its top bits", "\x1b%/2\x05\x05x\x1b$)G\xc4\xe3"},
        {"a segment of length 0", "\x1b%/2\x80\x80x\x1b$)G\xc4\xe3"},
        {"a segment's name cut by an escape", "\x1b%/2\x80\x83" "ab\x1b$)G\xc4\xe3"},
        {"the module's title", "\x1b$)G\xe1\xfe\xe1\xa7\xed\xba\xf7\xee\x1b(B Big5 \x1b$)H\xa1\xa1\x1b(B \x1b$)I\xd7\xe4"},
        {"emacs's halves with Big5's last row", "\x1b$(1rGrH\x1b(Bx\x1b$(0&d"},
        {"a big5-0 segment with the middle dot and the euro sign", "\x1b%/2\x80\x8b" "big5-0\x02\xa1\x45\xa3\xe1"},
    };
    // Texts longer than the pieces the readers hand to libX11 one after the
    // other: stock's big5-0 segments, one of them with characters the UTF-8
    // locales lose, far into the text.
    const std::string stock_run = "\x1b%/2\x80\x8b" "big5-0\x02\xa4\xa4\xa4\xe5\x1b(B ok ";
    const std::string lost_run = "\x1b%/2\x80\x8b" "big5-0\x02\xb8\xf4\xa2\x41\x1b(B ok ";
    std::string stock_text, with_lost;
    while (stock_text.size() < 6000)
        stock_text += stock_run;
    for (int i = 0; i < 250; i++)
        with_lost += i == 200 ? lost_run : stock_run;
    r.push_back({"stock's big5-0 segments, six kilobytes", stock_text});
    r.push_back({"stock's big5-0 segments, one the UTF-8 locales lose past the first pieces", with_lost});
    // A header that libX11 reads otherwise than the tokenizer (a segment
    // that swallows the escape after it), its bytes ending where a piece
    // would, then Chinese that libX11 loses in the UTF-8 locales.
    const std::pair<const char *, const char *> odd_headers[] = {
        {"a segment's name cut by an escape", "\x1b%/2\x80\x83" "ab"},
        {"a segment's length without its top bits", "\x1b%/2\x05\x05x"},
        {"a segment of length 0", "\x1b%/2\x80\x80"},
    };
    for (const auto &[name, header] : odd_headers)
        r.push_back({std::string(name) + ", where a piece would end",
                     std::string(1020, 'x') + header + "\x1b$)G\xc4\xe3\x1b(B ok " + with_lost.substr(0, 2000)});
    // The first byte of a pair ending a segment, which libX11 keeps
    // pending until the next segment of the encoding completes it, where a
    // piece would end (libX11 reads the text whole).
    r.push_back({"a segment ending in the first byte of a pair, where a piece would end",
                 std::string(1010, 'x') + "\x1b%/2\x80\x8a" "big5-0\x02\xa4\xa4\xa4" "\x1b%/2\x80\x89" "big5-0\x02\xf9\xd6" +
                     stock_text.substr(0, 2000)});
    std::mt19937 random(20261225);
    for (int i = 0; i < 3000; i++)
        r.push_back({"generated " + std::to_string(i), vozid5::test::generated_compound_text(random)});
    // And generated texts of a few kilobytes each.
    for (int i = 0; i < 100; i++) {
        std::string ct;
        while (ct.size() < 1500 + 20 * static_cast<size_t>(i))
            ct += vozid5::test::generated_compound_text(random);
        r.push_back({"long generated " + std::to_string(i), ct});
    }
    return r;
}

const char *const calls[] = {"mb", "wc", "utf8"};

// The reading process: one line per text and call, "CALL RESULT HEX",
// the strings of the list joined by a NUL (wide characters as UCS-4).
int read_all(const char *locale)
{
    if (setlocale(LC_ALL, locale) == nullptr || !XSupportsLocale()) {
        fprintf(stderr, "the locale %s is missing\n", locale);
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        fprintf(stderr, "no X server\n");
        return 2;
    }
    const Atom ct_atom = XInternAtom(dpy, "COMPOUND_TEXT", False);
    // VOZID5_DIFFERENTIAL_ROWS=FIRST-LAST reads those texts alone.
    const std::vector<text_row> all = rows();
    size_t first = 0, last = all.size() - 1;
    if (const char *range = getenv("VOZID5_DIFFERENTIAL_ROWS"))
        sscanf(range, "%zu-%zu", &first, &last);
    for (size_t k = first; k <= last && k < all.size(); k++) {
        const text_row &r = all[k];
        if (getenv("VOZID5_DIFFERENTIAL_SHOW") != nullptr)
            fprintf(stderr, "%s: %s\n", r.name.c_str(), hex(r.ct).c_str());
        XTextProperty p;
        p.value = reinterpret_cast<unsigned char *>(const_cast<char *>(r.ct.c_str()));
        p.encoding = ct_atom;
        p.format = 8;
        p.nitems = r.ct.size();
        for (int c = 0; c < 3; c++) {
            // libX11 makes zh_TW.eucTW's wide characters with mbtowc, whose
            // hidden state one character it cannot convert leaves broken for
            // every later text of the process (the readers put it back):
            // each text is read from a clean state, so that what is
            // compared is how each reads that text.
            mbtowc(nullptr, nullptr, 0);
            std::string out;
            int count = 0, result;
            if (c == 1) {
                wchar_t **list = nullptr;
                result = XwcTextPropertyToTextList(dpy, &p, &list, &count);
                for (int i = 0; i < count && list != nullptr; i++) {
                    if (i > 0)
                        out += std::string(4, '\0');
                    for (const wchar_t *w = list[i]; *w != 0; w++) {
                        const uint32_t u = static_cast<uint32_t>(*w);
                        out.append(reinterpret_cast<const char *>(&u), 4);
                    }
                }
                if (list != nullptr)
                    XwcFreeStringList(list);
            } else {
                char **list = nullptr;
                result = c == 0 ? XmbTextPropertyToTextList(dpy, &p, &list, &count)
                                : Xutf8TextPropertyToTextList(dpy, &p, &list, &count);
                for (int i = 0; i < count && list != nullptr; i++) {
                    if (i > 0)
                        out += '\0';
                    out += list[i];
                }
                if (list != nullptr)
                    XFreeStringList(list);
            }
            printf("%s %d %s\n", calls[c], result, hex(out).c_str());
        }
    }
    XCloseDisplay(dpy);
    return 0;
}

const char *self_path;

std::vector<std::string> reading_of(const char *locale, bool registrar)
{
    // (A sanitizer's runtime is then not the first library, which it accepts.)
    std::string command = registrar ? std::string("env LD_PRELOAD=") + VOZID5_REGISTRAR_PATH +
                                          " VOZID5_MODULE=" + VOZID5_MODULE_PATH +
                                          " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 "
                                    : std::string("env -u LD_PRELOAD ");
    command += std::string("'") + self_path + "' --read " + locale;
    FILE *f = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (f == nullptr)
        return lines;
    char line[65536];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        lines.push_back(l);
    }
    pclose(f);
    return lines;
}

// A reading's characters: UTF-8 decoded, the locale's code set through
// the system's conversion, wide characters as they are; a byte of no
// character apart from every character.
std::vector<uint32_t> characters(const std::string &bytes, int call, const char *code_set)
{
    std::vector<uint32_t> c;
    if (call == 1) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            uint32_t u;
            memcpy(&u, bytes.data() + i, 4);
            c.push_back(u);
        }
        return c;
    }
    iconv_t cd = iconv_open("UCS-4LE", call == 2 ? "UTF-8" : code_set);
    c = characters_of(cd, bytes.data(), bytes.size());
    iconv_close(cd);
    return c;
}

struct reader_locale {
    const char *name;
    const char *code_set;
};

class Differential : public testing::TestWithParam<reader_locale> {};

TEST_P(Differential, TheRegistrarNeverReadsLessThanLibX11)
{
    const reader_locale &l = GetParam();
    const std::vector<text_row> texts = rows();
    const std::vector<std::string> stock = reading_of(l.name, false), mine = reading_of(l.name, true);
    ASSERT_EQ(stock.size(), texts.size() * 3) << "the reading without the registrar did not finish";
    ASSERT_EQ(mine.size(), texts.size() * 3) << "the reading with the registrar did not finish";
    int whole = 0, better = 0, violations = 0;
    for (size_t i = 0; i < stock.size(); i++) {
        const text_row &r = texts[i / 3];
        const int call = static_cast<int>(i % 3);
        std::istringstream s(stock[i]), m(mine[i]);
        std::string s_call, m_call, s_hex, m_hex;
        int s_result = 0, m_result = 0;
        s >> s_call >> s_result >> s_hex;
        m >> m_call >> m_result >> m_hex;
        const std::string s_out = unhex(s_hex), m_out = unhex(m_hex);
        bool ok;
        if (s_result == Success) {
            whole++;
            ok = m_result == Success && m_out == s_out;
        } else if (s_result > 0) {
            ok = m_result >= 0 && m_result <= s_result &&
                 keeps_all_of(characters(s_out, call, l.code_set), characters(m_out, call, l.code_set));
            better += ok && (m_result < s_result || m_out != s_out);
        } else {
            ok = m_result == s_result;
        }
        if (!ok && ++violations <= 10)
            ADD_FAILURE() << r.name << " [" << hex(r.ct) << "] " << calls[call] << ": libX11 " << s_result << " ["
                          << s_hex << "], with the registrar " << m_result << " [" << m_hex << "]";
    }
    EXPECT_EQ(violations, 0);
    printf("%s: %zu readings; libX11 read %d whole, the registrar read %d others better\n", l.name, stock.size(), whole,
           better);
}

INSTANTIATE_TEST_SUITE_P(Locales, Differential,
                         testing::Values(reader_locale{"zh_TW.UTF-8", "UTF-8"}, reader_locale{"en_US.UTF-8", "UTF-8"},
                                         reader_locale{"zh_TW.EUC-TW", "EUC-TW"}),
                         [](const testing::TestParamInfo<reader_locale> &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (c == '.' || c == '-')
                                     c = '_';
                             return n;
                         });

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--read") == 0)
        return read_all(argv[2]);
    static char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    self_path = self;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
