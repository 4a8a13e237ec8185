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

// Opens a new converter on each call, with the Big5 locale data on both sides, so a test may alter
// the one it gets without touching another test's. A failed open is reported but does not stop the
// test. Handles stay in the static list for the rest of the process, and callers do not close
// them.
XlcConv open(const char *from, const char *to)
{
    static std::vector<XlcConv> opened;
    XlcConv conv = _XlcOpenConverter(big5_lcd(), from, big5_lcd(), to);
    EXPECT_NE(conv, nullptr);
    opened.push_back(conv);
    return conv;
}

// Each row is one call. from_moved and from_left add up to the input's size; result counts the
// bytes skipped as unconvertible, or is -1 with nothing consumed. A rejected lead byte costs one
// byte, not two: in C6 A1 A1 40, C6 is counted, A1 A1 is written as a pair, and 40 ends the Big5
// run as ASCII, so 3 bytes are consumed and 1 is left. Lack of room is not symmetric: a first
// ASCII character that does not fit gives 0, a first Big5 character gives -1.
const std::vector<mb_row> run_rows = {
    {.name = "an ASCII run ends before Big5", .input = {0x41, 0x42, 0xA4, 0x40, 0x43}, .room = 64, .output = {0x41, 0x42}, .result = 0, .from_moved = 2, .from_left = 3, .room_used = 2, .charset = cs::ascii},
    {.name = "a Big5 run ends before ASCII", .input = {0xA4, 0x40, 0xC6, 0x41, 0x43}, .room = 64, .output = {0xA4, 0x40, 0xC6, 0x41}, .result = 0, .from_moved = 4, .from_left = 1, .room_used = 4, .charset = cs::big5},
    {.name = "the first and the last Big5 characters", .input = {0xA1, 0x40, 0xF9, 0xFE}, .room = 64, .output = {0xA1, 0x40, 0xF9, 0xFE}, .result = 0, .from_moved = 4, .from_left = 0, .room_used = 4, .charset = cs::big5},
    {.name = "unconvertible bytes inside an ASCII run", .input = {0x41, 0x80, 0x42, 0xFF, 0x43}, .room = 64, .output = {0x41, 0x42, 0x43}, .result = 2, .from_moved = 5, .from_left = 0, .room_used = 3, .charset = cs::ascii},
    {.name = "unconvertible bytes around a Big5 run", .input = {0x80, 0xA4, 0x40, 0x80, 0x41}, .room = 64, .output = {0xA4, 0x40}, .result = 2, .from_moved = 4, .from_left = 1, .room_used = 2, .charset = cs::big5},
    {.name = "only unconvertible bytes", .input = {0x80, 0x81}, .room = 64, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0, .charset = cs::null},
    {.name = "NUL is ASCII", .input = {0x41, 0x00, 0x42}, .room = 64, .output = {0x41, 0x00, 0x42}, .result = 0, .from_moved = 3, .from_left = 0, .room_used = 3, .charset = cs::ascii},
    {.name = "a lead byte at the end of the input", .input = {0xA4, 0x40, 0xA4}, .room = 64, .output = {0xA4, 0x40}, .result = 1, .from_moved = 3, .from_left = 0, .room_used = 2, .charset = cs::big5},
    {.name = "C7 leads nothing; the next byte is judged afresh", .input = {0xC7, 0x41}, .room = 64, .output = {0x41}, .result = 1, .from_moved = 2, .from_left = 0, .room_used = 1, .charset = cs::ascii},
    {.name = "C6 takes no upper trail; the trail starts a pair", .input = {0xC6, 0xA1, 0xA1, 0x40}, .room = 64, .output = {0xA1, 0xA1}, .result = 1, .from_moved = 3, .from_left = 1, .room_used = 2, .charset = cs::big5},
    {.name = "FA 40 is no Big5 character", .input = {0xFA, 0x40}, .room = 64, .output = {0x40}, .result = 1, .from_moved = 2, .from_left = 0, .room_used = 1, .charset = cs::ascii},
    {.name = "an ASCII character without room ends the run", .input = {0x41, 0x42, 0x43, 0x44}, .room = 2, .output = {0x41, 0x42}, .result = 0, .from_moved = 2, .from_left = 2, .room_used = 2, .charset = cs::ascii},
    {.name = "the first ASCII character without room", .input = {0x41}, .room = 0, .output = {}, .result = 0, .from_moved = 0, .from_left = 1, .room_used = 0, .charset = cs::ascii},
    {.name = "a Big5 character without room", .input = {0xA4, 0x40}, .room = 1, .output = {}, .result = -1, .from_moved = 0, .from_left = 2, .room_used = 0},
    // A run longer than the room ends where the room does, and the next
    // call goes on with it; -1 only when not even its first character fits.
    {.name = "a Big5 run ends where the room does",
     .input = {0xA4, 0x40, 0xA4, 0x40, 0xA4, 0x40}, .room = 4, .output = {0xA4, 0x40, 0xA4, 0x40}, .result = 0, .from_moved = 4, .from_left = 2, .room_used = 4, .charset = cs::big5},
    {.name = "skipped bytes before a Big5 character without room", .input = {0x80, 0xA4, 0x40}, .room = 1, .output = {}, .result = -1, .from_moved = 0, .from_left = 3, .room_used = 0},
    {.name = "no input", .input = {}, .room = 64, .output = {}, .result = 0, .from_moved = 0, .from_left = 0, .room_used = 0, .charset = cs::null},
};

