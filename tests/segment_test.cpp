// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Big5 and wide-character text cut into ASCII and Big5 runs, through the
// converters that libX11 opens in the module's locale.
#include <gtest/gtest.h>
#include <wchar.h>

#include "support/rows.h"

namespace vozid5::test {
namespace {

using mb_row = row<unsigned char>;
using cs = charset_is;

XlcConv open(const char *from, const char *to)
{
    static std::vector<XlcConv> opened;
    XlcConv conv = _XlcOpenConverter(big5_lcd(), from, big5_lcd(), to);
    EXPECT_NE(conv, nullptr);
    opened.push_back(conv);
    return conv;
}

const std::vector<mb_row> run_rows = {
    // name, input, room, output, result, from moved, from left, room used, charset
    {"an ASCII run ends before Big5", {0x41, 0x42, 0xA4, 0x40, 0x43}, 64, {0x41, 0x42}, 0, 2, 3, 2, cs::ascii},
    {"a Big5 run ends before ASCII", {0xA4, 0x40, 0xC6, 0x41, 0x43}, 64, {0xA4, 0x40, 0xC6, 0x41}, 0, 4, 1, 4, cs::big5},
    {"the first and the last Big5 characters", {0xA1, 0x40, 0xF9, 0xFE}, 64, {0xA1, 0x40, 0xF9, 0xFE}, 0, 4, 0, 4, cs::big5},
    {"unconvertible bytes inside an ASCII run", {0x41, 0x80, 0x42, 0xFF, 0x43}, 64, {0x41, 0x42, 0x43}, 2, 5, 0, 3, cs::ascii},
    {"unconvertible bytes around a Big5 run", {0x80, 0xA4, 0x40, 0x80, 0x41}, 64, {0xA4, 0x40}, 2, 4, 1, 2, cs::big5},
    {"only unconvertible bytes", {0x80, 0x81}, 64, {}, 2, 2, 0, 0, cs::null},
    {"NUL is ASCII", {0x41, 0x00, 0x42}, 64, {0x41, 0x00, 0x42}, 0, 3, 0, 3, cs::ascii},
    {"a lead byte at the end of the input", {0xA4, 0x40, 0xA4}, 64, {0xA4, 0x40}, 1, 3, 0, 2, cs::big5},
    {"C7 leads nothing; the next byte is judged afresh", {0xC7, 0x41}, 64, {0x41}, 1, 2, 0, 1, cs::ascii},
    {"C6 takes no upper trail; the trail starts a pair", {0xC6, 0xA1, 0xA1, 0x40}, 64, {0xA1, 0xA1}, 1, 3, 1, 2, cs::big5},
    {"FA 40 is no Big5 character", {0xFA, 0x40}, 64, {0x40}, 1, 2, 0, 1, cs::ascii},
    {"an ASCII character without room ends the run", {0x41, 0x42, 0x43, 0x44}, 2, {0x41, 0x42}, 0, 2, 2, 2, cs::ascii},
    {"the first ASCII character without room", {0x41}, 0, {}, 0, 0, 1, 0, cs::ascii},
    {"a Big5 character without room", {0xA4, 0x40}, 1, {}, -1, 0, 2, 0},
    // A run longer than the room ends where the room does, and the next
    // call goes on with it; -1 only when not even its first character fits.
    {"a Big5 run ends where the room does",
     {0xA4, 0x40, 0xA4, 0x40, 0xA4, 0x40}, 4, {0xA4, 0x40, 0xA4, 0x40}, 0, 4, 2, 4, cs::big5},
    {"skipped bytes before a Big5 character without room", {0x80, 0xA4, 0x40}, 1, {}, -1, 0, 3, 0},
    {"no input", {}, 64, {}, 0, 0, 0, 0, cs::null},
};

TEST(MultibyteRuns, Table)
{
    XlcConv conv = open("multiByte", "charSet");
    for (const mb_row &r : run_rows)
        check_row(conv, big5_lcd(), r);
}

TEST(MultibyteRuns, WithoutArgumentsTheCharsetIsNeverStored)
{
    XlcConv conv = open("multiByte", "charSet");
    for (const mb_row &r : run_rows)
        check_row(conv, big5_lcd(), r, 0);
}

TEST(MultibyteRuns, ANegativeCountReadsNothing)
{
    call_options o = room(8);
    o.from_left_given = true;
    o.from_left = -3;
    const auto out = convert<unsigned char>(open("multiByte", "charSet"), bytes{}, o);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.from_moved, 0);
    EXPECT_EQ(out.to_moved, 0);
    EXPECT_EQ(out.to_left, 8);
}

TEST(MultibyteRuns, WithoutABigFiveCodeSet)
{
    ascii_only_locale locale(big5_lcd());
    XlcConv conv = open("multiByte", "charSet");  // a converter of its own, for that locale data
    conv->state = reinterpret_cast<XPointer>(&locale.lcd);
    // The Big5 character that ends an ASCII run never needs its code set.
    check_row(conv, &locale.lcd, mb_row{"ASCII then Big5", {0x41, 0xA4, 0x40}, 8, {0x41}, 0, 1, 2, 1, cs::ascii});
    check_row(conv, &locale.lcd, mb_row{"Big5 first", {0xA4, 0x40}, 8, {}, -1, 0, 2, 0});
}

// Every room from none to ample gives a prefix of the full run, with the
// values written back agreeing with each other.
TEST(MultibyteRuns, EveryRoomGivesAConsistentPrefix)
{
    XlcConv conv = open("multiByte", "charSet");
    for (const bytes &input : {bytes{0x41, 0x80, 0x42, 0x43, 0xA4, 0x40},
                               bytes{0xA4, 0x40, 0x80, 0xC6, 0x41, 0xF9, 0xFE, 0x41}}) {
        const auto full = convert<unsigned char>(conv, input, room(64));
        for (int r = 0; r <= static_cast<int>(full.written.size()); r++) {
            SCOPED_TRACE(r);
            const auto part = convert<unsigned char>(conv, input, room(r));
            ASSERT_LE(static_cast<int>(part.area.size()), r);
            if (part.result == -1) {
                // Only a Big5 character can fail to fit.
                EXPECT_EQ(input[0] >= 0x80, true);
                EXPECT_EQ(part.from_moved, 0);
                EXPECT_EQ(part.to_moved, 0);
                continue;
            }
            EXPECT_EQ(part.written, bytes(full.written.begin(), full.written.begin() + part.to_moved));
            EXPECT_EQ(part.from_left, static_cast<int>(input.size()) - part.from_moved);
            EXPECT_EQ(part.to_left, r - part.to_moved);
        }
    }
}

const std::vector<mb_row> char_rows = {
    {"one ASCII character", {0x41, 0x42}, 8, {0x41}, 0, 1, 1, 1, cs::ascii},
    {"one Big5 character", {0xA4, 0x40, 0x41}, 8, {0xA4, 0x40}, 0, 2, 1, 2, cs::big5},
    {"an unconvertible byte alone", {0x80, 0x41}, 8, {}, 1, 1, 1, 0, cs::null},
    {"a lone lead byte", {0xA4}, 8, {}, 1, 1, 0, 0, cs::null},
    {"a Big5 character without room", {0xA4, 0x40}, 1, {}, -1, 0, 2, 0},
    {"an ASCII character without room", {0x41}, 0, {}, -1, 0, 1, 0},
    {"no input", {}, 8, {}, -1, 0, 0, 0},
};

TEST(MultibyteCharacter, Table)
{
    XlcConv conv = open("multiByte", "char");
    for (const mb_row &r : char_rows) {
        check_row(conv, big5_lcd(), r);
        check_row(conv, big5_lcd(), r, 0);
    }
}

TEST(MultibyteCharacter, WithoutABigFiveCodeSet)
{
    ascii_only_locale locale(big5_lcd());
    XlcConv conv = open("multiByte", "char");  // a converter of its own, for that locale data
    conv->state = reinterpret_cast<XPointer>(&locale.lcd);
    check_row(conv, &locale.lcd, mb_row{"Big5", {0xA4, 0x40}, 8, {}, -1, 0, 2, 0});
    check_row(conv, &locale.lcd, mb_row{"ASCII", {0x41}, 8, {0x41}, 0, 1, 0, 1, cs::ascii});
}

// Wide characters named after their multibyte forms in the Big5 locale.
struct wide_names {
    wchar_t b1, b2;  // A4 40, C6 41
    wchar_t x1;      // the single byte 0x80
    wchar_t x2;      // C6 A1, which is no Big5 character of the set
    wchar_t n = L'\u00E9';  // no form in Big5
    wchar_t p = L'P', q = L'Q', r = L'R';
};

wchar_t wide_of(const char *mb, size_t n)
{
    mbstate_t state{};
    wchar_t wc = 0;
    EXPECT_EQ(mbrtowc(&wc, mb, n, &state), n);
    return wc;
}

wide_names wide()
{
    big5_lcd();
    wide_names w;
    w.b1 = wide_of("\xA4\x40", 2);
    w.b2 = wide_of("\xC6\x41", 2);
    w.x1 = wide_of("\x80", 1);
    w.x2 = wide_of("\xC6\xA1", 2);
    char buf[MB_LEN_MAX];
    mbstate_t state{};
    EXPECT_EQ(wcrtomb(buf, w.n, &state), static_cast<size_t>(-1));
    return w;
}

using wc_row = row<wchar_t>;

TEST(WideRuns, Table)
{
    const wide_names w = wide();
    const wchar_t tag = 0xE0000;
    const std::vector<wc_row> rows = {
        {"an ASCII run ends before Big5", {w.p, w.q, w.b1, w.r}, 64, {0x50, 0x51}, 0, 2, 2, 2, cs::ascii},
        {"a Big5 run ends before ASCII", {w.b1, w.b2, w.r}, 64, {0xA4, 0x40, 0xC6, 0x41}, 0, 2, 1, 4, cs::big5},
        {"forms outside both sets inside an ASCII run", {w.p, w.x1, w.x2, w.q}, 64, {0x50, 0x51}, 2, 4, 0, 2, cs::ascii},
        {"forms outside both sets around a Big5 run", {w.x1, w.b1, w.x1, w.p}, 64, {0xA4, 0x40}, 2, 3, 1, 2, cs::big5},
        {"a character without a form", {w.b1, w.n, w.b2}, 64, {0xA4, 0x40, 0xC6, 0x41}, 1, 3, 0, 4, cs::big5},
        {"a character without a form begins a stretch", {w.n, w.b1, w.b2}, 64, {0xA4, 0x40, 0xC6, 0x41}, 1, 3, 0, 4,
         cs::big5},
        // Found by fuzzing: glibc writes the language tags as no bytes at
        // all.  Among other characters they shifted the bytes of a stretch
        // onto the wrong characters; a stretch of nothing else made glibc
        // abort; alone, their form was read from bytes never written.
        {"language tags among Big5", {w.b1, tag, w.b2, tag}, 64, {0xA4, 0x40, 0xC6, 0x41}, 2, 4, 0, 4, cs::big5},
        {"language tags alone", {tag, tag + 1, tag + 0x7F}, 64, {}, 3, 3, 0, 0, cs::null},
        {"only unconvertible characters", {w.x1, w.x2}, 64, {}, 2, 2, 0, 0, cs::null},
        {"the wide NUL is ASCII", {w.p, L'\0', w.q}, 64, {0x50, 0x00, 0x51}, 0, 3, 0, 3, cs::ascii},
        // A run longer than the room ends where the room does; -1 only when
        // not even its first character fits.
        {"an ASCII run ends where the room does", {w.p, w.q, w.r}, 2, {0x50, 0x51}, 0, 2, 1, 2, cs::ascii},
        {"a Big5 run ends where the room does", {w.b1, w.b2}, 3, {0xA4, 0x40}, 0, 1, 1, 2, cs::big5},
        {"a Big5 character without room", {w.b1}, 1, {}, -1, 0, 1, 0},
        {"an ASCII character without room", {w.x1, w.p}, 0, {}, -1, 0, 2, 0},
        {"no input", {}, 64, {}, -1, 0, 0, 0},
    };
    XlcConv conv = open("wideChar", "charSet");
    for (const wc_row &r : rows) {
        check_row(conv, big5_lcd(), r);
        check_row(conv, big5_lcd(), r, 0);
    }
}

TEST(WideRuns, WithoutABigFiveCodeSet)
{
    const wide_names w = wide();
    ascii_only_locale locale(big5_lcd());
    XlcConv conv = open("wideChar", "charSet");  // a converter of its own, for that locale data
    conv->state = reinterpret_cast<XPointer>(&locale.lcd);
    check_row(conv, &locale.lcd, wc_row{"Big5 first", {w.b1}, 8, {}, -1, 0, 1, 0});
    check_row(conv, &locale.lcd, wc_row{"ASCII then Big5", {w.p, w.b1}, 8, {0x50}, 0, 1, 1, 1, cs::ascii});
}

TEST(WideRuns, EveryRoomGivesAConsistentPrefix)
{
    const wide_names w = wide();
    XlcConv conv = open("wideChar", "charSet");
    for (const std::vector<wchar_t> &input : {std::vector<wchar_t>{w.p, w.x1, w.q, w.r, w.b1},
                                              std::vector<wchar_t>{w.b1, w.n, w.b2, w.b1, w.p}}) {
        const auto full = convert<wchar_t>(conv, input, room(64));
        const int first = input[0] == w.b1 ? 2 : 1;
        for (int r = 0; r <= static_cast<int>(full.written.size()); r++) {
            SCOPED_TRACE(r);
            const auto part = convert<wchar_t>(conv, input, room(r));
            if (r < first) {
                EXPECT_EQ(part.result, -1);
                EXPECT_EQ(part.from_moved, 0);
                EXPECT_EQ(part.to_left, r);
                continue;
            }
            EXPECT_GE(part.result, 0);
            EXPECT_EQ(part.written, bytes(full.written.begin(), full.written.begin() + part.to_moved));
            EXPECT_EQ(part.from_left, static_cast<int>(input.size()) - part.from_moved);
            EXPECT_EQ(part.to_left, r - part.to_moved);
            EXPECT_GT(part.to_moved, 0);
        }
    }
}

}  // namespace
}  // namespace vozid5::test
