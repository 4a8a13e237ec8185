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

enum class fault { zero_count, negative_count, negative_room, huge_room, negative_num_args, null_args };

struct fault_row {
    fault what;
    int kind;  // index into module_conversions
    int result;
    long from_moved;  // input units
    int from_left;
    long to_moved;    // output units
    int room_used;
    charset_is charset = charset_is::untouched;
};

// The input of each kind: A and one Big5 character, as Big5, as wide
// characters or as the Compound Text the module writes (7 bytes).
struct call {
    std::vector<unsigned char> big5, ct;
    std::vector<wchar_t> wide;
};

call inputs()
{
    const known_characters &k = characters();
    call c;
    c.big5 = cat({{'A'}, k.x});
    c.ct = cat({{'A', 0x1B, '$', ')', 'G', 0xC4, 0xA1}});
    c.wide = {L'A', wide_of(k.x).value()};
    return c;
}

TEST(Faults, CountsRoomsAndArguments)
{
    using f = fault;
    using cs = charset_is;
    const std::vector<fault_row> rows = {
        // No input at all: nothing read or written.  The segment converters
        // for wide characters and for one character answer -1, the others
        // an empty result; big5_mbstocs reports a null charset.
        {f::zero_count, 0, 0, 0, 0, 0, 0},   {f::zero_count, 1, 0, 0, 0, 0, 0},
        {f::zero_count, 2, 0, 0, 0, 0, 0},   {f::zero_count, 3, 0, 0, 0, 0, 0},
        {f::zero_count, 4, 0, 0, 0, 0, 0, cs::null}, {f::zero_count, 5, -1, 0, 0, 0, 0},
        {f::zero_count, 6, -1, 0, 0, 0, 0},  {f::zero_count, 7, 0, 0, 0, 0, 0},
        {f::zero_count, 8, 0, 0, 0, 0, 0},
        // A negative count reads nothing and is left as it was.
        {f::negative_count, 0, 0, 0, -1, 0, 0},  {f::negative_count, 1, 0, 0, -1, 0, 0},
        {f::negative_count, 2, 0, 0, -1, 0, 0},  {f::negative_count, 3, 0, 0, -1, 0, 0},
        {f::negative_count, 4, 0, 0, -1, 0, 0, cs::null}, {f::negative_count, 5, -1, 0, -1, 0, 0},
        {f::negative_count, 6, -1, 0, -1, 0, 0}, {f::negative_count, 7, 0, 0, -1, 0, 0},
        {f::negative_count, 8, 0, 0, -1, 0, 0},
        // A negative room holds nothing: the Compound Text converters count
        // all the input as left; the segment converters stop (big5_mbstocs
        // with an empty ASCII run, as when an ASCII character does not fit).
        {f::negative_room, 0, 3, 0, 3, 0, 0},  {f::negative_room, 1, 2, 0, 2, 0, 0},
        {f::negative_room, 2, 7, 0, 7, 0, 0},  {f::negative_room, 3, 7, 0, 7, 0, 0},
        {f::negative_room, 4, 0, 0, 3, 0, 0, cs::ascii}, {f::negative_room, 5, -1, 0, 2, 0, 0},
        {f::negative_room, 6, -1, 0, 3, 0, 0}, {f::negative_room, 7, -1, 0, 3, 0, 0},
        {f::negative_room, 8, -1, 0, 3, 0, 0},
        // A room of nearly INT_MAX with a short input: the same as any ample
        // room, and nothing is sized from the room.
        {f::huge_room, 0, 0, 3, 0, 10, 10},  {f::huge_room, 1, 0, 2, 0, 10, 10},
        {f::huge_room, 2, 0, 7, 0, 3, 3},    {f::huge_room, 3, 0, 7, 0, 2, 2},
        {f::huge_room, 4, 0, 1, 2, 1, 1, cs::ascii}, {f::huge_room, 5, 0, 1, 1, 1, 1, cs::ascii},
        {f::huge_room, 6, 0, 1, 2, 1, 1, cs::ascii}, {f::huge_room, 7, 0, 3, 0, 3, 3},
        {f::huge_room, 8, 0, 3, 0, 2, 2},
        // num_args negative, and args null with num_args 0: converted as
        // usual, with no charset stored.
        {f::negative_num_args, 0, 0, 3, 0, 10, 10}, {f::negative_num_args, 4, 0, 1, 2, 1, 1},
        {f::negative_num_args, 5, 0, 1, 1, 1, 1},   {f::negative_num_args, 6, 0, 1, 2, 1, 1},
        {f::negative_num_args, 7, 0, 3, 0, 3, 3},   {f::negative_num_args, 8, 0, 3, 0, 2, 2},
        {f::null_args, 2, 0, 7, 0, 3, 3},           {f::null_args, 4, 0, 1, 2, 1, 1},
        {f::null_args, 5, 0, 1, 1, 1, 1},           {f::null_args, 6, 0, 1, 2, 1, 1},
        {f::null_args, 7, 0, 3, 0, 3, 3},           {f::null_args, 8, 0, 3, 0, 2, 2},
    };
    XLCd lcd = big5_lcd();
    const call c = inputs();
    const XlcCharSet ascii = charset_of(lcd, 0);
    for (const fault_row &r : rows) {
        const module_conversion &k = module_conversions[r.kind];
        SCOPED_TRACE(std::string(k.from_type) + " to " + k.to_type + ", fault " +
                     std::to_string(static_cast<int>(r.what)));
        host_converter conv(lcd, k.from_type, k.to_type);
        const bool wide_in = k.from == text_kind::wide;
        const std::vector<unsigned char> &bytes_in = k.from == text_kind::compound_text ? c.ct : c.big5;
        guarded<unsigned char> in_bytes(bytes_in);
        guarded<wchar_t> in_wide(c.wide);
        const XPointer start = wide_in ? reinterpret_cast<XPointer>(in_wide.data())
                                       : reinterpret_cast<XPointer>(in_bytes.data());
        const int length = static_cast<int>(wide_in ? c.wide.size() : bytes_in.size());
        // An area for what the input yields, whatever room is claimed.
        guarded<wchar_t> out(64);
        XPointer from = start, to = reinterpret_cast<XPointer>(out.data());
        int from_left = r.what == fault::zero_count ? 0 : r.what == fault::negative_count ? -1 : length;
        const int room = r.what == fault::negative_room ? -1 : r.what == fault::huge_room ? INT_MAX - 8 : 64;
        int to_left = room;
        XlcCharSetRec untouched{};
        XlcCharSet charset = &untouched;
        XPointer args[1] = {k.charset_given ? reinterpret_cast<XPointer>(ascii) : reinterpret_cast<XPointer>(&charset)};
        const int num_args = r.what == fault::negative_num_args ? -1 : r.what == fault::null_args ? 0 : 1;
        const int result = _XlcConvert(conv.get(), &from, &from_left, &to, &to_left,
                                       r.what == fault::null_args ? nullptr : args, num_args);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ((from - start) / (wide_in ? static_cast<long>(sizeof(wchar_t)) : 1), r.from_moved);
        EXPECT_EQ(from_left, r.from_left);
        EXPECT_EQ((to - reinterpret_cast<XPointer>(out.data())) / (k.wide_out ? static_cast<long>(sizeof(wchar_t)) : 1),
                  r.to_moved);
        EXPECT_EQ(room - to_left, r.room_used);
        if (r.charset == charset_is::untouched)
            EXPECT_EQ(charset, &untouched);
        else
            EXPECT_EQ(charset, r.charset == charset_is::ascii ? ascii : nullptr);
    }
}

