// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Compound Text through the converters libX11 opens in the module's locale:
// both encoders, both decoders, and the segment joiners that share the
// decoders' wide-character wrapper.
#include <gtest/gtest.h>

#include "support/characters.h"
#include "support/reference.h"
#include "support/rows.h"

namespace vozid5::test {
namespace {

// Drives the converters through libX11's own way of opening them, mostly with tables of rows: an
// input, a room, and the output, result and counts that must come back. The encoders turn Big5
// bytes or wide characters into designations and CNS 11643 pairs, the decoders turn these back,
// and the joiners take segments that are Big5 already. The characters come from one shared set,
// with iconv and the locale supplying their other forms. Besides the tables, texts are converted
// in pieces, in counting mode, after a reset, and in every room up to the full size, where the
// output must be a prefix of the full one.
const bytes ascii_designation = {0x1B, 0x28, 0x42};
// ESC $ ) puts a set of 94 by 94 characters into G1, where it is read from bytes with the high bit
// set; the last byte, 47 to 49, picks plane 1 to 3.
const bytes plane1 = {0x1B, 0x24, 0x29, 0x47};
const bytes plane2 = {0x1B, 0x24, 0x29, 0x48};
const bytes plane3 = {0x1B, 0x24, 0x29, 0x49};
// With 28 in place of 29 the same plane goes into G0, and its pairs are then read from bytes with
// the high bit clear.
const bytes g0_plane1 = {0x1B, 0x24, 0x28, 0x47};

const bytes A = {0x41}, B = {0x42};

XlcConv open(const char *from, const char *to)
{
    XlcConv conv = _XlcOpenConverter(big5_lcd(), from, big5_lcd(), to);
    EXPECT_NE(conv, nullptr);
    // The procedure must lie inside the module: a converter of libX11's own answering in its place
    // would make the rows test the wrong code.
    EXPECT_TRUE(in_module(reinterpret_cast<const void *>(conv->methods->convert)));
    return conv;
}

// The converters count in int, so sizes are brought to that type before they are compared or
// subtracted.
int size(const bytes &b) { return static_cast<int>(b.size()); }

using mb_row = row<unsigned char>;

// A row that converts all of its input with ample room.
mb_row whole(const char *name, const bytes &in, const bytes &out, int result)
{
    // All input is read and the room is ample, so the result in these rows counts only what was
    // skipped, with no input left behind in it.
    return {name, in, 256, out, result, size(in), 0, size(out)};
}

// ---------------------------------------------------------------------------

TEST(CompoundTextEncoder, Table)
{
    const known_characters &k = characters();
    // The places of the known characters in CNS 11643: x and y are neighbours in plane 1, while z
    // is in plane 2 and needs a designation of its own.
    const bytes x_gr = {0xC4, 0xA1}, y_gr = {0xC4, 0xA2}, z_gr = {0xA1, 0xA1};
    // Comes to 22 bytes: 4 for A with its designation, 8 for plane 1 with x and y, 4 for B, and 6
    // for plane 2 with z. Since y follows x in the same plane, plane 1 is designated once for
    // both.
    const bytes example = cat({ascii_designation, A, plane1, x_gr, y_gr, ascii_designation, B, plane2, z_gr});
    // The result is the input bytes skipped plus those left for want of room. An ESC is skipped
    // because, copied, it would form an escape with the bytes behind it. A lead byte without a
    // partner goes alone, so A4 30 78 keeps 30 and 78. In a room of 9, A takes 4 bytes; x needs 4
    // + 2 and only 5 remain, so the result is the 2 bytes of x. When not even the first character
    // fits, the whole input is taken and counted, so a caller looping on the input left still
    // ends.
    const std::vector<mb_row> rows = {
        whole("the example text", cat({A, k.x, k.y, B, k.z, {0x80}}), example, 1),
        whole("ASCII is designated even at the start", {0x48, 0x69}, cat({ascii_designation, {0x48, 0x69}}), 0),
        whole("control bytes are copied", {0x09, 0x0A, 0x00, 0x7F}, cat({ascii_designation, {0x09, 0x0A, 0x00, 0x7F}}), 0),
        whole("an ESC of the text is skipped", {0x41, 0x1B, 0x28, 0x4A}, cat({ascii_designation, {0x41, 0x28, 0x4A}}), 1),
        whole("bytes of no character are skipped", {0x80, 0xA0, 0xFF, 0xFA, 0x40}, cat({ascii_designation, {0x40}}), 4),
        whole("nothing but skipped bytes writes nothing", {0x80, 0x81, 0xFF}, {}, 3),
        whole("a lead byte before ASCII is skipped alone", {0xA4, 0x30, 0x78}, cat({ascii_designation, {0x30, 0x78}}), 1),
        whole("a lead byte at the end", cat({A, {0xA4}}), cat({ascii_designation, A}), 1),
        whole("every switch designates again", cat({k.x, A, k.x}),
              cat({plane1, x_gr, ascii_designation, A, plane1, x_gr}), 0),
        whole("every change of plane designates", cat({k.z, k.p, k.z}),
              cat({plane2, z_gr, plane3, k.p_gr, plane2, z_gr}), 0),
        whole("plane 3 then plane 2", cat({k.p, k.z}), cat({plane3, k.p_gr, plane2, z_gr}), 0),
        // CNS 11643 lacks it: a UTF-8 segment, after which the plane is
        // designated again for the readers that cannot read the segment.
        whole("a Big5 character without CNS 11643 goes into a UTF-8 segment", cat({k.x, k.no_cns, k.y}),
              cat({plane1, x_gr, {0x1B, 0x25, 0x47}, iconv_bytes("UTF-8", "BIG5", k.no_cns).value(), {0x1B, 0x25, 0x40},
                   plane1, y_gr}),
              0),
        {.name = "no input", .input = {}, .room = 8, .output = {}, .result = 0, .from_moved = 0, .from_left = 0, .room_used = 0},
        // The call stops before the first character that does not fit,
        // designation included, and counts the input left.
        {.name = "a character and its designation do not fit", .input = cat({A, k.x}), .room = 9, .output = cat({ascii_designation, A}), .result = 2, .from_moved = 1, .from_left = 2, .room_used = 4},
        {.name = "no room at all ends the text", .input = A, .room = 0, .output = {}, .result = 1, .from_moved = 1, .from_left = 0, .room_used = 0},
        {.name = "skipped bytes need no room", .input = {0x80, 0x81}, .room = 0, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0},
        {.name = "a designation without its character", .input = cat({A, k.x}), .room = 6, .output = cat({ascii_designation, A}), .result = 2, .from_moved = 1, .from_left = 2, .room_used = 4},
    };
    XlcConv conv = open("multiByte", "compoundText");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(CompoundTextEncoder, ANegativeCountReadsNothing)
{
    call_options o = room(8);
    // The count is set by hand, as the size of the empty input would give 0. A converter that
    // tested for zero alone would let -1 through and read past the input; here it must come back
    // unchanged.
    o.from_left_given = true;
    o.from_left = -1;
    for (const char *from : {"multiByte", "wideChar"}) {
        XlcConv conv = open(from, "compoundText");
        const auto out = convert<unsigned char>(conv, bytes{}, o);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.from_left, -1);
        EXPECT_EQ(out.to_left, 8);
        EXPECT_EQ(out.to_moved, 0);
    }
}

// A text converted in pieces: each piece can be read by itself.
TEST(CompoundTextEncoder, EachCallStartsWithADesignation)
{
    const known_characters &k = characters();
    XlcConv conv = open("multiByte", "compoundText");
    const auto first = convert<unsigned char>(conv, cat({k.x, A}));
    const auto second = convert<unsigned char>(conv, cat({k.y}));
    EXPECT_EQ(first.written, cat({plane1, {0xC4, 0xA1}, ascii_designation, A}));
    EXPECT_EQ(second.written, cat({plane1, {0xC4, 0xA2}}));
}

// Gives one wide character for one entry, so a position in the result is a character position; the
// rows below rely on this when they insert at a given place. An entry must have a wide form in the
// locale, as its value is used without a fallback.
std::vector<wchar_t> wide_text(const std::vector<bytes> &chars)
{
    std::vector<wchar_t> w;
    for (const bytes &c : chars) {
        const auto wc = wide_of(c);
        EXPECT_TRUE(wc.has_value());
        w.push_back(*wc);
    }
    return w;
}

TEST(CompoundTextWideEncoder, Table)
{
    const known_characters &k = characters();
    const wchar_t other = wide_of({0x80}).value();   // a form that is neither ASCII nor Big5
    // The Big5 locale has no bytes for U+00E9, so the encoder has to drop it and count it.
    const wchar_t no_form = L'\u00E9';
    const bytes x_gr = {0xC4, 0xA1}, z_gr = {0xA1, 0xA1};
    std::vector<wchar_t> example = wide_text({A, k.x, k.y, B, k.z});
    example.push_back(other);
    std::vector<wchar_t> formless_ahead = wide_text({A, k.x, k.y});
    // Gives A, U+00E9, x, y. The dropped character stands just where the output turns from ASCII
    // to plane 1, and must disturb neither the designation nor the pairs after it.
    formless_ahead.insert(formless_ahead.begin() + 1, no_form);
    const wchar_t tag = 0xE0000;
    std::vector<wchar_t> tagged = wide_text({A, k.x, k.y, B});
    // The later place is filled first, so the insertion at 1 still finds its position: A x y B
    // becomes A x tag y B, then A tag x tag y B, and a last tag goes to the end. That makes seven
    // characters with three skipped. The tag between x and y must not cause plane 1 to be
    // designated twice.
    tagged.insert(tagged.begin() + 2, tag);
    tagged.insert(tagged.begin() + 1, tag + 1);
    tagged.push_back(tag + 0x7F);
    using wc_row = row<wchar_t>;
    // Input is counted in wide characters, room in bytes. For A and x in a room of 9 the result is
    // 1, the one character left, where the multibyte table has 2 for its two bytes. The character
    // without CNS 11643 takes 9 bytes: 3 to open the segment, 3 of UTF-8 and 3 to close it.
    const std::vector<wc_row> rows = {
        {.name = "the example text", .input = example, .room = 256,
         .output = cat({ascii_designation, A, plane1, x_gr, {0xC4, 0xA2}, ascii_designation, B, plane2, z_gr}),
         .result = 1, .from_moved = 6, .from_left = 0, .room_used = 22},
        {.name = "a character without a form is skipped", .input = {L'A', no_form, L'B'}, .room = 256, .output = cat({ascii_designation, A, B}), .result = 1, .from_moved = 3, .from_left = 0, .room_used = 5},
        {.name = "a character without a form begins a stretch", .input = formless_ahead, .room = 256,
         .output = cat({ascii_designation, A, plane1, x_gr, {0xC4, 0xA2}}), .result = 1, .from_moved = 4, .from_left = 0, .room_used = 12},
        // Found by fuzzing: glibc writes the language tags as no bytes at
        // all, which shifted the bytes of a stretch onto the wrong
        // characters, and made glibc abort on a stretch of nothing else.
        {.name = "language tags are skipped", .input = tagged, .room = 256, .output = cat({ascii_designation, A, plane1, x_gr, {0xC4, 0xA2}, ascii_designation, B}),
         .result = 3, .from_moved = 7, .from_left = 0, .room_used = 16},
        {.name = "the wide NUL", .input = {L'\0'}, .room = 256, .output = cat({ascii_designation, {0x00}}), .result = 0, .from_moved = 1, .from_left = 0, .room_used = 4},
        {.name = "an ESC is skipped", .input = {L'A', L'\x1b', L'B'}, .room = 256, .output = cat({ascii_designation, A, B}), .result = 1, .from_moved = 3, .from_left = 0, .room_used = 5},
        {.name = "planes 3 and 2", .input = wide_text({k.p, k.z}), .room = 256, .output = cat({plane3, k.p_gr, plane2, z_gr}), .result = 0, .from_moved = 2, .from_left = 0, .room_used = 12},
        {.name = "a Big5 character without CNS 11643", .input = wide_text({k.no_cns}), .room = 256,
         .output = cat({{0x1B, 0x25, 0x47}, iconv_bytes("UTF-8", "BIG5", k.no_cns).value(), {0x1B, 0x25, 0x40}}), .result = 0, .from_moved = 1, .from_left = 0, .room_used = 9},
        {.name = "a character that does not fit", .input = wide_text({A, k.x}), .room = 9, .output = cat({ascii_designation, A}), .result = 1, .from_moved = 1, .from_left = 1, .room_used = 4},
        {.name = "no input", .input = {}, .room = 8, .output = {}, .result = 0, .from_moved = 0, .from_left = 0, .room_used = 0},
    };
    XlcConv conv = open("wideChar", "compoundText");
    for (const wc_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

// ---------------------------------------------------------------------------

TEST(CompoundTextDecoder, Table)
{
    const known_characters &k = characters();
    const bytes x_gr = {0xC4, 0xA1}, y_gr = {0xC4, 0xA2};
    // This is C4 A1 with the high bits cleared, the way x is written when its plane sits in G0.
    const bytes x_gl = {0x44, 0x21};
    const bytes none_gr = {0xFE, 0xFE};  // a plane-1 place without a character
    const bytes gb2312_g1 = {0x1B, 0x24, 0x29, 0x41};
    const bytes zhong = {0xA4, 0xA4}, wen = {0xA4, 0xE5};  // in Big5
    // The GB 2312 bytes are made by iconv from the Big5 pairs the rows expect back, so the decoder
    // has to cross from one character set to the other.
    const bytes zhong_gb = iconv_bytes("EUC-CN", "BIG5", zhong).value(), wen_gb = iconv_bytes("EUC-CN", "BIG5", wen).value();
    // Skipped bytes count singly, but an escape that designates nothing known counts one as a
    // whole: after plane 1, the bytes 1B 24 29 44 C4 A1 give 1 + 2 = 3, because the unknown set
    // also takes plane 1 away. A broken or cut off escape counts one too, and the byte that broke
    // it is read afresh, so 1B 24 C4 A1 gives 1 + 2 as well. A pair without Big5 costs both its
    // bytes, while a GR byte without a second one is dropped alone, which keeps the pairs behind
    // it in step.
    const std::vector<mb_row> rows = {
        whole("text bytes are copied", {0x48, 0x69, 0x09, 0x78, 0x0A}, {0x48, 0x69, 0x09, 0x78, 0x0A}, 0),
        whole("other control bytes and GR bytes are skipped", {0x41, 0x01, 0x7F, 0x80, 0xFF, 0x42}, {0x41, 0x7F, 0x42}, 3),
        whole("CR is skipped", {0x0D}, {}, 1),
        whole("the example text", cat({A, plane1, x_gr, ascii_designation, B}), cat({A, k.x, B}), 0),
        whole("a plane stays designated across ASCII", cat({plane1, x_gr, A, y_gr}), cat({k.x, A, k.y}), 0),
        whole("a plane stays designated across ESC ( B", cat({plane1, x_gr, ascii_designation, y_gr}), cat({k.x, k.y}), 0),
        whole("a plane stays designated across control bytes", cat({plane1, x_gr, {0x0D}, y_gr}), cat({k.x, k.y}), 1),
        whole("a pair without Big5 is skipped and the next decoded", cat({plane1, none_gr, x_gr, A}), cat({k.x, A}), 2),
        whole("planes 2 and 3", cat({plane2, {0xA1, 0xA1}, plane3, k.p_gr}), cat({k.z, k.p}), 0),
        whole("GR bytes before any designation", cat({x_gr, A}), A, 2),
        whole("a GR byte then an ASCII byte", cat({plane1, {0xC4}, A}), A, 1),
        whole("a lone GR byte at the end", cat({plane1, x_gr, {0xC4}}), k.x, 1),
        whole("an unknown set in G1 takes the plane away", cat({plane1, {0x1B, 0x24, 0x29, 0x44}, x_gr}), {}, 3),
        whole("an unknown 96-set in G1", {0x1B, 0x2D, 0x42, 0xE9, 0x7A}, {0x7A}, 2),
        whole("an unknown set in G0 takes ASCII away", {0x1B, 0x28, 0x4A, 0x41, 0x20, 0x1B, 0x28, 0x42, 0x41}, {0x20, 0x41}, 2),
        whole("an ESC before an escape", {0x1B, 0x1B, 0x28, 0x42, 0x78}, {0x78}, 1),
        whole("an escape broken by a GR byte", cat({{0x1B, 0x24}, x_gr}), {}, 3),
        whole("an ESC at the end", {0x41, 0x1B}, A, 1),
        whole("an escape cut off at the end", cat({A, {0x1B, 0x24, 0x29}}), A, 1),
        whole("an escape that is no designation", {0x1B, 0x24, 0x47, 0x41}, A, 1),
        whole("the end of a UTF-8 segment where none is open", {0x1B, 0x25, 0x40, 0x41}, A, 0),
        whole("CNS 11643 in G0", cat({g0_plane1, x_gl, {0x20}, x_gl, ascii_designation, A}), cat({k.x, {0x20}, k.x, A}), 0),
        whole("G0 pairs keep TAB, LF and DEL", cat({g0_plane1, {0x09, 0x0A, 0x7F}, x_gl}), cat({{0x09, 0x0A, 0x7F}, k.x}), 0),
        whole("a lone GL byte at the end in G0 pairs", cat({g0_plane1, x_gl, {0x44}}), k.x, 1),
        whole("a GL pair without Big5", cat({g0_plane1, {0x7E, 0x7E}, x_gl}), k.x, 2),
        whole("G0 and G1 both hold CNS", cat({g0_plane1, plane2, x_gl, {0xA1, 0xA1}}), cat({k.x, k.z}), 0),
        // A control of the right half, or a byte of no character, is
        // skipped alone and never takes the next character's first byte.
        whole("a C1 control between CNS 11643 characters", cat({plane1, x_gr, {0x85}, y_gr}), cat({k.x, k.y}), 1),
        whole("a byte of no character in a CNS 11643 run", cat({plane1, x_gr, {0xFF}, y_gr}), cat({k.x, k.y}), 1),
        whole("a C1 control between GB 2312 characters", cat({gb2312_g1, zhong_gb, {0x9F}, wen_gb}), cat({zhong, wen}), 1),
        // A control sequence is consumed whole, counted once.
        whole("direction sequences are no text", {0x41, 0x9B, 0x31, 0x5D, 0x42, 0x9B, 0x5D}, {0x41, 0x42}, 2),
        whole("a control sequence between CNS 11643 characters", cat({plane1, x_gr, {0x9B, 0x32, 0x5D}, y_gr}),
              cat({k.x, k.y}), 1),
        whole("a control sequence broken by a GR byte", cat({plane1, {0x9B, 0x31}, x_gr}), k.x, 1),
        whole("a control sequence cut off at the end", {0x41, 0x9B, 0x31}, A, 1),
        {.name = "no input", .input = {}, .room = 8, .output = {}, .result = 0, .from_moved = 0, .from_left = 0, .room_used = 0},
        // Room: a text byte needs 1, a pair 2; the call stops before what
        // does not fit and counts the input left.
        {.name = "no room at all ends the text", .input = {0x41, 0x42}, .room = 0, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0},
        {.name = "skipped bytes need no room", .input = {0x80, 0x81}, .room = 0, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0},
        {.name = "room for one pair of three", .input = cat({plane1, x_gr, x_gr, x_gr}), .room = 3, .output = k.x, .result = 4, .from_moved = 6, .from_left = 4, .room_used = 2},
        {.name = "a skipped byte before the stop", .input = cat({{0x80}, plane1, x_gr, x_gr, x_gr}), .room = 3, .output = k.x, .result = 5, .from_moved = 7, .from_left = 4, .room_used = 2},
        {.name = "a pair is not split", .input = cat({A, plane1, x_gr, ascii_designation, B}), .room = 2, .output = A, .result = 6, .from_moved = 5, .from_left = 6, .room_used = 1},
    };
    // A designation is consumed even when the pair behind it does not fit: A, plane 1 and x in a
    // room of 2 moves 1 + 4 = 5 bytes and leaves x unread. The next call then gets x without its
    // designation, so the converter has to remember it. Bytes skipped and bytes left add up in the
    // result: 80 before three pairs in a room of 3 gives 1 + 4 = 5.
    XlcConv conv = open("compoundText", "multiByte");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(CompoundTextDecoder, CountingModeStoresNothing)
{
    const known_characters &k = characters();
    call_options o = room(16);
    // Without an output pointer the converter only works out how much room the text would take.
    o.null_to = true;
    const auto out = convert<unsigned char>(open("compoundText", "multiByte"),
                                            cat({A, plane1, {0xC4, 0xA1}, ascii_designation, B}), o);
    EXPECT_EQ(out.result, 0);
    // The pointer must come back null, not advanced by the bytes counted.
    EXPECT_TRUE(out.to_null);
    // A and B take one byte each and x takes two, which leaves 12 of the 16.
    EXPECT_EQ(out.to_left, 16 - 2 - size(k.x));
    EXPECT_EQ(out.from_left, 0);
}

// A decode stopped for room goes on where it stopped: the designation and
// the open segment hold in the next call; a reset starts a new text, with
// ASCII in G0 and Latin-1 in G1.
TEST(CompoundTextDecoder, AStoppedTextGoesOnAndAResetStartsANewOne)
{
    const known_characters &k = characters();
    const bytes x_gr = {0xC4, 0xA1};
    XlcConv conv = open("compoundText", "multiByte");
    const bytes text = cat({plane1, x_gr, x_gr, x_gr});
    // A room of 2 holds one pair: the call reads the 4 bytes of the designation and the first x,
    // then stops before the second.
    const auto first = convert<unsigned char>(conv, text, room(2));
    EXPECT_EQ(first.written, k.x);
    EXPECT_EQ(first.from_moved, 6);
    call_options go_on = room(16);
    // The bytes passed next are two bare pairs, C4 A1 C4 A1, which give x twice only if plane 1 is
    // still in G1 from the first call.
    go_on.continued = true;
    const auto rest = convert<unsigned char>(conv, bytes(text.begin() + 6, text.end()), go_on);
    EXPECT_EQ(rest.written, cat({k.x, k.x}));
    EXPECT_EQ(rest.result, 0);

    // After a reset GR bytes are Latin-1 again, as at the start of any text.
    const bytes degree_plus_minus = {0xB0, 0xB1};
    // Leaves the converter in the middle of a text with plane 1 in G1, so that the reset has
    // something to clear. The call after the reset is marked as continued too, so it is the
    // explicit reset that starts the new text.
    convert<unsigned char>(conv, text, room(2));
    _XlcResetConverter(conv);
    const auto fresh = convert<unsigned char>(conv, degree_plus_minus, go_on);
    // In Latin-1 B0 and B1 are two signs that Big5 has as well. Read as one plane 1 pair they
    // would not give both, so a designation that outlived the reset would show. The pair C4 A1
    // could not serve here, as its bytes are skipped at the start of a text.
    EXPECT_EQ(fresh.written, iconv_bytes("BIG5", "ISO-8859-1", degree_plus_minus).value());
}

// The module reads back what it writes.
TEST(CompoundText, EveryRoomGivesAConsistentPrefix)
{
    const known_characters &k = characters();
    const bytes text = cat({A, k.x, {0x80}, k.y, B, k.z, k.p, A, k.no_cns, k.x, {0x1B}, B});
    XlcConv encoder = open("multiByte", "compoundText");
    XlcConv decoder = open("compoundText", "multiByte");
    const auto full = convert<unsigned char>(encoder, text, room(256));
    ASSERT_EQ(full.from_left, 0);
    const auto back = convert<unsigned char>(decoder, full.written, room(256));
    EXPECT_EQ(back.written, cat({A, k.x, k.y, B, k.z, k.p, A, k.no_cns, k.x, B}));

    for (auto [conv, input, out] : {std::tuple{encoder, text, full.written},
                                    std::tuple{decoder, full.written, back.written}}) {
        // No room at all ends the text: that is a row of the tables.  So
        // does a room too small for the first character: all is counted.
        for (int r = 1; r <= size(out); r++) {
            SCOPED_TRACE(r);
            const auto part = convert<unsigned char>(conv, input, room(r));
            ASSERT_LE(part.to_moved, r);
            EXPECT_EQ(part.written, bytes(out.begin(), out.begin() + part.to_moved));
            EXPECT_EQ(part.to_left, r - part.to_moved);
            EXPECT_EQ(part.from_left, size(input) - part.from_moved);
            EXPECT_GE(part.result, part.from_left);
            if (r == size(out) || part.to_moved == 0)
                EXPECT_EQ(part.from_left, 0);
            else
                EXPECT_GT(part.from_left, 0);
            if (part.to_moved == 0) {
                EXPECT_GE(part.result, 1);
            }
        }
    }
}

// The wide-character converters over every room, on the same text.
TEST(CompoundText, EveryRoomGivesAConsistentPrefixOfWideCharacters)
{
    const known_characters &k = characters();
    const std::vector<wchar_t> text = wide_text({A, k.x, k.y, B, k.z, k.p, A, k.x, B});
    XlcConv encoder = open("wideChar", "compoundText");
    XlcConv decoder = open("compoundText", "wideChar");
    const auto ct = convert<wchar_t>(encoder, text, room(256));
    ASSERT_EQ(ct.from_left, 0);
    const auto back = convert<unsigned char, wchar_t>(decoder, ct.written, room(256));
    EXPECT_EQ(back.written, text);

    for (int r = 1; r <= size(ct.written); r++) {
        SCOPED_TRACE(r);
        const auto part = convert<wchar_t>(encoder, text, room(r));
        EXPECT_EQ(part.written, bytes(ct.written.begin(), ct.written.begin() + part.to_moved));
        EXPECT_EQ(part.to_left, r - part.to_moved);
        EXPECT_EQ(part.from_left, static_cast<int>(text.size()) - part.from_moved);
        // A room too small for the first character ends the text, counted.
        EXPECT_EQ(part.result, part.to_moved == 0 ? static_cast<int>(text.size()) : part.from_left);
        if (part.to_moved == 0) {
            EXPECT_EQ(part.from_left, 0);
        }
    }
    // Each wide character takes one unit of the decoder's room.
    for (int r = 1; r <= static_cast<int>(text.size()); r++) {
        SCOPED_TRACE(r);
        const auto part = convert<unsigned char, wchar_t>(decoder, ct.written, room(r));
        ASSERT_LE(part.to_moved, static_cast<long>(text.size()));
        EXPECT_EQ(part.written, std::vector<wchar_t>(text.begin(), text.begin() + part.to_moved));
        EXPECT_EQ(part.to_left, r - part.to_moved);
        EXPECT_EQ(part.from_left, size(ct.written) - part.from_moved);
        EXPECT_EQ(part.result, part.from_left);
    }
}

// ---------------------------------------------------------------------------

using wide_row = row<unsigned char, wchar_t>;

TEST(CompoundTextWideDecoder, Table)
{
    const known_characters &k = characters();
    // Taken from the locale, not written as a code point, so the rows compare with the value the C
    // library itself gives x.
    const wchar_t wx = wide_of(k.x).value();
    const bytes x_gr = {0xC4, 0xA1};
    // The result and the input left are in bytes, the room in wide characters. Plane 1 with three
    // pairs is 4 + 6 = 10 bytes and fits a room of 3, where the multibyte decoder stops after one
    // pair. In a room of 1 the call reads 6 bytes, and the result is the 2 bytes of the second
    // pair.
    const std::vector<wide_row> rows = {
        {.name = "the example text", .input = cat({A, plane1, x_gr, ascii_designation, B}), .room = 16, .output = {L'A', wx, L'B'}, .result = 0, .from_moved = 11, .from_left = 0, .room_used = 3},
        // Room counts wide characters, one unit each, Chinese or not.
        {.name = "room counts wide characters", .input = {0x41, 0x42, 0x43, 0x44, 0x45}, .room = 3, .output = {L'A', L'B', L'C'}, .result = 2, .from_moved = 3, .from_left = 2, .room_used = 3},
        {.name = "three pairs in a room of three", .input = cat({plane1, x_gr, x_gr, x_gr}), .room = 3, .output = {wx, wx, wx}, .result = 0, .from_moved = 10, .from_left = 0, .room_used = 3},
        {.name = "one pair in a room of one", .input = cat({plane1, x_gr, x_gr}), .room = 1, .output = {wx}, .result = 2, .from_moved = 6, .from_left = 2, .room_used = 1},
        {.name = "no room at all ends the text", .input = {0x41, 0x42}, .room = 0, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0},
        {.name = "skipped bytes are counted", .input = {0x41, 0x0D, 0x42}, .room = 16, .output = {L'A', L'B'}, .result = 1, .from_moved = 3, .from_left = 0, .room_used = 2},
    };
    XlcConv conv = open("compoundText", "wideChar");
    for (const wide_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(CompoundTextWideDecoder, CountingMode)
{
    call_options o = room(16);
    o.null_to = true;
    const auto out = convert<unsigned char, wchar_t>(open("compoundText", "wideChar"),
                                                     bytes{0x41, 0x42, 0x43}, o);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.to_null);
    // Three letters use three of the 16 units, though nothing is stored.
    EXPECT_EQ(out.to_left, 13);
}

TEST(SegmentJoiner, Table)
{
    const known_characters &k = characters();
    // Unlike in the encoders and decoders, a stop for room is not counted: A4 40 C6 41 in a room
    // of 3 gives 0, and the caller learns of the rest from the 2 bytes left. When the first unit
    // to be written does not fit, the result is -1 and nothing is consumed, not even skipped bytes
    // before it: 80 A4 40 in a room of 1 leaves all three bytes, so the same input can be given
    // again with more room.
    const std::vector<mb_row> rows = {
        whole("ASCII", {0x41, 0x42}, {0x41, 0x42}, 0),
        whole("Big5", {0xA4, 0x40, 0xC6, 0x41}, {0xA4, 0x40, 0xC6, 0x41}, 0),
        whole("ASCII and Big5 mixed in one segment", cat({A, k.x, B}), cat({A, k.x, B}), 0),
        whole("C6 A1 is no Big5 character", {0xC6, 0xA1}, {}, 2),
        whole("bytes of no character", {0x80, 0x41, 0xFF}, {0x41}, 2),
        whole("NUL is copied", {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}, 0),
        whole("a lead byte at the end", {0x41, 0xA4}, {0x41}, 1),
        // A segment longer than the room ends where the room does; -1 only
        // when not even its first unit fits.
        {.name = "a Big5 character that does not fit", .input = {0xA4, 0x40, 0xC6, 0x41}, .room = 3, .output = {0xA4, 0x40}, .result = 0, .from_moved = 2, .from_left = 2, .room_used = 2},
        {.name = "an ASCII byte that does not fit", .input = {0x41, 0x42, 0x43}, .room = 2, .output = {0x41, 0x42}, .result = 0, .from_moved = 2, .from_left = 1, .room_used = 2},
        {.name = "the first unit does not fit", .input = {0x80, 0xA4, 0x40}, .room = 1, .output = {}, .result = -1, .from_moved = 0, .from_left = 3, .room_used = 0},
        {.name = "skipped bytes need no room", .input = {0x80, 0x81}, .room = 0, .output = {}, .result = 2, .from_moved = 2, .from_left = 0, .room_used = 0},
        {.name = "no input", .input = {}, .room = 4, .output = {}, .result = 0, .from_moved = 0, .from_left = 0, .room_used = 0},
    };
    XlcConv conv = open("charSet", "multiByte");
    for (const mb_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

TEST(SegmentWideJoiner, Table)
{
    const known_characters &k = characters();
    const wchar_t wx = wide_of(k.x).value();
    // Room is in wide characters here while the result stays in bytes: a Big5 pair that the locale
    // has no wide form for counts 2, and the text behind it goes on. A NUL does not end the
    // segment, as its length comes from the count alone. Two pairs in a room of 1 give one
    // character, result 0 and 2 bytes left; with no room the result is -1 and the pair stays
    // unread.
    const std::vector<wide_row> rows = {
        {.name = "ASCII and Big5", .input = cat({A, k.x, B}), .room = 16, .output = {L'A', wx, L'B'}, .result = 0, .from_moved = 4, .from_left = 0, .room_used = 3},
        {.name = "NUL is a wide character like any other", .input = {0x41, 0x00, 0x42}, .room = 16, .output = {L'A', L'\0', L'B'}, .result = 0, .from_moved = 3, .from_left = 0, .room_used = 3},
        {.name = "a character the Big5 locale refuses", .input = cat({A, k.no_wide, B}), .room = 16, .output = {L'A', L'B'}, .result = 2, .from_moved = 4, .from_left = 0, .room_used = 2},
        {.name = "a Big5 character takes one unit of room", .input = cat({k.x, k.x}), .room = 2, .output = {wx, wx}, .result = 0, .from_moved = 4, .from_left = 0, .room_used = 2},
        {.name = "a segment ends where the room does", .input = cat({k.x, k.x}), .room = 1, .output = {wx}, .result = 0, .from_moved = 2, .from_left = 2, .room_used = 1},
        {.name = "no room", .input = k.x, .room = 0, .output = {}, .result = -1, .from_moved = 0, .from_left = 2, .room_used = 0},
    };
    XlcConv conv = open("charSet", "wideChar");
    for (const wide_row &r : rows)
        check_row(conv, big5_lcd(), r);
}

}  // namespace
}  // namespace vozid5::test
