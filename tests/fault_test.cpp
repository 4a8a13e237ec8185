// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What the converters do when the caller or the platform is at fault:
// counts of no input, rooms of none or of nearly INT_MAX, arguments absent,
// no glibc Big5 locale, no X locale data, and a second load while the
// converters of the first are still open.  Each row here is a row of the
// README's table of faults.
#include <gtest/gtest.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "support/characters.h"
#include "support/rows.h"

namespace vozid5::test {
namespace {

// The sample of each kind: A and one Big5 character, as Big5, as wide
// characters or as the Compound Text the module writes (7 bytes).
sample_text sample()
{
    const known_characters &k = characters();
    sample_text t;
    t.big5 = cat({{'A'}, k.x});
    t.ct = cat({{'A', 0x1B, '$', ')', 'G', 0xC4, 0xA1}});
    t.wide = {L'A', wide_of(k.x).value()};
    return t;
}

struct fault_row {
    const char *name;
    const char *procedure;
    raw_call call;
    // What the call wrote back.
    int result;
    long from_moved;
    int from_left;
    long to_moved;
    int room_used;
    charset_is charset = charset_is::untouched;
};

constexpr raw_call no_input{.from_left = 0};
constexpr raw_call negative_count{.from_left = -1};
constexpr raw_call negative_room{.room = -1};
constexpr raw_call huge_room{.room = INT_MAX - 8};
constexpr raw_call negative_num_args{.num_args = -1};
constexpr raw_call no_arguments{.num_args = 0, .null_args = true};

using cs = charset_is;

// No input at all reads and writes nothing.  The segment converters for
// wide characters and for one character answer -1, the others an empty
// result; big5_mbstocs reports a null charset.  A negative count reads
// nothing and is left as it was.
const fault_row count_rows[] = {
    {.name = "no input", .procedure = "big5_mbstocts", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_wcstocts", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_ctstombs", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_ctstowcs", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_mbstocs", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0, .charset = cs::null},
    {.name = "no input", .procedure = "big5_wcstocs", .call = no_input, .result = -1, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_mbtocs", .call = no_input, .result = -1, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_cstombs", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "no input", .procedure = "big5_cstowcs", .call = no_input, .result = 0, .from_moved = 0, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_mbstocts", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_wcstocts", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_ctstombs", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_ctstowcs", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_mbstocs", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0, .charset = cs::null},
    {.name = "a negative count", .procedure = "big5_wcstocs", .call = negative_count, .result = -1, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_mbtocs", .call = negative_count, .result = -1, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_cstombs", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
    {.name = "a negative count", .procedure = "big5_cstowcs", .call = negative_count, .result = 0, .from_moved = 0, .from_left = -1, .to_moved = 0, .room_used = 0},
};

// A negative room holds nothing: the Compound Text converters consume and
// count all the input, as with no room at all; big5_mbstocs ends with an empty ASCII run, as when an
// ASCII character does not fit; the other segment converters answer -1,
// with nothing written back.
const fault_row room_rows[] = {
    {.name = "a negative room", .procedure = "big5_mbstocts", .call = negative_room, .result = 3, .from_moved = 3, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_wcstocts", .call = negative_room, .result = 2, .from_moved = 2, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_ctstombs", .call = negative_room, .result = 7, .from_moved = 7, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_ctstowcs", .call = negative_room, .result = 7, .from_moved = 7, .from_left = 0, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_mbstocs", .call = negative_room, .result = 0, .from_moved = 0, .from_left = 3, .to_moved = 0, .room_used = 0, .charset = cs::ascii},
    {.name = "a negative room", .procedure = "big5_wcstocs", .call = negative_room, .result = -1, .from_moved = 0, .from_left = 2, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_mbtocs", .call = negative_room, .result = -1, .from_moved = 0, .from_left = 3, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_cstombs", .call = negative_room, .result = -1, .from_moved = 0, .from_left = 3, .to_moved = 0, .room_used = 0},
    {.name = "a negative room", .procedure = "big5_cstowcs", .call = negative_room, .result = -1, .from_moved = 0, .from_left = 3, .to_moved = 0, .room_used = 0},
};

// A room of nearly INT_MAX, num_args negative, and args null with num_args
// 0 convert as an ample room does, with no charset stored without
// arguments; nothing is sized from the room.
const fault_row argument_rows[] = {
    {.name = "a huge room", .procedure = "big5_mbstocts", .call = huge_room, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 10, .room_used = 10},
    {.name = "a huge room", .procedure = "big5_wcstocts", .call = huge_room, .result = 0, .from_moved = 2, .from_left = 0, .to_moved = 10, .room_used = 10},
    {.name = "a huge room", .procedure = "big5_ctstombs", .call = huge_room, .result = 0, .from_moved = 7, .from_left = 0, .to_moved = 3, .room_used = 3},
    {.name = "a huge room", .procedure = "big5_ctstowcs", .call = huge_room, .result = 0, .from_moved = 7, .from_left = 0, .to_moved = 2, .room_used = 2},
    {.name = "a huge room", .procedure = "big5_mbstocs", .call = huge_room, .result = 0, .from_moved = 1, .from_left = 2, .to_moved = 1, .room_used = 1, .charset = cs::ascii},
    {.name = "a huge room", .procedure = "big5_wcstocs", .call = huge_room, .result = 0, .from_moved = 1, .from_left = 1, .to_moved = 1, .room_used = 1, .charset = cs::ascii},
    {.name = "a huge room", .procedure = "big5_mbtocs", .call = huge_room, .result = 0, .from_moved = 1, .from_left = 2, .to_moved = 1, .room_used = 1, .charset = cs::ascii},
    {.name = "a huge room", .procedure = "big5_cstombs", .call = huge_room, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 3, .room_used = 3},
    {.name = "a huge room", .procedure = "big5_cstowcs", .call = huge_room, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 2, .room_used = 2},
    {.name = "num_args -1", .procedure = "big5_mbstocts", .call = negative_num_args, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 10, .room_used = 10},
    {.name = "num_args -1", .procedure = "big5_mbstocs", .call = negative_num_args, .result = 0, .from_moved = 1, .from_left = 2, .to_moved = 1, .room_used = 1},
    {.name = "num_args -1", .procedure = "big5_wcstocs", .call = negative_num_args, .result = 0, .from_moved = 1, .from_left = 1, .to_moved = 1, .room_used = 1},
    {.name = "num_args -1", .procedure = "big5_mbtocs", .call = negative_num_args, .result = 0, .from_moved = 1, .from_left = 2, .to_moved = 1, .room_used = 1},
    {.name = "num_args -1", .procedure = "big5_cstombs", .call = negative_num_args, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 3, .room_used = 3},
    {.name = "num_args -1", .procedure = "big5_cstowcs", .call = negative_num_args, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 2, .room_used = 2},
    {.name = "no arguments", .procedure = "big5_ctstombs", .call = no_arguments, .result = 0, .from_moved = 7, .from_left = 0, .to_moved = 3, .room_used = 3},
    {.name = "no arguments", .procedure = "big5_mbstocs", .call = no_arguments, .result = 0, .from_moved = 1, .from_left = 2, .to_moved = 1, .room_used = 1},
    {.name = "no arguments", .procedure = "big5_wcstocs", .call = no_arguments, .result = 0, .from_moved = 1, .from_left = 1, .to_moved = 1, .room_used = 1},
    {.name = "no arguments", .procedure = "big5_mbtocs", .call = no_arguments, .result = 0, .from_moved = 1, .from_left = 2, .to_moved = 1, .room_used = 1},
    {.name = "no arguments", .procedure = "big5_cstombs", .call = no_arguments, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 3, .room_used = 3},
    {.name = "no arguments", .procedure = "big5_cstowcs", .call = no_arguments, .result = 0, .from_moved = 3, .from_left = 0, .to_moved = 2, .room_used = 2},
};

void check_fault_rows(const fault_row *rows, size_t n)
{
    XLCd lcd = big5_lcd();
    const sample_text text = sample();
    for (size_t i = 0; i < n; i++) {
        const fault_row &r = rows[i];
        SCOPED_TRACE(std::string(r.procedure) + ": " + r.name);
        const raw_outcome o = call_conversion(lcd, conversion_named(r.procedure), text, r.call);
        EXPECT_EQ(o.result, r.result);
        EXPECT_EQ(o.from_moved, r.from_moved);
        EXPECT_EQ(o.from_left, r.from_left);
        EXPECT_EQ(o.to_moved, r.to_moved);
        EXPECT_EQ(o.room_used, r.room_used);
        if (r.charset == charset_is::untouched)
            EXPECT_FALSE(o.charset_touched);
        else
            EXPECT_EQ(o.charset, r.charset == charset_is::ascii ? charset_of(lcd, 0) : nullptr);
    }
}

TEST(Faults, CountsOfNoInput) { check_fault_rows(count_rows, std::size(count_rows)); }
TEST(Faults, RoomsOfNone) { check_fault_rows(room_rows, std::size(room_rows)); }
TEST(Faults, HugeRoomsAndAbsentArguments) { check_fault_rows(argument_rows, std::size(argument_rows)); }

// A null *to: nothing is stored, *to stays null, and *to_left goes down by
// what would have been written, in every converter.
TEST(Faults, ANullOutputPointerCountsWithoutStoring)
{
    const struct {
        const char *procedure;
        int room_used;
    } rows[] = {
        {"big5_mbstocts", 10}, {"big5_wcstocts", 10}, {"big5_ctstombs", 3}, {"big5_ctstowcs", 2}, {"big5_mbstocs", 1},
        {"big5_wcstocs", 1},   {"big5_mbtocs", 1},    {"big5_cstombs", 3},  {"big5_cstowcs", 2},
    };
    XLCd lcd = big5_lcd();
    const sample_text text = sample();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.procedure);
        const raw_outcome o = call_conversion(lcd, conversion_named(r.procedure), text, {.null_to = true});
        EXPECT_EQ(o.result, 0);
        EXPECT_TRUE(o.to_null);
        EXPECT_EQ(o.room_used, r.room_used);
    }
}

// The client's setlocale failed for want of the glibc Big5 locale, so the
// process runs in the C locale: the converters of wide characters find no
// Big5 form for any Chinese character and skip and count it; the rest of
// the text comes through.
TEST(Faults, WithoutTheGlibcBigFiveLocale)
{
    XLCd lcd = big5_lcd();
    const sample_text c = sample();
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    const bytes ascii_designation = {0x1B, '(', 'B'};

    host_converter wcstocts(lcd, "wideChar", "compoundText");
    const auto encoded = convert<wchar_t>(wcstocts.get(), c.wide, room(64));
    EXPECT_EQ(encoded.result, 1);
    EXPECT_EQ(encoded.written, cat({ascii_designation, {'A'}}));

    host_converter ctstowcs(lcd, "compoundText", "wideChar");
    const auto decoded = convert<unsigned char, wchar_t>(ctstowcs.get(), c.ct, room(64));
    EXPECT_EQ(decoded.result, 2);  // the Big5 pair the C locale refuses
    EXPECT_EQ(decoded.written, std::vector<wchar_t>{L'A'});

    host_converter cstowcs(lcd, "charSet", "wideChar");
    const auto joined = convert<unsigned char, wchar_t>(cstowcs.get(), c.big5, room(64));
    EXPECT_EQ(joined.result, 2);
    EXPECT_EQ(joined.written, std::vector<wchar_t>{L'A'});

    host_converter wcstocs(lcd, "wideChar", "charSet");
    const auto run = convert<wchar_t>(wcstocs.get(), c.wide, room(64));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.written, bytes{'A'});

