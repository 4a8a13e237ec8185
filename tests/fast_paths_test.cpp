// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The converters' fast loops take only what the memos already hold: a text
// met first after a load goes the slower way, character by character, and
// the same text again goes the fast way.  Both must give the same bytes,
// counts and write-backs, at every room, for every conversion of the list.
#include <gtest/gtest.h>

#include <string>

#include "support/characters.h"
#include "support/host.h"

namespace vozid5::test {
namespace {

// What one call gave, whatever its units.
struct seen {
    int result;
    long from_moved;
    int from_left;
    int to_left;
    bytes written;  // the output units' bytes
    XlcCharSet charset;
    bool operator==(const seen &) const = default;
};

template <class In, class Out>
seen call_once(XlcConv conv, const std::vector<In> &input, int units)
{
    const outcome<Out> o = convert<In, Out>(conv, input, room(units));
    const auto *start = reinterpret_cast<const unsigned char *>(o.written.data());
    return {o.result, o.from_moved, o.from_left, o.to_left, bytes(start, start + o.written.size() * sizeof(Out)), o.charset};
}

// Text of every kind the fast loops stop at: runs of ASCII longer and
// shorter than a block of 16, Chinese of the three planes, characters
// without CNS 11643, codes of private use, controls.
bytes characters_text()
{
    const known_characters &k = characters();
    const bytes long_ascii = bytes_of("The quick brown fox jumps over the lazy dog; 0123456789.");
    return cat({bytes_of("Ab "), k.x, k.y, k.x, bytes_of(" "), long_ascii, k.z, k.x, k.p, k.y, bytes_of("\t\n"), k.no_cns,
                {0xA1, 0x45, 0xA3, 0xE1},  // the middle dot and the euro sign: no CNS 11643
                k.x, {0x07, 'x', 0xC6, 0xA1}, k.y, long_ascii, k.x, k.x, k.x, k.x, k.x, k.x, k.x, k.x, k.x, k.y, k.z,
                k.z});
}

// The same with what no character is: ESC, a byte that begins nothing, a
// character without a wide character, a lone lead byte at the end.
bytes big5_text()
{
    const known_characters &k = characters();
    return cat({characters_text(), {0x1B, 'x', 0x80, 'y'}, k.no_wide, characters_text(), {'z', 0xA4}});
}

// Compound Text of the forms the decoders' fast loop reads and of those it
// leaves to the tokens, one after the other.
bytes compound_text()
{
    const known_characters &k = characters();
    return cat({bytes_of("plain text of more than sixteen bytes "), {0x1B, '$', ')', 'G', 0xC4, 0xA1, 0xC4, 0xA2},
                bytes_of("\x1b(B and "), {0x1B, '$', ')', 'H', 0xA1, 0xA1, 0xA1, 0xA1, 0xA0, 0xC4, 0xA1, 0xFF},
                {0x1B, '$', ')', 'G', 0xC4, 0xA1, 0x8E, 0xA2, 0xA1, 0xA1, 0xC4},
                bytes_of("\x1b(B\x07 tab\tand line\n"), segment("big5-0", cat({k.x, k.no_cns, k.y})),
                {0x1B, '%', 'G', 0xE2, 0x82, 0xAC, 'a', 0x1B, '%', '@'}, {0x1B, '$', ')', 'I'}, k.p_gr,
                {0x1B, '-', 'A', 0xE9, 0x1B, '$', ')', 'G', 0xC4, 0xA1}, bytes_of("end")});
}

bytes utf8_text()
{
    return cat({iconv_bytes("UTF-8", "BIG5", characters_text()).value(),
                bytes_of("\xe2\x82\xac \xc3\xa9 \xce\xb1\xce\xb2 \xf0\x9f\x98\x80 \xed\xa0\x80 \xc0\xaf \xe4\xb8"),
                bytes_of(" \xe4\xb8\xad\xe6\x96\x87")});
}

std::vector<wchar_t> wide_text()
{
    std::vector<wchar_t> w = wide_text_of(characters_text());
    w.insert(w.end(), {L'\u20AC', L'\u00E9', L'\u03B1', static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0x110000), L'\x1b', L'A'});
    return w;
}

// Forgets every answer the memos keep, as a new load does.
void forget_the_memos()
{
    ASSERT_NE(module_entry()("zh_TW.BIG5"), nullptr);
}

template <class In, class Out>
void check_warm_as_cold(const module_conversion &k, const std::vector<In> &input)
{
    host_converter conv(big5_lcd(), k.from_type, k.to_type);
    ASSERT_NE(conv.get(), nullptr);
    const int full = static_cast<int>(input.size()) * 8 + 64;
    for (int units : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 47, 64, 100, full}) {
        SCOPED_TRACE(testing::Message() << k.procedure << ", room " << units);
        forget_the_memos();
        const seen cold = call_once<In, Out>(conv.get(), input, units);
        const seen warm = call_once<In, Out>(conv.get(), input, units);
        EXPECT_EQ(warm.result, cold.result);
        EXPECT_EQ(warm.from_moved, cold.from_moved);
        EXPECT_EQ(warm.from_left, cold.from_left);
        EXPECT_EQ(warm.to_left, cold.to_left);
        EXPECT_EQ(hex(warm.written), hex(cold.written));
        EXPECT_EQ(warm.charset, cold.charset);
    }
}

TEST(FastPaths, AWarmMemoGivesWhatAColdOneGives)
{
    const bytes big5 = big5_text(), ct = compound_text(), utf8 = utf8_text();
    const std::vector<wchar_t> wide = wide_text();
    for (const module_conversion &k : module_conversions) {
        const bytes &text = k.reads_compound_text() ? ct : k.reads_utf8() ? utf8 : big5;
        if (k.wide_in() && k.wide_out())
            continue;
        if (k.wide_in())
            check_warm_as_cold<wchar_t, unsigned char>(k, wide);
        else if (k.wide_out())
            check_warm_as_cold<unsigned char, wchar_t>(k, text);
        else
            check_warm_as_cold<unsigned char, unsigned char>(k, text);
    }
}

}  // namespace
}  // namespace vozid5::test