TEST(MultibyteRuns, Table)
{
    XlcConv conv = open("multiByte", "charSet");
    for (const mb_row &r : run_rows)
        check_row(conv, big5_lcd(), r);
}

// Counts, output and result must be those of the table above, since a caller that passes no
// argument for the charset still relies on them.
TEST(MultibyteRuns, WithoutArgumentsTheCharsetIsNeverStored)
{
    XlcConv conv = open("multiByte", "charSet");
    for (const mb_row &r : run_rows)
        check_row(conv, big5_lcd(), r, 0);
}

TEST(MultibyteRuns, ANegativeCountReadsNothing)
{
    call_options o = room(8);
    // Makes the call pass the count of -3 set below instead of the size of the empty input. The
    // outcome must match the "no input" row: result 0 and all 8 bytes of room left.
    o.from_left_given = true;
    o.from_left = -3;
    const auto out = convert<unsigned char>(open("multiByte", "charSet"), bytes{}, o);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.from_moved, 0);
    EXPECT_EQ(out.to_moved, 0);
    EXPECT_EQ(out.to_left, 8);
}

// Finding a Big5 run needs the locale's Big5 code set, which this locale data lacks. The two rows
// separate the case where Big5 merely ends a run from the one where the run itself is Big5.
TEST(MultibyteRuns, WithoutABigFiveCodeSet)
{
    ascii_only_locale locale(big5_lcd());
    XlcConv conv = open("multiByte", "charSet");  // a converter of its own, for that locale data
    // The state is where the converter finds its locale data, and open() always gives it the Big5
    // locale's, so it is replaced after opening. The new data is a local of this test: the
    // converter must not be used once the test returns.
    conv->state = reinterpret_cast<XPointer>(&locale.lcd);
    // The Big5 character that ends an ASCII run never needs its code set.
    check_row(conv, &locale.lcd, mb_row{.name = "ASCII then Big5", .input = {0x41, 0xA4, 0x40}, .room = 8, .output = {0x41}, .result = 0, .from_moved = 1, .from_left = 2, .room_used = 1, .charset = cs::ascii});
    // There is ample room here, so this -1 comes from the absent code set. As with a lack of room,
    // no input is consumed and no output counted.
    check_row(conv, &locale.lcd, mb_row{.name = "Big5 first", .input = {0xA4, 0x40}, .room = 8, .output = {}, .result = -1, .from_moved = 0, .from_left = 2, .room_used = 0});
}

// Every room from none to ample gives a prefix of the full run, with the
// values written back agreeing with each other.
TEST(MultibyteRuns, EveryRoomGivesAConsistentPrefix)
{
    XlcConv conv = open("multiByte", "charSet");
    for (const bytes &input : {bytes{0x41, 0x80, 0x42, 0x43, 0xA4, 0x40},
                               bytes{0xA4, 0x40, 0x80, 0xC6, 0x41, 0xF9, 0xFE, 0x41}}) {
        // The reference run. The first input gives 41 42 43 and stops before A4 40; the second
        // gives A4 40 C6 41 F9 FE and stops before the last 41.
        const auto full = convert<unsigned char>(conv, input, room(64));
        // The bound is inclusive, so the last pass has exactly the room the full run needs. For
        // the second input that means rooms 0 to 6: 0 and 1 hold no character, 2 and 3 hold one, 4
        // and 5 two, and 6 all three.
        for (int r = 0; r <= static_cast<int>(full.written.size()); r++) {
            SCOPED_TRACE(r);
            const auto part = convert<unsigned char>(conv, input, room(r));
            ASSERT_LE(static_cast<int>(part.area.size()), r);
            // A result of -1 is permitted here, not demanded by room: ASCII input with room 0
            // returns 0 and moves nothing, and so goes through the checks below with an empty
            // prefix.
            if (part.result == -1) {
                // Only a Big5 character can fail to fit.
                EXPECT_EQ(input[0] >= 0x80, true);
                EXPECT_EQ(part.from_moved, 0);
                EXPECT_EQ(part.to_moved, 0);
                continue;
            }
            EXPECT_EQ(part.written, bytes(full.written.begin(), full.written.begin() + part.to_moved));
            // How many input bytes a shortened run consumes is not fixed here, because skipped
            // bytes write nothing; what must hold is that the pointer and the count moved by the
            // same amount.
            EXPECT_EQ(part.from_left, static_cast<int>(input.size()) - part.from_moved);
            EXPECT_EQ(part.to_left, r - part.to_moved);
        }
    }
}