    // The multibyte converters do not depend on the process's locale.
    host_converter mbstocts(lcd, "multiByte", "compoundText");
    EXPECT_EQ(convert<unsigned char>(mbstocts.get(), c.big5, room(64)).result, 0);
    setlocale(LC_ALL, "zh_TW.BIG5");
}

// libX11 without locale data for the name it is asked for (as when
// Debian's libx11-data is not installed): the entry point gets no locale
// data from the host, creates nothing and returns null, and libX11 goes on
// to its other loaders.
TEST(Faults, WithoutTheXLocaleData)
{
    EXPECT_EQ(module_entry()("zz_ZZ.BIG5"), nullptr);
}

// A second load replaces the descriptors and forgets the answers kept from
// the first; converters opened on the first locale data go on working, and
// so do those of the second.
TEST(Faults, ASecondLoadWhileConvertersOfTheFirstAreOpen)
{
    XLCd first = big5_lcd();
    const sample_text c = sample();
    host_converter encoder(first, "multiByte", "compoundText");
    host_converter decoder(first, "compoundText", "multiByte");
    const auto before = convert<unsigned char>(encoder.get(), c.big5, room(64));
    ASSERT_EQ(before.result, 0);

    XLCd second = module_entry()("zh_TW.BIG5");
    ASSERT_NE(second, nullptr);
    const auto after = convert<unsigned char>(encoder.get(), c.big5, room(64));
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(after.written, before.written);
    const auto back = convert<unsigned char>(decoder.get(), after.written, room(64));
    EXPECT_EQ(back.written, c.big5);

    host_converter second_encoder(second, "multiByte", "compoundText");
    EXPECT_EQ(convert<unsigned char>(second_encoder.get(), c.big5, room(64)).written, before.written);
    _XlcDestroyLC(second);
    EXPECT_EQ(convert<unsigned char>(encoder.get(), c.big5, room(64)).written, before.written);
}

}  // namespace
}  // namespace vozid5::test
