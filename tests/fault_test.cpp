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
// characters, as the Compound Text the module writes (7 bytes), or as
// UTF-8.
sample_text sample()
{
    const known_characters &k = characters();
    sample_text t;
    t.big5 = cat({{'A'}, k.x});
    t.ct = cat({{'A', 0x1B, '$', ')', 'G', 0xC4, 0xA1}});
    t.wide = {L'A', wide_of(k.x).value()};
    t.utf8 = cat({{'A'}, iconv_bytes("UTF-8", "BIG5", k.x).value()});
    return t;
}

// How a conversion ends a call: a text converter goes on until its input
// or its room runs out (the Compound Text and UTF-8 converters), a run
// converter cuts one run of a charset per call, big5_mbtocs one character,
// a joiner joins one segment.
enum class shape { text, run, one_character, joiner };

shape shape_of(const module_conversion &k)
{
    if (k.procedure == "big5_mbtocs")
        return shape::one_character;
    if (k.charset_given())
        return shape::joiner;
    if (std::string_view(k.to_type) == "charSet")
        return shape::run;
    return shape::text;
}

// The sample's length in the conversion's input units.
long sample_length(const module_conversion &k, const sample_text &t)
{
    return k.wide_in() ? static_cast<long>(t.wide.size())
           : k.reads_compound_text() ? static_cast<long>(t.ct.size())
           : k.reads_utf8() ? static_cast<long>(t.utf8.size())
                            : static_cast<long>(t.big5.size());
}

// What every conversion of the module's list does at each fault, each row
// checked against the same call with ample room (the reference).
struct fault {
    const char *name;
    raw_call call;
    void (*check)(const module_conversion &k, const sample_text &t, const raw_outcome &reference, const raw_outcome &o);
};

void nothing_read_or_written(const module_conversion &k, const raw_outcome &o)
{
    EXPECT_EQ(o.from_moved, 0);
    EXPECT_EQ(o.to_moved, 0);
    EXPECT_EQ(o.room_used, 0);
    // No input: an empty run, or -1 where the converter must take a
    // character; the others an empty result.
    const shape s = shape_of(k);
    const bool refuses = s == shape::one_character || k.procedure == "big5_wcstocs";
    EXPECT_EQ(o.result, refuses ? -1 : 0);
    if (s == shape::run && !refuses) {
        EXPECT_TRUE(o.charset_touched && o.charset == nullptr) << "an empty run reports no charset";
    }
}

const fault faults[] = {
    {"no input", {.from_left = 0},
     [](const module_conversion &k, const sample_text &, const raw_outcome &, const raw_outcome &o) {
         nothing_read_or_written(k, o);
         EXPECT_EQ(o.from_left, 0);
     }},
    {"a negative count", {.from_left = -1},
     [](const module_conversion &k, const sample_text &, const raw_outcome &, const raw_outcome &o) {
         nothing_read_or_written(k, o);
         EXPECT_EQ(o.from_left, -1);
     }},
    // No room at all: a text converter ends the text, all of it counted,
    // so that a caller that loops while input is left sees it end; the run
    // converter of Big5 and of UTF-8 gives an empty ASCII run (as when an
    // ASCII character does not fit); the others refuse.
    {"no room", {.room = 0},
     [](const module_conversion &k, const sample_text &t, const raw_outcome &, const raw_outcome &o) {
         EXPECT_EQ(o.to_moved, 0);
         EXPECT_EQ(o.room_used, 0);
         switch (shape_of(k)) {
         case shape::text:
             EXPECT_EQ(o.from_left, 0);
             EXPECT_EQ(o.from_moved, sample_length(k, t));
             EXPECT_EQ(o.result, sample_length(k, t));
             break;
         case shape::run:
             if (k.procedure != "big5_wcstocs") {
                 EXPECT_EQ(o.result, 0);
                 EXPECT_EQ(o.from_moved, 0);
                 break;
             }
             [[fallthrough]];
         default:
             EXPECT_EQ(o.result, -1);
             EXPECT_EQ(o.from_moved, 0);
             EXPECT_EQ(o.from_left, sample_length(k, t));
         }
     }},
    {"a negative room", {.room = -1},
     [](const module_conversion &k, const sample_text &t, const raw_outcome &, const raw_outcome &o) {
         EXPECT_EQ(o.to_moved, 0);
         EXPECT_EQ(o.room_used, 0);
         if (shape_of(k) == shape::text) {
             EXPECT_EQ(o.from_left, 0);
             EXPECT_EQ(o.result, sample_length(k, t));
         } else {
             EXPECT_LE(o.result, 0);
             EXPECT_EQ(o.from_moved, 0);
         }
     }},
    // Nothing is sized from the room, the arguments are only looked at
    // where they are given: as an ample room does.
    {"a room of nearly INT_MAX", {.room = INT_MAX - 8},
     [](const module_conversion &, const sample_text &, const raw_outcome &reference, const raw_outcome &o) {
         EXPECT_EQ(o.result, reference.result);
         EXPECT_EQ(o.from_moved, reference.from_moved);
         EXPECT_EQ(o.to_moved, reference.to_moved);
         EXPECT_EQ(o.room_used, reference.room_used);
         EXPECT_EQ(o.charset, reference.charset);
     }},
    {"num_args -1", {.num_args = -1},
     [](const module_conversion &, const sample_text &, const raw_outcome &reference, const raw_outcome &o) {
         EXPECT_EQ(o.result, reference.result);
         EXPECT_EQ(o.from_moved, reference.from_moved);
         EXPECT_EQ(o.to_moved, reference.to_moved);
         EXPECT_FALSE(o.charset_touched);
     }},
    {"no arguments", {.num_args = 0, .null_args = true},
     [](const module_conversion &, const sample_text &, const raw_outcome &reference, const raw_outcome &o) {
         EXPECT_EQ(o.result, reference.result);
         EXPECT_EQ(o.from_moved, reference.from_moved);
         EXPECT_EQ(o.to_moved, reference.to_moved);
         EXPECT_FALSE(o.charset_touched);
     }},
    // A null *to: nothing is stored, *to stays null, and *to_left goes
    // down by what would have been written.
    {"a null output pointer", {.null_to = true},
     [](const module_conversion &, const sample_text &, const raw_outcome &reference, const raw_outcome &o) {
         EXPECT_EQ(o.result, reference.result);
         EXPECT_TRUE(o.to_null);
         EXPECT_EQ(o.from_moved, reference.from_moved);
         EXPECT_EQ(o.room_used, reference.room_used);
     }},
};

TEST(Faults, EveryConversionAtEveryFault)
{
    XLCd lcd = big5_lcd();
    const sample_text text = sample();
    for (const module_conversion &k : module_conversions) {
        const raw_outcome reference = call_conversion(lcd, k, text, {});
        ASSERT_GE(reference.result, 0) << k.procedure;
        for (const fault &f : faults) {
            SCOPED_TRACE(std::string(k.procedure) + ": " + f.name);
            f.check(k, text, reference, call_conversion(lcd, k, text, f.call));
        }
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