// Here one call takes one character or one unconvertible byte and stops: 80 41 consumes only the
// 80, where the run converter goes on and writes 41. Two other results differ from the run table:
// an ASCII character without room and empty input both give -1 instead of 0.
const std::vector<mb_row> char_rows = {
    {.name = "one ASCII character", .input = {0x41, 0x42}, .room = 8, .output = {0x41}, .result = 0, .from_moved = 1, .from_left = 1, .room_used = 1, .charset = cs::ascii},
    {.name = "one Big5 character", .input = {0xA4, 0x40, 0x41}, .room = 8, .output = {0xA4, 0x40}, .result = 0, .from_moved = 2, .from_left = 1, .room_used = 2, .charset = cs::big5},
    {.name = "an unconvertible byte alone", .input = {0x80, 0x41}, .room = 8, .output = {}, .result = 1, .from_moved = 1, .from_left = 1, .room_used = 0, .charset = cs::null},
    {.name = "a lone lead byte", .input = {0xA4}, .room = 8, .output = {}, .result = 1, .from_moved = 1, .from_left = 0, .room_used = 0, .charset = cs::null},
    {.name = "a Big5 character without room", .input = {0xA4, 0x40}, .room = 1, .output = {}, .result = -1, .from_moved = 0, .from_left = 2, .room_used = 0},
    {.name = "an ASCII character without room", .input = {0x41}, .room = 0, .output = {}, .result = -1, .from_moved = 0, .from_left = 1, .room_used = 0},
    {.name = "no input", .input = {}, .room = 8, .output = {}, .result = -1, .from_moved = 0, .from_left = 0, .room_used = 0},
};

TEST(MultibyteCharacter, Table)
{
    XlcConv conv = open("multiByte", "char");
    for (const mb_row &r : char_rows) {
        check_row(conv, big5_lcd(), r);
        // The same row without the charset argument, which must change nothing else.
        check_row(conv, big5_lcd(), r, 0);
    }
}

// The Big5 character comes first so that the ASCII one also shows the converter still works after
// a failure. ASCII does not depend on the missing code set.
TEST(MultibyteCharacter, WithoutABigFiveCodeSet)
{
    ascii_only_locale locale(big5_lcd());
    XlcConv conv = open("multiByte", "char");  // a converter of its own, for that locale data
    conv->state = reinterpret_cast<XPointer>(&locale.lcd);
    check_row(conv, &locale.lcd, mb_row{.name = "Big5", .input = {0xA4, 0x40}, .room = 8, .output = {}, .result = -1, .from_moved = 0, .from_left = 2, .room_used = 0});
    check_row(conv, &locale.lcd, mb_row{.name = "ASCII", .input = {0x41}, .room = 8, .output = {0x41}, .result = 0, .from_moved = 1, .from_left = 0, .room_used = 1, .charset = cs::ascii});
}

// Wide characters named after their multibyte forms in the Big5 locale.
struct wide_names {
    wchar_t b1, b2;  // A4 40, C6 41
    // This character does have a multibyte form, but a byte of 0x80 is neither ASCII nor a Big5
    // pair, so the converter has to reject it by looking at the form.
    wchar_t x1;      // the single byte 0x80
    // Its form is two bytes long like a Big5 character's, so the length alone cannot decide; the
    // byte values must be checked.
    wchar_t x2;      // C6 A1, which is no Big5 character of the set
    // Rejected in another way than the two above: the system's conversion itself fails, and there
    // is no form to look at. wide() checks that this holds.
    wchar_t n = L'\u00E9';  // no form in Big5
    wchar_t p = L'P', q = L'Q', r = L'R';
};

