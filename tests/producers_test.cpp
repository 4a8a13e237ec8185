// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The Compound Text that libX11's own stock locales write, read by the
// module: every character that Big5 has comes out as the Big5 that iconv
// gives for it, and the rest is counted.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/characters.h"
#include "support/rows.h"

// Declared by hand with C linkage so that the name links to libX11's own function.
extern "C" XLCd _XlcGenericLoader(const char *name);

namespace vozid5::test {
namespace {

std::string utf8_of(const bytes &b) { return std::string(b.begin(), b.end()); }

// The UTF-8 characters of a text.
std::vector<std::string> characters_of(const std::string &utf8)
{
    std::vector<std::string> chars;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 中 begins with 0xE4, which is below 0xF0, so it takes 3
        // bytes. The text must be valid UTF-8, as continuation bytes aren't checked.
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        chars.push_back(utf8.substr(i, n));
        i += n;
    }
    return chars;
}

struct producer {
    const char *name;
    const char *locale;
    const char *encoding;  // of its multibyte text, for iconv
    bool generic_loader;   // opened with libX11's stock loader, past the module
};

// Only the Big5 row needs the stock loader, since a Big5 locale opened the usual way would be
// served by the module, which would then be reading its own output.
const producer producers[] = {
    {"stock zh_TW.big5", "zh_TW.BIG5", "BIG5", true},
    {"zh_TW.UTF-8", "zh_TW.UTF-8", "UTF-8", false},
    {"en_US.UTF-8", "en_US.UTF-8", "UTF-8", false},
    {"zh_CN.UTF-8", "zh_CN.UTF-8", "UTF-8", false},
    {"zh_CN.gbk", "zh_CN.gbk", "GBK", false},
    {"ko_KR.UTF-8", "ko_KR.UTF-8", "UTF-8", false},
    {"ja_JP.UTF-8", "ja_JP.UTF-8", "UTF-8", false},
    {"zh_TW.eucTW", "zh_TW.EUC-TW", "EUC-TW", false},
};

// The second sentence mixes in é and Hangul, which Big5 lacks, so the counting of unconvertible
// characters is exercised as well as the conversion.
const std::string sentences[] = {
    "中文測試 Hello 世界：台灣",
    "學習 café 한글 日本",
};

bytes convert_whole(XLCd lcd, const char *from, const char *to, const bytes &in)
{
    host_converter conv(lcd, from, to);
    EXPECT_NE(conv.get(), nullptr);
    // ASSERT can't be used in a function that returns a value, so a missing converter is recorded
    // as a failure and yields empty text. For Compound Text the caller's own ASSERT then stops the
    // test.
    if (conv.get() == nullptr)
        return {};
    // Escapes and segment headers can make the output much longer than the input, so the room is
    // generous: 10 bytes in gives 144 bytes of room.
    return convert<unsigned char>(conv.get(), in, room(static_cast<int>(in.size() * 8 + 64))).written;
}

struct reading {
    bytes big5;
    int unconvertible;
};

// The same steps serve the module and the stock loader; the locale passed in decides whose
// converter is being measured.
reading read_as_big5(XLCd lcd, const bytes &ct)
{
    host_converter conv(lcd, "compoundText", "multiByte");
    const auto o = convert<unsigned char>(conv.get(), ct, room(static_cast<int>(ct.size() * 2 + 16)));
    return {o.written, o.result};
}

// The Big5 text of what a producer's Compound Text holds, by iconv, and how
// many of its characters Big5 lacks.
reading expected_big5(const std::string &written_utf8)
{
    reading r{{}, 0};
    for (const std::string &c : characters_of(written_utf8)) {
        const auto b = iconv_bytes("BIG5", "UTF-8", bytes_of(c));
        // iconv's answer counts only if it is a single byte or a pair whose lead byte is 0xA1 to
        // 0xF9. 中 gives A4 A4 and is kept; a failed conversion, or a pair with a lead outside that
        // range, is counted as unconvertible.
        if (b && (b->size() == 1 || (b->size() == 2 && (*b)[0] >= 0xA1 && (*b)[0] <= 0xF9)))
            r.big5.insert(r.big5.end(), b->begin(), b->end());
        else
            r.unconvertible++;
    }
    return r;
}

// The forms a producer's Compound Text uses, by name.
std::string forms_in(const bytes &ct)
{
    static const std::pair<std::string, std::string> names[] = {
        {"\x1b$)G", "CNS 11643-1 in G1"}, {"\x1b$)H", "CNS 11643-2 in G1"},
        {"\x1b$(A", "GB 2312 in G0"},     {"\x1b$)A", "GB 2312 in G1"},
        {"\x1b$(B", "JIS X 0208 in G0"},  {"\x1b$(C", "KS C 5601 in G0"},
        {"\x1b%G", "UTF-8 segments"},     {"\x1b-A", "Latin-1 in G1"},
    };
    const std::string text(ct.begin(), ct.end());
    std::string forms;
    // Lists a form once, at its first appearance. The check is a substring search, so a name
    // contained in one already listed would be left out too.
    auto add = [&](const std::string &f) {
        if (forms.find(f) == std::string::npos)
            forms += (forms.empty() ? "" : ", ") + f;
    };
    // After the three bytes of the escape come a final byte and two length bytes, so the encoding
    // name starts at offset 6 and runs to STX. For big5-0 with the escape at 0, STX is at 12 and
    // the name is 12 - 0 - 6 = 6 characters long.
    for (size_t at = text.find("\x1b%/"); at != std::string::npos; at = text.find("\x1b%/", at + 1))
        if (at + 6 < text.size())
            add(text.substr(at + 6, text.find('\x02', at) - at - 6) + " segments");
    for (const auto &[escape, name] : names)
        if (text.find(escape) != std::string::npos)
            add(name);
    return forms;
}

// The characters of Big5 text (ASCII bytes and pairs).
std::vector<bytes> big5_characters(const bytes &b)
{
    std::vector<bytes> chars;
    for (size_t i = 0; i < b.size();) {
        // A high byte takes the next byte with it. At the very end of the text it stands alone, so
        // the loop never reads past the end.
        const size_t n = b[i] >= 0x80 && i + 1 < b.size() ? 2 : 1;
        chars.emplace_back(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
        i += n;
    }
    return chars;
}

// How many of the expected characters a reader gave, in order and
// unchanged.
size_t characters_right(const bytes &read, const bytes &expected)
{
    const std::vector<bytes> got = big5_characters(read), want = big5_characters(expected);
    // g is the first character of the reading not yet matched. An expected character that isn't
    // found leaves g in place: with A B C expected and A C read, B is missed, C still matches and
    // the result is 2. Matching is greedy, so a character found far ahead uses up everything
    // before it.
    size_t right = 0, g = 0;
    for (const bytes &c : want)
        for (size_t k = g; k < got.size(); k++)
            if (got[k] == c) {
                right++;
                g = k + 1;
                break;
            }
    return right;
}

TEST(Producers, TheModuleReadsWhatLibX11sStockLocalesWrite)
{
    XLCd module_lcd = big5_lcd();
    XLCd stock_big5 = _XlcGenericLoader("zh_TW.BIG5");
    ASSERT_NE(stock_big5, nullptr);
    for (const producer &p : producers) {
        XLCd lcd = p.generic_loader ? _XlcGenericLoader(p.locale) : lcd_for(p.locale);
        ASSERT_NE(lcd, nullptr) << p.name;
        for (const std::string &sentence : sentences) {
            SCOPED_TRACE(std::string(p.name) + ": " + sentence);
            // What the producer's own text can hold of the sentence.
            bytes text;
            // Converted one character at a time, so one that the producer's encoding lacks is
            // dropped without losing the rest of the sentence.
            for (const std::string &c : characters_of(sentence))
                if (const auto b = iconv_bytes(p.encoding, "UTF-8", bytes_of(c)))
                    text.insert(text.end(), b->begin(), b->end());
            const bytes ct = convert_whole(lcd, "multiByte", "compoundText", text);
            ASSERT_FALSE(ct.empty());
            // What it wrote, as its own locale reads it back.
            const bytes own = convert_whole(lcd, "compoundText", "multiByte", ct);
            // The expectation comes from what the producer really wrote, not from the sentence, so
            // characters lost on the way into Compound Text aren't held against the module.
            const std::string written = utf8_of(iconv_bytes("UTF-8", p.encoding, own).value_or(bytes{}));
            const reading expected = expected_big5(written);
            const reading module = read_as_big5(module_lcd, ct);
            // The stock reading is only printed for comparison; nothing is asserted about it.
            const reading stock = read_as_big5(stock_big5, ct);
            EXPECT_EQ(module.big5, expected.big5) << hex(ct);
            // Only the presence of unconvertible characters is compared, because the units differ:
            // a Hangul syllable from KS C 5601 counts 2 in the module's result but 1 in the
            // expectation.
            EXPECT_EQ(module.unconvertible > 0, expected.unconvertible > 0) << hex(ct);
            const size_t all = big5_characters(expected.big5).size();
            printf("| %s | %s | %s | %zu of %zu | %zu of %zu |\n", p.name, sentence.c_str(), forms_in(ct).c_str(),
                   characters_right(module.big5, expected.big5), all,
                   characters_right(stock.big5, expected.big5), all);
        }
    }
}

// ---------------------------------------------------------------------------
// The framing of each form, case by case.

bytes gl(bytes gr)
{
    // Clearing the high bit moves a character from the right half of the code table to the left,
    // as a G0 designation needs: EUC-CN D6 D0 becomes 56 50.
    for (unsigned char &b : gr)
        b &= 0x7F;
    return gr;
}

TEST(ForeignForms, Table)
{
    const bytes zhong = in("BIG5", "中"), wen = in("BIG5", "文"), degree = in("BIG5", "°");
    const bytes utf8_begin = {0x1B, 0x25, 0x47}, utf8_end = {0x1B, 0x25, 0x40};
    const bytes A = {0x41}, B = {0x42};
    using mb_row = row<unsigned char>;
    // Fills in the size fields from the input and the expected output, so a row below states only
    // its text, its output and its result.
    auto whole = [](const char *name, const bytes &input, const bytes &out, int result) {
        // The result counts what couldn't be converted, and the unit depends on the form: the
        // malformed UTF-8 row counts its 6 bad bytes singly, 한 and 😀 in UTF-8 count 1 each, and 한
        // in KS C 5601 counts 2.
        return mb_row{name, input, 256, out, result, static_cast<long>(input.size()), 0, static_cast<int>(out.size())};
    };
    // A segment's two length bytes hold seven bits each above 0x80, and the length covers name,
    // STX and text. 0x80 0x88 means 8, exactly big5-0 plus one pair, so in the row without STX the
    // reader resumes at B. Two pairs with name and STX make 11, which is why 12 is one byte too
    // long.
    const std::vector<mb_row> rows = {
        whole("a big5-0 segment", cat({segment("big5-0", cat({zhong, wen})), A}), cat({zhong, wen, A}), 0),
        whole("its name in capitals", segment("BIG5-0", zhong), zhong, 0),
        whole("a byte of no Big5 character inside", segment("big5-0", cat({zhong, {0x80}, wen})), cat({zhong, wen}), 1),
        // A length past the end counts once; the characters that are there
        // are read, and an escape ends the segment.
        whole("a length past the end of the input", cat({segment("big5-0", zhong, 40), A}), zhong, 2),
        whole("a length one byte past the end", segment("big5-0", cat({zhong, wen}), 12), cat({zhong, wen}), 1),
        whole("a length past an escape", cat({segment("big5-0", zhong, 40), {0x1B, 0x28, 0x42}, A}), cat({zhong, A}), 1),
        whole("an unknown segment past the end", segment("koi8-r", {0xC1, 0xC2}, 40), {}, 1),
        whole("a zero-length segment", cat({{0x1B, 0x25, 0x2F, 0x32, 0x80, 0x80}, A}), A, 1),
        whole("an unknown segment", cat({segment("koi8-r", {0xC1, 0xC2}), B}), B, 1),
        whole("a segment without STX", cat({{0x1B, 0x25, 0x2F, 0x32, 0x80, 0x88}, bytes_of("big5-0"), zhong, B}), B, 1),
        whole("an escape without its length", {0x1B, 0x25, 0x2F, 0x32, 0x80}, {}, 1),
        whole("a gbk-0 segment", segment("gbk-0", in("GBK", "中文")), cat({zhong, wen}), 0),
        whole("a UTF-8 segment", cat({utf8_begin, bytes_of("中a文"), utf8_end, A}), cat({zhong, {0x61}, wen, A}), 0),
        whole("a UTF-8 segment to the end of the input", cat({utf8_begin, bytes_of("中")}), zhong, 0),
        whole("a UTF-8 segment cut in a character", cat({utf8_begin, bytes_of("中"), {0xE6, 0x96}}), zhong, 1),
        whole("a character Big5 lacks", cat({utf8_begin, bytes_of("한中😀"), utf8_end}), zhong, 2),
        whole("malformed UTF-8", cat({utf8_begin, {0xFF, 0xC0, 0x80, 0xED, 0xA0, 0x80, 0x41}, utf8_end}), A, 6),
        whole("a UTF-8 segment ended by a designation", cat({utf8_begin, bytes_of("中"), {0x1B, 0x28, 0x42}, A}),
              cat({zhong, A}), 0),
        whole("GB 2312 in G0", cat({{0x1B, 0x24, 0x28, 0x41}, gl(in("EUC-CN", "中文"))}), cat({zhong, wen}), 0),
        whole("GB 2312 in G1", cat({{0x1B, 0x24, 0x29, 0x41}, in("EUC-CN", "中"), A, in("EUC-CN", "文")}),
              cat({zhong, A, wen}), 0),
        whole("JIS X 0208 in G0", cat({{0x1B, 0x24, 0x28, 0x42}, gl(in("EUC-JP", "中文"))}), cat({zhong, wen}), 0),
        whole("KS C 5601 in G1", cat({{0x1B, 0x24, 0x29, 0x43}, in("EUC-KR", "中")}), zhong, 0),
        whole("a character the set has and Big5 lacks", cat({{0x1B, 0x24, 0x29, 0x43}, in("EUC-KR", "한")}), {}, 2),
        whole("Latin-1 designated", {0x1B, 0x2D, 0x41, 0xB0, 0x43, 0xE9}, cat({degree, {0x43}}), 1),
        whole("Latin-1 before any designation", {0x32, 0xB0}, cat({{0x32}, degree}), 0),
    };
    XLCd lcd = big5_lcd();
    // One converter runs all the rows, and many of them change designations. The expected results
    // hold only if each row starts from the initial state; the last row, Latin-1 before any
    // designation, depends on it most plainly.
    host_converter conv(lcd, "compoundText", "multiByte");
    for (const mb_row &r : rows)
        check_row(conv.get(), lcd, r);
}

TEST(ForeignForms, WideCharactersFromEachForm)
{
    XLCd lcd = big5_lcd();
    // Taken from the locale's own conversion instead of a literal, so the test doesn't assume how
    // wchar_t encodes the character.
    const wchar_t zhong = wide_of(in("BIG5", "中")).value();
    host_converter conv(lcd, "compoundText", "wideChar");
    // The same character in three forms within one text: a named segment, a UTF-8 segment and a GB
    // 2312 designation. Three equal wide characters show that each form ends cleanly and leaves
    // nothing behind to disturb the next.
    const bytes ct = cat({segment("big5-0", in("BIG5", "中")), {0x1B, 0x25, 0x47}, bytes_of("中"),
                          {0x1B, 0x25, 0x40}, {0x1B, 0x24, 0x29, 0x41}, in("EUC-CN", "中")});
    const auto o = convert<unsigned char, wchar_t>(conv.get(), ct, room(16));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.written, (std::vector<wchar_t>{zhong, zhong, zhong}));
}

}  // namespace
}  // namespace vozid5::test
