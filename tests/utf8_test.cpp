// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The Big5 locale's conversions of UTF-8 text, which libX11's Xutf8 calls
// open, and the forms of Compound Text that emacs, the EUC-TW peer and
// HKSCS clients write, all through the converters libX11 opens in the
// module's locale and checked against iconv.
#include <gtest/gtest.h>

#include <string>

#include "support/characters.h"
#include "support/broken_headers.h"
#include "support/rows.h"

namespace vozid5::test {
namespace {

const bytes ascii_designation = {0x1B, 0x28, 0x42};
const bytes plane1 = {0x1B, 0x24, 0x29, 0x47};
const bytes latin1_designation = {0x1B, 0x2D, 0x41};
const bytes utf8_begin = {0x1B, 0x25, 0x47}, utf8_end = {0x1B, 0x25, 0x40};

XlcConv open(const char *from, const char *to)
{
    XlcConv conv = _XlcOpenConverter(big5_lcd(), from, big5_lcd(), to);
    EXPECT_NE(conv, nullptr) << from << " to " << to;
    EXPECT_TRUE(conv != nullptr && in_module(reinterpret_cast<const void *>(conv->methods->convert)))
        << from << " to " << to << " is not the module's";
    return conv;
}

int size(const bytes &b) { return static_cast<int>(b.size()); }

using mb_row = row<unsigned char>;

mb_row whole(const char *name, const bytes &in, const bytes &out, int result)
{
    return {name, in, 256, out, result, size(in), 0, size(out)};
}

bytes utf8(const std::string &s) { return bytes_of(s); }
bytes big5(const std::string &s) { return in("BIG5", s); }

// The CNS 11643 Compound Text of a text of Chinese of plane 1.
bytes cns1(const std::string &s) { return cat({plane1, in("EUC-TW", s)}); }

// ---------------------------------------------------------------------------
// Which conversions are the module's

TEST(Utf8Conversions, TheLocalesUtf8ConversionsAreTheModules)
{
    for (const module_conversion &k : module_conversions) {
        if (std::string_view(k.from_type) != "utf8String" && std::string_view(k.to_type) != "utf8String")
            continue;
        SCOPED_TRACE(k.procedure);
        open(k.from_type, k.to_type);
    }
    // The rest stay libX11's own: STRING is Latin-1, which libX11 knows.
    for (auto [from, to] : {std::pair{"utf8String", "string"}, std::pair{"string", "utf8String"}}) {
        host_converter conv(big5_lcd(), from, to);
        ASSERT_NE(conv.get(), nullptr);
        EXPECT_FALSE(in_module(reinterpret_cast<const void *>(conv.get()->methods->convert))) << from << " to " << to;
    }
}

// ---------------------------------------------------------------------------
// Big5 and UTF-8

TEST(BigFiveToUtf8, Table)
{
    const std::vector<mb_row> rows = {
        whole("ASCII is copied", {0x41, 0x09, 0x00, 0x1B}, {0x41, 0x09, 0x00, 0x1B}, 0),
        whole("Chinese", big5("中文 A"), utf8("中文 A"), 0),
        // libX11's own Big5 table lacks these; glibc has them.
        whole("the characters from F9D6 on", {0xF9, 0xD6, 0xF9, 0xFE}, iconv_bytes("UTF-8", "BIG5", {0xF9, 0xD6, 0xF9, 0xFE}).value(), 0),
        whole("bytes of no character", {0x80, 0x41, 0xFF, 0xFA, 0x40}, {0x41, 0x40}, 3),
        whole("a code the system maps to private use", {0xC7, 0x40}, iconv_bytes("UTF-8", "BIG5", {0xC7, 0x40}).value(), 0),
        whole("a lead byte at the end", {0x41, 0xA4}, {0x41}, 1),
        {.name = "a character that does not fit", .input = big5("A中"), .room = 3, .output = {0x41}, .result = 2, .from_moved = 1, .from_left = 2, .room_used = 1},
        {.name = "no room at all ends the text", .input = big5("A"), .room = 0, .output = {}, .result = 1, .from_moved = 1, .from_left = 0, .room_used = 0},
    };
    XlcConv conv = open("multiByte", "utf8String");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(Utf8ToBigFive, Table)
{
    const std::vector<mb_row> rows = {
        whole("ASCII and Chinese", utf8("A中文B"), big5("A中文B"), 0),
        whole("a character Big5 lacks counts its bytes", utf8("é한😀中"), big5("中"), 9),
        whole("malformed UTF-8", {0xFF, 0xC0, 0x80, 0xED, 0xA0, 0x80, 0xE4, 0xB8, 0x41}, {0x41}, 8),
        {.name = "a character that does not fit", .input = utf8("A中"), .room = 2, .output = {0x41}, .result = 3, .from_moved = 1, .from_left = 3, .room_used = 1},
    };
    XlcConv conv = open("utf8String", "multiByte");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(Utf8ToCompoundText, Table)
{
    const bytes han = utf8("한"), emoji = utf8("😀");
    const std::vector<mb_row> rows = {
        whole("Chinese as CNS 11643, as from Big5", utf8("A中文"), cat({ascii_designation, {0x41}, cns1("中文")}), 0),
        whole("Latin-1 in G1", utf8("café"), cat({ascii_designation, utf8("caf"), latin1_designation, {0xE9}}), 0),
        whole("what no designated set holds, in a UTF-8 segment", utf8("A한😀B"),
              cat({ascii_designation, {0x41}, utf8_begin, han, emoji, utf8_end, ascii_designation, {0x42}}), 0),
        whole("a UTF-8 segment is closed at the end", han, cat({utf8_begin, han, utf8_end}), 0),
        whole("ESC, C1 controls and malformed UTF-8 are skipped", {0x41, 0x1B, 0xC2, 0x85, 0xFF, 0x42},
              cat({ascii_designation, {0x41, 0x42}}), 4),
        // A character in a UTF-8 segment needs room for the segment's end;
        // a call that can write nothing for want of room ends the text.
        {.name = "a segment's character and its end do not fit", .input = han, .room = 8, .output = {}, .result = 3, .from_moved = 3, .from_left = 0, .room_used = 0},
        {.name = "after a character that fits, the rest waits", .input = cat({bytes_of("A"), han}), .room = 12, .output = cat({ascii_designation, {0x41}}), .result = 3, .from_moved = 1, .from_left = 3, .room_used = 4},
        {.name = "then they do", .input = han, .room = 9, .output = cat({utf8_begin, han, utf8_end}), .result = 0, .from_moved = 3, .from_left = 0, .room_used = 9},
    };
    XlcConv conv = open("utf8String", "compoundText");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

// The CNS 11643 plane-3 character with the lowest place that Big5 lacks.
bytes plane3_without_big5()
{
    for (int c1 = 0xA1; c1 <= 0xFE; c1++)
        for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
            const bytes form = {0x8E, 0xA3, static_cast<unsigned char>(c1), static_cast<unsigned char>(c2)};
            if (iconv_bytes("UTF-8", "EUC-TW", form) && !iconv_bytes("BIG5", "EUC-TW", form))
                return form;
        }
    return {};
}

TEST(CompoundTextToUtf8, Table)
{
    const known_characters &k = characters();
    const bytes p3 = plane3_without_big5();
    ASSERT_FALSE(p3.empty());
    const bytes p3_utf8 = iconv_bytes("UTF-8", "EUC-TW", p3).value();
    const bytes qi = {0xF9, 0xD6};  // 碁: in glibc's Big5, not in libX11's table
    const std::vector<mb_row> rows = {
        whole("what the module writes", cat({{0x41}, cns1("中文"), ascii_designation, {0x42}}), utf8("A中文B"), 0),
        whole("CNS 11643 that Big5 lacks is kept", cat({{0x1B, 0x24, 0x29, 0x49}, {p3[2], p3[3]}}), p3_utf8, 0),
        whole("Latin-1", {0x1B, 0x2D, 0x41, 0xE9, 0xB0}, utf8("é°"), 0),
        whole("a UTF-8 segment is kept whole", cat({utf8_begin, utf8("한😀"), utf8_end}), utf8("한😀"), 0),
        whole("a big5-0 segment", segment("big5-0", qi), iconv_bytes("UTF-8", "BIG5", qi).value(), 0),
        whole("GB 2312 in G1", cat({{0x1B, 0x24, 0x29, 0x41}, in("EUC-CN", "中")}), utf8("中"), 0),
        whole("KS C 5601 that Big5 lacks is kept", cat({{0x1B, 0x24, 0x29, 0x43}, in("EUC-KR", "한")}), utf8("한"), 0),
        whole("emacs's low half", {0x1B, 0x24, 0x28, 0x30, 0x26, 0x64}, utf8("中"), 0),
        whole("the EUC-TW peer's plane-3 form", cat({plane1, {0x8E, 0xA3}, {k.p_gr[0], k.p_gr[1]}}),
              iconv_bytes("UTF-8", "BIG5", k.p).value(), 0),
        whole("controls are skipped", {0x41, 0x0D, 0x1B, 0x25, 0x47, 0x07, 0x42, 0x1B, 0x25, 0x40}, {0x41, 0x42}, 2),
    };
    XlcConv conv = open("compoundText", "utf8String");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

// Broken extended-segment headers: what follows them is text.  (The same
// table is read by the registrar's readers and by vozid5-conv's windows.)
TEST(BrokenHeaders, TheModuleReadsTheTextAfterThem)
{
    XlcConv conv = open("compoundText", "utf8String");
    for (const broken_header_row &r : broken_header_rows()) {
        SCOPED_TRACE(r.name);
        const auto o = convert<unsigned char>(conv, bytes_of(r.ct), room(256));
        EXPECT_EQ(o.from_left, 0);
        EXPECT_EQ(o.written, bytes_of(r.text));
    }
}

TEST(WideAndUtf8, BothWays)
{
    big5_lcd();  // the Big5 locale, whose wide characters these are
    const std::string text = "A中文B";
    const bytes b = big5(text);
    std::vector<wchar_t> wide;
    for (size_t i = 0; i < b.size();) {
        const size_t n = b[i] < 0x80 ? 1 : 2;
        wide.push_back(wide_of(bytes(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n))).value());
        i += n;
    }
    check_row(open("wideChar", "utf8String"), big5_lcd(),
              row<wchar_t>{"wide characters to UTF-8", wide, 64, utf8(text), 0, static_cast<long>(wide.size()), 0,
                           size(utf8(text))});
    check_row(open("utf8String", "wideChar"), big5_lcd(),
              row<unsigned char, wchar_t>{"UTF-8 to wide characters, one unit each", utf8(text + "é"), 64, wide, 2,
                                          size(utf8(text + "é")), 0, static_cast<int>(wide.size())});
}

TEST(Utf8Segments, CutAsBigFiveRuns)
{
    using cs = charset_is;
    const std::vector<mb_row> rows = {
        {.name = "an ASCII run", .input = utf8("AB中"), .room = 64, .output = {0x41, 0x42}, .result = 0, .from_moved = 2, .from_left = 3, .room_used = 2, .charset = cs::ascii},
        {.name = "a Big5 run, as Big5", .input = utf8("中碁A"), .room = 64, .output = cat({big5("中"), {0xF9, 0xD6}}), .result = 0, .from_moved = 6, .from_left = 1, .room_used = 4, .charset = cs::big5},
        {.name = "a character Big5 lacks", .input = utf8("中한文"), .room = 64, .output = big5("中文"), .result = 3, .from_moved = 9, .from_left = 0, .room_used = 4, .charset = cs::big5},
        {.name = "a Big5 run ends where the room does", .input = utf8("中文"), .room = 2, .output = big5("中"), .result = 0, .from_moved = 3, .from_left = 3, .room_used = 2, .charset = cs::big5},
        {.name = "the first Big5 character without room", .input = utf8("中"), .room = 1, .output = {}, .result = -1, .from_moved = 0, .from_left = 3, .room_used = 0},
    };
    XlcConv conv = open("utf8String", "charSet");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(Utf8Segments, Utf8ToItselfIsKeptWhole)
{
    const std::vector<mb_row> rows = {
        whole("everything UTF-8 holds", utf8("A中é한😀"), utf8("A中é한😀"), 0),
        whole("malformed bytes are skipped", {0x41, 0xFF, 0xE4, 0xB8}, {0x41}, 3),
    };
    XlcConv conv = open("utf8String", "utf8String");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

// ---------------------------------------------------------------------------
// The whole repertoire through UTF-8

template <class Out = unsigned char>
outcome<Out> through(const char *from, const char *to, const bytes &in)
{
    host_converter conv(big5_lcd(), from, to);
    const outcome<Out> o = convert<unsigned char, Out>(conv.get(), in, room(static_cast<int>(in.size() * 6 + 64)));
    EXPECT_EQ(o.from_left, 0) << from << " to " << to;
    return o;
}

// Every Big5 character: to UTF-8 as iconv gives it, then to Compound Text
// and back to the same UTF-8, and back to Big5 as iconv gives it.
TEST(Utf8Repertoire, EveryBigFiveCharacterThroughUtf8AndCompoundTextAndBack)
{
    bytes text, expected_utf8, expected_big5;
    int without_utf8 = 0;
    for (const bytes &pair : all_big5_pairs()) {
        const auto u = iconv_bytes("UTF-8", "BIG5", pair);
        text.insert(text.end(), pair.begin(), pair.end());
        if (!u) {
            without_utf8++;
            continue;
        }
        expected_utf8.insert(expected_utf8.end(), u->begin(), u->end());
        const bytes back = iconv_bytes("BIG5", "UTF-8", *u).value();
        expected_big5.insert(expected_big5.end(), back.begin(), back.end());
    }
    const auto to_utf8 = through("multiByte", "utf8String", text);
    EXPECT_EQ(to_utf8.result, 2 * without_utf8);
    ASSERT_TRUE(to_utf8.written == expected_utf8) << "Big5 to UTF-8 differs from iconv";
    const auto ct = through("utf8String", "compoundText", to_utf8.written);
    EXPECT_EQ(ct.result, 0);
    const auto back = through("compoundText", "utf8String", ct.written);
    EXPECT_EQ(back.result, 0);
    EXPECT_TRUE(back.written == expected_utf8) << "UTF-8 through Compound Text did not come back whole";
    const auto big5_again = through("utf8String", "multiByte", back.written);
    EXPECT_TRUE(big5_again.written == expected_big5);
    printf("%zu Big5 characters, %d without UTF-8; %zu bytes of Compound Text\n", all_big5_pairs().size(),
           without_utf8, ct.written.size());
}

// Text that Big5 lacks comes back whole through Compound Text, and what
// Big5 has is read by the Big5 side.
TEST(Utf8Repertoire, TextThatBigFiveLacksComesBackWhole)
{
    const bytes text = utf8("café 한글 日本語 😀 𠀀 ĀŁ ∮ 中文 Big5 ½ ");
    const auto ct = through("utf8String", "compoundText", text);
    EXPECT_EQ(ct.result, 0);
    EXPECT_EQ(through("compoundText", "utf8String", ct.written).written, text);
    const auto as_big5 = through("compoundText", "multiByte", ct.written);
    const auto reference = through("utf8String", "multiByte", text);
    EXPECT_EQ(as_big5.written, reference.written);
}

// ---------------------------------------------------------------------------
// emacs's halves of Big5

// A Big5 character in the form emacs writes it: its set (0 for leads 0xA1
// to 0xC8, 1 from 0xC9) and its place there as two GL bytes, worked out
// here backwards from the place of the character among Big5's 157 trail
// bytes a lead.
struct emacs_form {
    char set;
    unsigned char c1, c2;
};
emacs_form emacs_form_of(const bytes &pair)
{
    const int trail = pair[1] < 0x80 ? pair[1] - 0x40 : pair[1] - 0xA1 + 63;
    const bool high = pair[0] >= 0xC9;
    const int i = (pair[0] - (high ? 0xC9 : 0xA1)) * 157 + trail;
    return {high ? '1' : '0', static_cast<unsigned char>(0x21 + i / 94), static_cast<unsigned char>(0x21 + i % 94)};
}

TEST(EmacsHalves, EveryBigFiveCharacterInGZeroAndGOne)
{
    host_converter conv(big5_lcd(), "compoundText", "multiByte");
    int read = 0;
    for (const bytes &pair : all_big5_pairs()) {
        const emacs_form f = emacs_form_of(pair);
        for (bool g1 : {false, true}) {
            const unsigned char high = g1 ? 0x80 : 0;
            const bytes ct = {0x1B, 0x24, static_cast<unsigned char>(g1 ? ')' : '('), static_cast<unsigned char>(f.set),
                              static_cast<unsigned char>(f.c1 | high), static_cast<unsigned char>(f.c2 | high)};
            const auto o = convert<unsigned char>(conv.get(), ct, room(8));
            ASSERT_EQ(o.written, pair) << hex(ct);
            ASSERT_EQ(o.result, 0);
            read++;
        }
    }
    EXPECT_EQ(read, 2 * 13565);
}

// Pairs as emacs-lucid 28.2 wrote them in its frame titles, at the edges of
// its two sets; and places of a set past its half, which stand for nothing.
TEST(EmacsHalves, AsEmacsWritesThem)
{
    const std::vector<mb_row> rows = {
        whole("A140, the first of the low half", {0x1B, 0x24, 0x28, 0x30, 0x21, 0x21}, {0xA1, 0x40}, 0),
        whole("A4A4", {0x1B, 0x24, 0x28, 0x30, 0x26, 0x64}, {0xA4, 0xA4}, 0),
        whole("C67E, the last of the low half", {0x1B, 0x24, 0x28, 0x30, 0x5F, 0x4C}, {0xC6, 0x7E}, 0),
        whole("C940, the first of the high half", {0x1B, 0x24, 0x28, 0x31, 0x21, 0x21}, {0xC9, 0x40}, 0),
        whole("F9D6", {0x1B, 0x24, 0x28, 0x31, 0x72, 0x47}, {0xF9, 0xD6}, 0),
        whole("F9FE", {0x1B, 0x24, 0x28, 0x31, 0x72, 0x6F}, {0xF9, 0xFE}, 0),
        whole("a title mixing both and ASCII", {0x1B, 0x24, 0x28, 0x30, 0x26, 0x64, 0x1B, 0x28, 0x42, 0x41, 0x1B, 0x24, 0x28, 0x31, 0x21, 0x21},
              {0xA4, 0xA4, 0x41, 0xC9, 0x40}, 0),
        // Set 0 goes on past C67E with the codes of private use, to C8FE;
        // past them it would reach leads of the high half, which it never
        // names.
        whole("C6A1 in set 0", {0x1B, 0x24, 0x28, 0x30, 0x5F, 0x4D}, {0xC6, 0xA1}, 0),
        whole("C8FE, the last of the low half", {0x1B, 0x24, 0x28, 0x30, 0x63, 0x6C}, {0xC8, 0xFE}, 0),
        whole("set 0 past its half", {0x1B, 0x24, 0x28, 0x30, 0x7E, 0x7E}, {}, 2),
        whole("set 1 past F9FE", {0x1B, 0x24, 0x28, 0x31, 0x7E, 0x7E}, {}, 2),
    };
    XlcConv conv = open("compoundText", "multiByte");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

// ---------------------------------------------------------------------------
// The EUC-TW peer's plane-2 and plane-3 form in a CNS 11643 run

TEST(EucTwPlaneForms, Table)
{
    const known_characters &k = characters();
    const bytes p = {k.p_gr[0], k.p_gr[1]};
    const bytes z_gr = {0xA1, 0xA1};
    const bytes x_gr = {0xC4, 0xA1};
    const std::vector<mb_row> rows = {
        whole("plane 3 in a plane-1 run", cat({plane1, x_gr, {0x8E, 0xA3}, p, x_gr}), cat({k.x, k.p, k.x}), 0),
        whole("plane 2 in a plane-1 run", cat({plane1, {0x8E, 0xA2}, z_gr}), k.z, 0),
        // Read as a plane-1 pair, the bytes after 8E A3 would be another
        // character: they are never read so.
        whole("a form cut short at the end", cat({plane1, {0x8E, 0xA3}, {p[0]}}), {}, 3),
        whole("a form cut short by ASCII", cat({plane1, {0x8E, 0xA3, p[0], 0x41}}), {0x41}, 3),
        whole("the form of another plane", cat({plane1, {0x8E, 0xA4}, x_gr, x_gr}), k.x, 4),
        whole("the four-byte form of plane 1", cat({plane1, {0x8E, 0xA1}, x_gr}), {}, 4),
        whole("SS2 before no plane byte", cat({plane1, {0x8E}, x_gr}), k.x, 1),
    };
    XlcConv conv = open("compoundText", "multiByte");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

// Every plane-2 and plane-3 character in the peer's form inside a plane-1
// run reads as the character iconv gives for that form, or as nothing.
TEST(EucTwPlaneForms, NoFormReadsAsAnotherCharacter)
{
    host_converter conv(big5_lcd(), "compoundText", "multiByte");
    int read = 0;
    for (unsigned char plane : {0xA2, 0xA3})
        for (int c1 = 0xA1; c1 <= 0xFE; c1++)
            for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
                const bytes form = {0x8E, plane, static_cast<unsigned char>(c1), static_cast<unsigned char>(c2)};
                const auto expected = iconv_bytes("BIG5", "EUC-TW", form);
                const auto o = convert<unsigned char>(conv.get(), cat({plane1, form}), room(8));
                const bytes want = expected && expected->size() == 2 ? *expected : bytes{};
                ASSERT_EQ(o.written, want) << hex(form);
                read += !want.empty();
            }
    printf("%d characters of planes 2 and 3 read from the peer's form\n", read);
}

// ---------------------------------------------------------------------------
// big5hkscs-0 extended segments

TEST(HkscsSegments, BigFiveWhereBigFiveHasTheCharacterAndUtf8Always)
{
    const std::string hk = "啱";  // HKSCS has it, Big5 does not
    const bytes seg = segment("big5hkscs-0", in("BIG5-HKSCS", "中" + hk + "文"));
    check_row(open("compoundText", "multiByte"), big5_lcd(), whole("to Big5", cat({seg, {0x41}}), big5("中文A"), 1));
    check_row(open("compoundText", "utf8String"), big5_lcd(), whole("to UTF-8", seg, utf8("中" + hk + "文"), 0));
}

}  // namespace
}  // namespace vozid5::test