// Converts one whole character with the C library, under the process's current locale. The
// returned length must equal n, so an invalid, incomplete or shorter character is reported, and an
// invalid or incomplete one leaves the result 0. It does not suit NUL, for which mbrtowc returns 0
// whatever n is.
wchar_t wide_of(const char *mb, size_t n)
{
    mbstate_t state{};
    wchar_t wc = 0;
    EXPECT_EQ(mbrtowc(&wc, mb, n, &state), n);
    return wc;
}

wide_names wide()
{
    // Called for its effect, not its result, and before the first conversion: mbrtowc and wcrtomb
    // follow the current LC_CTYPE locale, and under another one the names would stand for other
    // characters or none.
    big5_lcd();
    wide_names w;
    w.b1 = wide_of("\xA4\x40", 2);
    w.b2 = wide_of("\xC6\x41", 2);
    w.x1 = wide_of("\x80", 1);
    w.x2 = wide_of("\xC6\xA1", 2);
    char buf[MB_LEN_MAX];
    mbstate_t state{};
    // Guards the rows that use n: if the C library had a form for it in this locale, their
    // expected counts of unconvertible characters would be wrong.
    EXPECT_EQ(wcrtomb(buf, w.n, &state), static_cast<size_t>(-1));
    return w;
}

using wc_row = row<wchar_t>;

TEST(WideRuns, Table)
{
    const wide_names w = wide();
    const wchar_t tag = 0xE0000;
    // Built inside the test because the wide values are known only once the locale is in place.
    // Input is counted in wide characters and room in bytes: b1, b2, r consumes 2 and writes 4.
    // With room for 3 bytes, b1 and b2 give only b1's two bytes, and the third stays unused. When
    // -1 is returned, characters skipped on the way are given back too: x1, p with no room leaves
    // both. Unlike the multibyte runs, empty input gives -1.
    const std::vector<wc_row> rows = {
        {.name = "an ASCII run ends before Big5", .input = {w.p, w.q, w.b1, w.r}, .room = 64, .output = {0x50, 0x51}, .result = 0, .from_moved = 2, .from_left = 2, .room_used = 2, .charset = cs::ascii},
        {.name = "a Big5 run ends before ASCII", .input = {w.b1, w.b2, w.r}, .room = 64, .output = {0xA4, 0x40, 0xC6, 0x41}, .result = 0, .from_moved = 2, .from_left = 1, .room_used = 4, .charset = cs::big5},
        {.name = "forms outside both sets inside an ASCII run", .input = {w.p, w.x1, w.x2, w.q}, .room = 64, .output = {0x50, 0x51}, .result = 2, .from_moved = 4, .from_left = 0, .room_used = 2, .charset = cs::ascii},
        {.name = "forms outside both sets around a Big5 run", .input = {w.x1, w.b1, w.x1, w.p}, .room = 64, .output = {0xA4, 0x40}, .result = 2, .from_moved = 3, .from_left = 1, .room_used = 2, .charset = cs::big5},
        {.name = "a character without a form", .input = {w.b1, w.n, w.b2}, .room = 64, .output = {0xA4, 0x40, 0xC6, 0x41}, .result = 1, .from_moved = 3, .from_left = 0, .room_used = 4, .charset = cs::big5},
        {.name = "a character without a form begins a stretch", .input = {w.n, w.b1, w.b2}, .room = 64, .output = {0xA4, 0x40, 0xC6, 0x41}, .result = 1, .from_moved = 3, .from_left = 0, .room_used = 4,
         .charset = cs::big5},
        // Found by fuzzing: glibc writes the language tags as no bytes at
        // all.  Among other characters they shifted the bytes of a stretch
        // onto the wrong characters; a stretch of nothing else made glibc
        // abort; alone, their form was read from bytes never written.
        {.name = "language tags among Big5", .input = {w.b1, tag, w.b2, tag}, .room = 64, .output = {0xA4, 0x40, 0xC6, 0x41}, .result = 2, .from_moved = 4, .from_left = 0, .room_used = 4, .charset = cs::big5},
        {.name = "language tags alone", .input = {tag, tag + 1, tag + 0x7F}, .room = 64, .output = {}, .result = 3, .from_moved = 3, .from_left = 0, .room_used = 0, .charset = cs::null},
        {.name = "only unconvertible characters", .input = {w.x1, w.x2}, .room = 64, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0, .charset = cs::null},
        {.name = "the wide NUL is ASCII", .input = {w.p, L'\0', w.q}, .room = 64, .output = {0x50, 0x00, 0x51}, .result = 0, .from_moved = 3, .from_left = 0, .room_used = 3, .charset = cs::ascii},
        // A run longer than the room ends where the room does; -1 only when
        // not even its first character fits.
        {.name = "an ASCII run ends where the room does", .input = {w.p, w.q, w.r}, .room = 2, .output = {0x50, 0x51}, .result = 0, .from_moved = 2, .from_left = 1, .room_used = 2, .charset = cs::ascii},
        {.name = "a Big5 run ends where the room does", .input = {w.b1, w.b2}, .room = 3, .output = {0xA4, 0x40}, .result = 0, .from_moved = 1, .from_left = 1, .room_used = 2, .charset = cs::big5},
        {.name = "a Big5 character without room", .input = {w.b1}, .room = 1, .output = {}, .result = -1, .from_moved = 0, .from_left = 1, .room_used = 0},
        {.name = "an ASCII character without room", .input = {w.x1, w.p}, .room = 0, .output = {}, .result = -1, .from_moved = 0, .from_left = 2, .room_used = 0},
        {.name = "no input", .input = {}, .room = 64, .output = {}, .result = -1, .from_moved = 0, .from_left = 0, .room_used = 0},
    };
    XlcConv conv = open("wideChar", "charSet");
    for (const wc_row &r : rows) {
        check_row(conv, big5_lcd(), r);
        // Again without the charset argument; output, counts and result must stay the same.
        check_row(conv, big5_lcd(), r, 0);
    }
}

