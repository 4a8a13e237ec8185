// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The whole repertoire through the module's Compound Text, against iconv
// and against libX11's own EUC-TW locale as a real peer; many threads at
// once; and the conversions libX11 builds on the module's converters.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wchar.h>

#include <thread>

#include "support/characters.h"
#include "support/rows.h"

namespace vozid5::test {
namespace {

// A converter's whole output for a whole input, with ample room.
template <class In, class Out = unsigned char>
outcome<Out> convert_all(XLCd lcd, const char *from, const char *to, const std::vector<In> &in)
{
    host_converter conv(lcd, from, to);
    EXPECT_NE(conv.get(), nullptr) << from << " to " << to;
    const outcome<Out> o = convert<In, Out>(conv.get(), in, room(static_cast<int>(in.size() * 6 + 64)));
    EXPECT_EQ(o.from_left, 0) << from << " to " << to;
    return o;
}

// Every Big5 code the system maps, with what Compound Text carries it in
// and what the module reads back: the code itself, or for the ten codes
// that the system maps to the same CNS 11643 character as another code, that
// other code, its twin.  A code CNS 11643 lacks goes into a UTF-8 segment,
// one the system maps to private use into a big5-0 segment.
struct repertoire {
    bytes text;
    bytes expected;
    std::vector<bytes> without_cns, private_use;
    int as_twin = 0;
};

bool is_private_use(const bytes &utf8)
{
    return utf8.size() == 3 && (utf8[0] == 0xEE || (utf8[0] == 0xEF && utf8[1] <= 0xA3));
}

const repertoire &big5_repertoire()
{
    static const repertoire r = [] {
        repertoire rep;
        for (const bytes &code : all_big5_codes()) {
            rep.text.insert(rep.text.end(), code.begin(), code.end());
            bytes back = code;
            if (const auto euc = euc_of(code))
                back = iconv_bytes("BIG5", "EUC-TW", *euc).value();
            else if (is_private_use(iconv_bytes("UTF-8", "BIG5", code).value()))
                rep.private_use.push_back(code);
            else
                rep.without_cns.push_back(code);
            rep.as_twin += back != code;
            rep.expected.insert(rep.expected.end(), back.begin(), back.end());
        }
        return rep;
    }();
    return r;
}

TEST(Repertoire, EveryBigFiveCodeThroughCompoundTextAndBack)
{
    XLCd lcd = big5_lcd();
    const repertoire &rep = big5_repertoire();
    const auto ct = convert_all<unsigned char>(lcd, "multiByte", "compoundText", rep.text);
    EXPECT_EQ(ct.result, 0);
    const auto back = convert_all<unsigned char>(lcd, "compoundText", "multiByte", ct.written);
    EXPECT_EQ(back.result, 0);
    EXPECT_EQ(back.written, rep.expected);
    EXPECT_EQ(rep.as_twin, 10);
    printf("%zu Big5 codes: all come back, %d as their twin; %zu without CNS 11643 in UTF-8 segments, %zu of "
           "private use in big5-0 segments (Compound Text %zu bytes)\n",
           rep.text.size() / 2, rep.as_twin, rep.without_cns.size(), rep.private_use.size(), ct.written.size());
}

TEST(Repertoire, EveryWideCharacterThroughCompoundTextAndBack)
{
    XLCd lcd = big5_lcd();
    const repertoire &rep = big5_repertoire();
    const std::vector<wchar_t> text = wide_text_of(rep.text), expected = wide_text_of(rep.expected);
    ASSERT_EQ(text.size(), rep.text.size() / 2);
    const auto ct = convert_all<wchar_t>(lcd, "wideChar", "compoundText", text);
    EXPECT_EQ(ct.result, 0);
    host_converter decoder(lcd, "compoundText", "wideChar");
    const auto back = convert<unsigned char, wchar_t>(decoder.get(), ct.written,
                                                      room(static_cast<int>(ct.written.size())));
    EXPECT_EQ(back.from_left, 0);
    EXPECT_EQ(back.result, 0);
    EXPECT_EQ(back.written, expected);
}

// What stock readers make of the codes CNS 11643 lacks, each alone in a
// title as the module writes it: the UTF-8 locales read the characters of
// the UTF-8 segments; the codes of private use, which only a Big5 reader
// gives a meaning, stock zh_TW.big5 reads as they are.
TEST(Repertoire, StockReadersReadWhatCnsLacks)
{
    const repertoire &rep = big5_repertoire();
    host_converter encoder(big5_lcd(), "multiByte", "compoundText");
    auto compound_text = [&](const bytes &code) {
        return convert<unsigned char>(encoder.get(), code, room(64)).written;
    };
    for (const char *locale : {"zh_TW.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        host_converter reader(lcd_for(locale), "compoundText", "utf8String");
        ASSERT_NE(reader.get(), nullptr);
        for (const bytes &code : rep.without_cns) {
            const auto o = convert<unsigned char>(reader.get(), compound_text(code), room(64));
            EXPECT_EQ(o.result, 0) << std::hex << int(code[0]) << int(code[1]);
            EXPECT_EQ(o.written, iconv_bytes("UTF-8", "BIG5", code).value()) << std::hex << int(code[0]) << int(code[1]);
        }
    }
    host_converter stock_big5(_XlcGenericLoader("zh_TW.BIG5"), "compoundText", "multiByte");
    ASSERT_NE(stock_big5.get(), nullptr);
    for (const bytes &code : rep.private_use) {
        const auto o = convert<unsigned char>(stock_big5.get(), compound_text(code), room(64));
        EXPECT_EQ(o.written, code) << std::hex << int(code[0]) << int(code[1]);
    }
}

// ---------------------------------------------------------------------------
// The wide-character converters ask the system about whole stretches of
// text at once.  Whatever stands in a stretch, the answers are those of
// one character at a time.

// Every wide character of the locale's Big5 characters, with ASCII, NUL,
// ESC and characters that have no form in the locale spread among them, so
// that they fall at every place of a stretch.
struct mixed_wide_text {
    std::vector<wchar_t> text;
    bytes forms;       // each character's form, where it is ASCII or Big5
    int without = 0;   // characters with no such form
};

const mixed_wide_text &mixed_wide()
{
    static const mixed_wide_text m = [] {
        mixed_wide_text t;
        const wchar_t strangers[] = {L'\0', L'\x1b', L'\u00e9', L'\U0001F600', static_cast<wchar_t>(0x7FFFFFFF), L'a'};
        size_t n = 0;
        for (const bytes &pair : all_big5_pairs()) {
            const auto wc = wide_of(pair);
            if (!wc)
                continue;
            t.text.push_back(*wc);
            if (++n % 37 == 0 || n % 101 == 0)
                t.text.push_back(strangers[n % 6]);
        }
        for (const wchar_t wc : t.text) {
            char form[MB_LEN_MAX];
            mbstate_t state{};
            const size_t length = wcrtomb(form, wc, &state);
            const bool ascii = length == 1 && static_cast<unsigned char>(form[0]) < 0x80;
            if (ascii || length == 2)
                t.forms.insert(t.forms.end(), form, form + length);
            else
                t.without++;
        }
        return t;
    }();
    return m;
}

TEST(WideStretches, ToCompoundTextAsTheirMultibyteForms)
{
    XLCd lcd = big5_lcd();
    const mixed_wide_text &m = mixed_wide();
    ASSERT_GT(m.without, 100);
    const auto wide = convert_all<wchar_t>(lcd, "wideChar", "compoundText", m.text);
    const auto multibyte = convert_all<unsigned char>(lcd, "multiByte", "compoundText", m.forms);
    EXPECT_EQ(wide.written, multibyte.written);

    // The same, a character per call, with the designations each call
    // writes left out of the comparison by decoding both.
    host_converter one(lcd, "wideChar", "compoundText");
    bytes pieces;
    int unconvertible = 0;
    for (const wchar_t wc : m.text) {
        const auto o = convert<wchar_t>(one.get(), {wc}, room(16));
        unconvertible += o.result;
        pieces.insert(pieces.end(), o.written.begin(), o.written.end());
    }
    EXPECT_EQ(wide.result, unconvertible);
    const auto decoded = convert_all<unsigned char>(lcd, "compoundText", "multiByte", pieces);
    const auto whole = convert_all<unsigned char>(lcd, "compoundText", "multiByte", wide.written);
    EXPECT_EQ(decoded.written, whole.written);
}

TEST(WideStretches, CutIntoRunsAsTheirMultibyteForms)
{
    XLCd lcd = big5_lcd();
    const mixed_wide_text &m = mixed_wide();
    host_converter conv(lcd, "wideChar", "charSet");
    std::vector<unsigned char> out(m.forms.size());
    XPointer from = reinterpret_cast<XPointer>(const_cast<wchar_t *>(m.text.data()));
    XPointer to = reinterpret_cast<XPointer>(out.data());
    int from_left = static_cast<int>(m.text.size()), to_left = static_cast<int>(out.size());
    int unconvertible = 0;
    while (from_left > 0) {
        XlcCharSet charset = nullptr;
        XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
        const int result = _XlcConvert(conv.get(), &from, &from_left, &to, &to_left, args, 1);
        ASSERT_GE(result, 0);
        unconvertible += result;
    }
    EXPECT_EQ(bytes(out.begin(), out.end() - to_left), m.forms);
    EXPECT_EQ(unconvertible, m.without);
}

struct widened_text {
    std::vector<wchar_t> wide;
    int refused = 0;  // bytes of characters the locale refuses
};

widened_text one_at_a_time(const bytes &big5)
{
    widened_text w;
    for (size_t i = 0; i < big5.size();) {
        const size_t n = big5[i] >= 0x80 ? 2 : 1;
        const bytes c(big5.begin() + static_cast<long>(i), big5.begin() + static_cast<long>(i + n));
        const auto wc = c[0] == 0 ? std::optional<wchar_t>(L'\0') : wide_of(c);
        if (wc)
            w.wide.push_back(*wc);
        else
            w.refused += static_cast<int>(n);
        i += n;
    }
    return w;
}

// Big5 text of `n` characters in which characters the locale refuses, and
// (with `ascii`) NUL and ASCII, fall at every place of a stretch.
bytes big5_with_refusals(size_t n, bool ascii)
{
    const known_characters &k = characters();
    const bytes &forms = mixed_wide().forms;
    bytes big5 = cat({k.no_wide, k.x, k.no_wide, k.no_wide});
    for (size_t i = 0; i < forms.size() && n > 0; i++) {
        if (forms[i] < 0x80) {
            if (ascii)
                big5.push_back(forms[i]);
            continue;
        }
        big5 = cat({big5, {forms[i], forms[i + 1]}, n % 7 == 0 && ascii ? bytes{0} : bytes{},
                    n % 11 == 0 ? k.no_wide : bytes{}});
        i++, n--;
    }
    return big5;
}

TEST(WideStretches, FromCompoundTextAsOneCharacterAtATime)
{
    XLCd lcd = big5_lcd();
    // A big5-0 segment carries what the module's own Compound Text cannot:
    // characters the locale refuses.
    const bytes big5 = big5_with_refusals(1500, false);
    const bytes ct = segment("big5-0", big5);
    const widened_text expected = one_at_a_time(big5);
    ASSERT_GT(expected.refused, 200);

    host_converter conv(lcd, "compoundText", "wideChar");
    for (const bool null_to : {false, true}) {
        call_options options = room(static_cast<int>(big5.size()));
        options.null_to = null_to;
        const auto o = convert<unsigned char, wchar_t>(conv.get(), ct, options);
        EXPECT_EQ(o.result, expected.refused) << null_to;
        EXPECT_EQ(o.from_left, 0) << null_to;
        EXPECT_EQ(o.to_left, static_cast<int>(big5.size() - expected.wide.size())) << null_to;
        if (!null_to) {
            EXPECT_EQ(o.written, expected.wide);
        }
    }
}

TEST(WideStretches, FromASegmentAsOneCharacterAtATime)
{
    XLCd lcd = big5_lcd();
    const bytes big5 = big5_with_refusals(1500, true);
    const widened_text expected = one_at_a_time(big5);
    ASSERT_GT(expected.refused, 200);
    host_converter conv(lcd, "charSet", "wideChar");
    const auto o = convert<unsigned char, wchar_t>(conv.get(), big5, room(static_cast<int>(big5.size())));
    EXPECT_EQ(o.result, expected.refused);
    EXPECT_EQ(o.from_left, 0);
    EXPECT_EQ(o.written, expected.wide);
}

// ---------------------------------------------------------------------------
// libX11's own zh_TW.eucTW locale, opened in the same process, as the peer.

bytes every_few_words(const bytes &chinese, size_t chars_per_word)
{
    bytes text;
    for (size_t i = 0; i < chinese.size(); i += 2) {
        if (i % (2 * chars_per_word) == 0)
            text.insert(text.end(), {' ', 'w', 'o', 'r', 'd', ' '});
        text.insert(text.end(), chinese.begin() + static_cast<long>(i), chinese.begin() + static_cast<long>(i) + 2);
    }
    return text;
}

TEST(EucTwPeer, ReadsWhatTheModuleWrites)
{
    XLCd euc_lcd = lcd_for("zh_TW.EUC-TW");
    ASSERT_NE(euc_lcd, nullptr);
    bytes chinese;  // every Big5 character of planes 1 and 2
    for (const bytes &pair : all_big5_pairs()) {
        const auto euc = euc_of(pair);
        if (euc && (euc->size() == 2 || (*euc)[1] == 0xA2))
            chinese.insert(chinese.end(), pair.begin(), pair.end());
    }
    const bytes text = every_few_words(chinese, 7);
    const auto ct = convert_all<unsigned char>(big5_lcd(), "multiByte", "compoundText", text);
    const auto read = convert_all<unsigned char>(euc_lcd, "compoundText", "multiByte", ct.written);
    EXPECT_EQ(read.result, 0);
    EXPECT_TRUE(read.written == iconv_bytes("EUC-TW", "BIG5", text).value())
        << "libX11's EUC-TW locale read something else";
}

TEST(EucTwPeer, TheModuleReadsWhatThePeerWrites)
{
    XLCd euc_lcd = lcd_for("zh_TW.EUC-TW");
    ASSERT_NE(euc_lcd, nullptr);
    bytes chinese;  // every character of planes 1 and 2 that Big5 has, in EUC-TW
    for (int plane = 1; plane <= 2; plane++)
        for (int c1 = 0xA1; c1 <= 0xFE; c1++)
            for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
                const unsigned char b1 = static_cast<unsigned char>(c1), b2 = static_cast<unsigned char>(c2);
                const bytes form = plane == 1 ? bytes{b1, b2} : bytes{0x8E, 0xA2, b1, b2};
                if (iconv_bytes("BIG5", "EUC-TW", form))
                    chinese.insert(chinese.end(), form.begin(), form.end());
            }
    bytes text;  // words of ASCII between runs of Chinese
    size_t chars = 0;
    for (size_t i = 0; i < chinese.size(); chars++) {
        if (chars % 9 == 0)
            text.insert(text.end(), {' ', 'a', 'b', ' '});
        const size_t n = chinese[i] == 0x8E ? 4 : 2;
        text.insert(text.end(), chinese.begin() + static_cast<long>(i), chinese.begin() + static_cast<long>(i + n));
        i += n;
    }
    const auto ct = convert_all<unsigned char>(euc_lcd, "multiByte", "compoundText", text);
    const auto read = convert_all<unsigned char>(big5_lcd(), "compoundText", "multiByte", ct.written);
    EXPECT_EQ(read.result, 0);
    EXPECT_TRUE(read.written == iconv_bytes("BIG5", "EUC-TW", text).value())
        << "the module read something other than iconv's Big5";
}

// ---------------------------------------------------------------------------

// Eight threads convert the whole repertoire both ways at once, from a memo
// emptied by a fresh load, through one shared encoder (which keeps nothing
// between calls) and through converters of their own (a decoder carries its
// text's state, so each thread has its own); every answer is the one a
// single thread gets.
TEST(Threads, EightThreadsGetTheAnswersOfOne)
{
    XLCd lcd = big5_lcd();
    const repertoire &rep = big5_repertoire();
    const bytes mixed = every_few_words(rep.text, 5);
    const auto ct = convert_all<unsigned char>(lcd, "multiByte", "compoundText", mixed);
    const auto back = convert_all<unsigned char>(lcd, "compoundText", "multiByte", ct.written);

    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one encoder" : "an encoder each");
        XLCd fresh = module_entry()("zh_TW.BIG5");  // reopens the descriptors, empties the memo
        ASSERT_NE(fresh, nullptr);
        host_converter encoder(lcd, "multiByte", "compoundText");
        std::vector<int> wrong(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([&, t] {
                host_converter own_encoder(lcd, "multiByte", "compoundText");
                host_converter own_decoder(lcd, "compoundText", "multiByte");
                XlcConv e = shared ? encoder.get() : own_encoder.get();
                XlcConv d = own_decoder.get();
                // The shared encoder is never reset: a reset stores into the
                // converter object, which eight threads would race on, and an
                // encoder has nothing to reset.
                call_options encoding = room(static_cast<int>(ct.written.size()));
                encoding.continued = shared;
                for (int round = 0; round < 2; round++) {
                    // Odd threads start by decoding, so both memos fill at once.
                    for (int step = 0; step < 2; step++) {
                        if ((step + t) % 2 == 0)
                            wrong[t] += convert<unsigned char>(e, mixed, encoding).written != ct.written;
                        else
                            wrong[t] += convert<unsigned char>(d, ct.written, room(static_cast<int>(back.written.size()))).written != back.written;
                    }
                }
            });
        for (std::thread &t : threads)
            t.join();
        for (int t = 0; t < 8; t++)
            EXPECT_EQ(wrong[t], 0) << "thread " << t;
        _XlcDestroyLC(fresh);
    }
}

// ---------------------------------------------------------------------------

// XmbTextListToTextProperty gives the encoder 3 bytes per input byte and
// one more; text that alternates ASCII and Chinese needs more than that.
TEST(HostBuffer, AlternatingTextInTheRoomLibX11Gives)
{
    const known_characters &k = characters();
    bytes text;
    for (int i = 0; i < 40; i++)
        text = cat({text, {static_cast<unsigned char>('a' + i % 26)}, i % 2 ? k.x : k.z});
    XLCd lcd = big5_lcd();
    const auto full = convert_all<unsigned char>(lcd, "multiByte", "compoundText", text);
    ASSERT_GT(full.written.size(), 3 * text.size() + 1);

    host_converter conv(lcd, "multiByte", "compoundText");
    const int host_room = static_cast<int>(3 * text.size() + 1);
    const auto part = convert<unsigned char>(conv.get(), text, room(host_room));
    EXPECT_GT(part.from_left, 0);
    EXPECT_EQ(part.result, part.from_left);
    EXPECT_EQ(part.to_left, host_room - part.to_moved);
    EXPECT_EQ(part.written, bytes(full.written.begin(), full.written.begin() + part.to_moved));
}

// ---------------------------------------------------------------------------
// Conversions libX11 builds from the module's charset converters.

std::string sample()
{
    // "Big5 中文測試：Hello 世界 end"
    return "Big5 \xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5\xA1\x47Hello \xA5\x40\xAC\xC9 end";
}

TEST(DerivedConversions, MultibyteToWideAndBackAsGlibc)
{
    XLCd lcd = big5_lcd();
    const std::string text = sample();
    std::vector<wchar_t> wide(text.size() + 1);
    const size_t n = mbstowcs(wide.data(), text.c_str(), wide.size());
    ASSERT_NE(n, static_cast<size_t>(-1));
    wide.resize(n);

    const auto to_wide = convert<unsigned char, wchar_t>(
        host_converter(lcd, "multiByte", "wideChar").get(), bytes(text.begin(), text.end()), room(64));
    EXPECT_EQ(to_wide.from_left, 0);
    EXPECT_EQ(to_wide.written, wide);

    const auto to_mb = convert<wchar_t>(host_converter(lcd, "wideChar", "multiByte").get(), wide, room(64));
    EXPECT_EQ(to_mb.from_left, 0);
    EXPECT_EQ(to_mb.written, bytes(text.begin(), text.end()));
}

TEST(DerivedConversions, Utf8ToMultibyteAndMultibyteToString)
{
    XLCd lcd = big5_lcd();
    const std::string text = sample();
    const bytes big5(text.begin(), text.end());
    const bytes utf8 = iconv_bytes("UTF-8", "BIG5", big5).value();
    const auto from_utf8 = convert<unsigned char>(host_converter(lcd, "utf8String", "multiByte").get(), utf8, room(64));
    EXPECT_EQ(from_utf8.written, big5);

    // STRING is Latin-1: the ASCII of the text comes through.
    const auto to_string = convert<unsigned char>(host_converter(lcd, "multiByte", "string").get(), big5, room(64));
    const std::string ascii = "Big5 Hello  end";
    EXPECT_EQ(to_string.written, bytes(ascii.begin(), ascii.end()));
}

}  // namespace
}  // namespace vozid5::test