// A null *to: nothing is stored, *to stays null, and *to_left goes down by
// what would have been written, in every converter.
TEST(Faults, ANullOutputPointerCountsWithoutStoring)
{
    XLCd lcd = big5_lcd();
    const call c = inputs();
    const int expected_room_used[] = {10, 10, 3, 2, 1, 1, 1, 3, 2};
    for (int i = 0; i < 9; i++) {
        const module_conversion &k = module_conversions[i];
        SCOPED_TRACE(std::string(k.from_type) + " to " + k.to_type);
        host_converter conv(lcd, k.from_type, k.to_type);
        const bool wide_in = k.from == text_kind::wide;
        const std::vector<unsigned char> &bytes_in = k.from == text_kind::compound_text ? c.ct : c.big5;
        XPointer from = wide_in ? reinterpret_cast<XPointer>(const_cast<wchar_t *>(c.wide.data()))
                                : reinterpret_cast<XPointer>(const_cast<unsigned char *>(bytes_in.data()));
        int from_left = static_cast<int>(wide_in ? c.wide.size() : bytes_in.size());
        XPointer to = nullptr;
        int to_left = 64;
        XlcCharSet charset = nullptr;
        XPointer args[1] = {k.charset_given ? reinterpret_cast<XPointer>(charset_of(lcd, 0))
                                            : reinterpret_cast<XPointer>(&charset)};
        EXPECT_EQ(_XlcConvert(conv.get(), &from, &from_left, &to, &to_left, args, 1), 0);
        EXPECT_EQ(to, nullptr);
        EXPECT_EQ(64 - to_left, expected_room_used[i]);
    }
}

// The client's setlocale failed for want of the glibc Big5 locale, so the
// process runs in the C locale: the converters of wide characters find no
// Big5 form for any Chinese character and skip and count it; the rest of
// the text comes through.
TEST(Faults, WithoutTheGlibcBigFiveLocale)
{
    XLCd lcd = big5_lcd();
    const call c = inputs();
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
    const call c = inputs();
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