TEST(WideRuns, WithoutABigFiveCodeSet)
{
    const wide_names w = wide();
    ascii_only_locale locale(big5_lcd());
    XlcConv conv = open("wideChar", "charSet");  // a converter of its own, for that locale data
    // As in the multibyte test, this ties the converter to a local of the test, so it serves only
    // the two rows below.
    conv->state = reinterpret_cast<XPointer>(&locale.lcd);
    check_row(conv, &locale.lcd, wc_row{.name = "Big5 first", .input = {w.b1}, .room = 8, .output = {}, .result = -1, .from_moved = 0, .from_left = 1, .room_used = 0});
    // Runs after the failed call on the same converter. The ASCII run must end at b1 without
    // needing its code set, which leaves b1 for the next call.
    check_row(conv, &locale.lcd, wc_row{.name = "ASCII then Big5", .input = {w.p, w.b1}, .room = 8, .output = {0x50}, .result = 0, .from_moved = 1, .from_left = 1, .room_used = 1, .charset = cs::ascii});
}

TEST(WideRuns, EveryRoomGivesAConsistentPrefix)
{
    const wide_names w = wide();
    XlcConv conv = open("wideChar", "charSet");
    for (const std::vector<wchar_t> &input : {std::vector<wchar_t>{w.p, w.x1, w.q, w.r, w.b1},
                                              std::vector<wchar_t>{w.b1, w.n, w.b2, w.b1, w.p}}) {
        const auto full = convert<wchar_t>(conv, input, room(64));
        // Bytes the first character needs: 2 for the input that begins with b1, 1 for the one that
        // begins with P. Below that the call must fail; from there on it must succeed.
        const int first = input[0] == w.b1 ? 2 : 1;
        for (int r = 0; r <= static_cast<int>(full.written.size()); r++) {
            SCOPED_TRACE(r);
            const auto part = convert<wchar_t>(conv, input, room(r));
            // Stricter than the multibyte test: -1 is required, even for ASCII with room 0. Input
            // and room must be untouched, so that a caller can retry with a larger buffer.
            if (r < first) {
                EXPECT_EQ(part.result, -1);
                EXPECT_EQ(part.from_moved, 0);
                EXPECT_EQ(part.to_left, r);
                continue;
            }
            EXPECT_GE(part.result, 0);
            EXPECT_EQ(part.written, bytes(full.written.begin(), full.written.begin() + part.to_moved));
            // Wide characters on this side, bytes on the next line. For b1, n, b2, b1, p with room
            // 4, two Big5 characters are written and to_left is 0, while from_left still counts
            // whole characters.
            EXPECT_EQ(part.from_left, static_cast<int>(input.size()) - part.from_moved);
            EXPECT_EQ(part.to_left, r - part.to_moved);
            // Once the first character fits, each call must write something, or a caller that
            // loops until its input is used up could stay in place.
            EXPECT_GT(part.to_moved, 0);
        }
    }
}

}  // namespace
}  // namespace vozid5::test
