// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The bridge and the encoders against a stand-in for the system's
// conversion: forms glibc never gives, descriptors that failed to open, and
// what the memo keeps between loads.
#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include "fake_host.h"
#include "bridge.h"
#include "procedures.h"

namespace vozid5::test {
namespace {

using bytes = std::vector<unsigned char>;

struct conversion_result {
    int result;
    bytes out;
    int from_left;
};

conversion_result encode(const bytes &in, int room = 64)
{
    bytes out(static_cast<size_t>(room));
    XPointer from = reinterpret_cast<XPointer>(const_cast<unsigned char *>(in.data()));
    int from_left = static_cast<int>(in.size());
    XPointer to = reinterpret_cast<XPointer>(out.data());
    int to_left = room;
    const int r = big5_mbstocts(nullptr, &from, &from_left, &to, &to_left, nullptr, 0);
    out.resize(static_cast<size_t>(room - to_left));
    return {r, out, from_left};
}

// The stand-in answers the same for every direction: the encoders' way
// into UTF-8, for what has no CNS 11643 character, is kept shut, so that
// only the answers between Big5 and EUC-TW count.
fake::host &load(std::map<bytes, bytes> answers, std::vector<std::string> failing = {})
{
    fake::host &h = fake::reset();
    h.answers = std::move(answers);
    h.failing_conversions = std::move(failing);
    h.failing_conversions.push_back("UTF-8<BIG5");
    EXPECT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    return h;
}

const bytes plane1 = {0x1B, 0x24, 0x29, 0x47};

bytes cat_bytes(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BridgeStandIn, FormsOutsidePlanesOneToThreeAreWrittenAsTheReplacement)
{
    load({{{0xA4, 0x40}, {0x8E, 0xA1, 0xC4, 0xA1}},    // plane 1 in its four-byte form
          {{0xA4, 0x41}, {0x8E, 0xA4, 0xA1, 0xA1}}});  // plane 4
    const auto r = encode({0xA4, 0x40, 0xA4, 0x41});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, (bytes{0x1B, 0x24, 0x29, 0x47, 0xA1, 0xA9, 0xA1, 0xA9}));
}

TEST(BridgeStandIn, AnswersNoReaderCouldTakeAreSkipped)
{
    load({{{0xA4, 0x40}, {0x41, 0x42}},      // GL bytes
          {{0xA4, 0x41}, {0xC4}},            // one byte
          {{0xA4, 0x42}, {0x8E, 0xA2, 0x41, 0xA1}}});
    const auto r = encode({0xA4, 0x40, 0xA4, 0x41, 0xA4, 0x42});
    EXPECT_EQ(r.result, 6);
    EXPECT_TRUE(r.out.empty());
}

TEST(BridgeStandIn, EachCharacterIsAskedOncePerLoad)
{
    fake::host &h = load({{{0xA4, 0x40}, {0xC4, 0xA1}}});
    encode({0xA4, 0x40, 0xA4, 0x40, 0xA4, 0x41});
    encode({0xA4, 0x41, 0xA4, 0x40});
    EXPECT_EQ(h.conversions, 2);  // one answer, one refusal
}

TEST(BridgeStandIn, ALoadForgetsTheAnswersOfTheDescriptorsItReplaces)
{
    load({{{0xA4, 0x40}, {0xC4, 0xA1}}});
    EXPECT_EQ(encode({0xA4, 0x40}).out, (bytes{0x1B, 0x24, 0x29, 0x47, 0xC4, 0xA1}));
    fake::host &h = load({{{0xA4, 0x40}, {0xC4, 0xA2}}});
    EXPECT_EQ(encode({0xA4, 0x40}).out, (bytes{0x1B, 0x24, 0x29, 0x47, 0xC4, 0xA2}));
    EXPECT_EQ(h.conversions, 1);

    unsigned char area[2] = {0x55, 0x55};
    h.answers = {{{0xC4, 0xA1}, {0xA4, 0x40}}};
    euc_to_big_5_1(static_cast<char>(0xC4), static_cast<char>(0xA1), reinterpret_cast<char *>(area));
    EXPECT_EQ(area[0], 0xA4);
    load({});
    area[0] = area[1] = 0x55;
    euc_to_big_5_1(static_cast<char>(0xC4), static_cast<char>(0xA1), reinterpret_cast<char *>(area));
    EXPECT_EQ(area[0], 0x55) << "an answer of the replaced descriptor was kept";
}

// The decoders keep their own copy of the answers for CNS 11643
// characters; a load forgets it too.
TEST(BridgeStandIn, ALoadForgetsWhatTheDecodersKept)
{
    auto decode = [](const bytes &ct) {
        bytes out(16);
        XPointer from = reinterpret_cast<XPointer>(const_cast<unsigned char *>(ct.data()));
        int from_left = static_cast<int>(ct.size());
        XPointer to = reinterpret_cast<XPointer>(out.data());
        int to_left = 16;
        big5_ctstombs(nullptr, &from, &from_left, &to, &to_left, nullptr, 0);
        out.resize(static_cast<size_t>(16 - to_left));
        return out;
    };
    const bytes ct = cat_bytes(plane1, {0xC4, 0xA1});
    load({{{0xC4, 0xA1}, {0xA4, 0x40}}});
    EXPECT_EQ(decode(ct), (bytes{0xA4, 0x40}));
    EXPECT_EQ(decode(ct), (bytes{0xA4, 0x40}));
    load({{{0xC4, 0xA1}, {0xA4, 0x41}}});
    EXPECT_EQ(decode(ct), (bytes{0xA4, 0x41}));
    load({});
    EXPECT_EQ(decode(ct), bytes{});
}

TEST(BridgeStandIn, ADirectionThatFailedToOpenIsNeverUsed)
{
    const std::vector<std::string> both = {"zh_TW-euc<zh_TW-big5", "EUC-TW<BIG5",
                                           "zh_TW-big5<zh_TW-euc", "BIG5<EUC-TW"};
    fake::host &h = load({{{0xA4, 0x40}, {0xC4, 0xA1}}, {{0xC4, 0xA1}, {0xA4, 0x40}}}, both);
    const auto r = encode({0x41, 0xA4, 0x40});
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.out, (bytes{0x1B, 0x28, 0x42, 0x41}));

    unsigned char area[2] = {0x55, 0x55};
    for (auto front_end : {euc_to_big_5_1, euc_to_big_5_2, euc_to_big_5_3})
        front_end(static_cast<char>(0xC4), static_cast<char>(0xA1), reinterpret_cast<char *>(area));
    EXPECT_EQ(area[0], 0x55);
    EXPECT_EQ(area[1], 0x55);
    EXPECT_EQ(euc_form_of_big5(0xA4, 0x40).length(), 0);
    EXPECT_EQ(h.failed_descriptor_uses, 0);
    EXPECT_EQ(h.conversions, 0);
}

// With one direction or both failed to open, every registered converter
// still runs: nothing is converted through a failed direction, and the
// rest of the text comes through.
TEST(BridgeStandIn, EveryConverterRunsWhenADirectionFailedToOpen)
{
    ASSERT_NE(setlocale(LC_ALL, "zh_TW.BIG5"), nullptr) << "the glibc zh_TW.BIG5 locale (LOCPATH)";
    const bytes big5 = {0x41, 0xA4, 0x40};
    const bytes ct = {0x41, 0x1B, 0x24, 0x29, 0x47, 0xC4, 0xA1};
    wchar_t wide[2] = {L'A', 0};
    mbstate_t state{};
    ASSERT_EQ(mbrtowc(&wide[1], "\xA4\x40", 2, &state), 2u);

    const std::vector<std::string> to_euc = {"zh_TW-euc<zh_TW-big5", "EUC-TW<BIG5"};
    const std::vector<std::string> to_big5 = {"zh_TW-big5<zh_TW-euc", "BIG5<EUC-TW"};
    struct {
        const char *name;
        std::vector<std::string> failing;
        bool encodes, decodes;  // whether Chinese gets through each way
    } const rows[] = {
        {"Big5 to EUC-TW failed", to_euc, false, true},
        {"EUC-TW to Big5 failed", to_big5, true, false},
        {"both failed", {to_euc[0], to_euc[1], to_big5[0], to_big5[1]}, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        fake::host &h = load({{{0xA4, 0x40}, {0xC4, 0xA1}}, {{0xC4, 0xA1}, {0xA4, 0x40}}}, r.failing);
        for (const fake::registration &reg : h.registrations) {
            SCOPED_TRACE(reg.from_type + " to " + reg.to_type);
            // UTF-8 text goes through directions of its own, not through
            // the two between Big5 and EUC-TW.
            if (reg.from_type == "utf8String" || reg.to_type == "utf8String")
                continue;
            XlcConv conv = reg.opener(reg.from_lcd, reg.from_type.c_str(), reg.to_lcd, reg.to_type.c_str());
            ASSERT_NE(conv, nullptr);
            const bool from_wide = reg.from_type == "wideChar";
            const bytes &text = reg.from_type == "compoundText" ? ct : big5;
            XPointer from = from_wide ? reinterpret_cast<XPointer>(wide) : reinterpret_cast<XPointer>(const_cast<unsigned char *>(text.data()));
            int from_left = from_wide ? 2 : static_cast<int>(text.size());
            wchar_t out[32] = {};
            XPointer to = reinterpret_cast<XPointer>(out);
            int to_left = 32;
            XlcCharSet charset = nullptr;
            XPointer args[1] = {reinterpret_cast<XPointer>(&charset)};
            const int result = conv->methods->convert(conv, &from, &from_left, &to, &to_left, args, 1);
            const long written = 32 - to_left;
            if (reg.to_type == "compoundText") {
                // ESC ( B A, then ESC $ ) G and the pair only through the bridge.
                EXPECT_EQ(result, r.encodes ? 0 : from_wide ? 1 : 2);  // characters, or bytes
                EXPECT_EQ(written, r.encodes ? 10 : 4);
            } else if (reg.from_type == "compoundText") {
                EXPECT_EQ(result, r.decodes ? 0 : 2);
                EXPECT_EQ(written, r.decodes ? (reg.to_type == "wideChar" ? 2 : 3) : 1);
            } else {
                EXPECT_GE(result, -1);  // the segment converters do not use the bridge
            }
            conv->methods->close(conv);
        }
        EXPECT_EQ(h.failed_descriptor_uses, 0);
    }
}

// The conversion is told of exactly the room the bridge's area has: an
// answer longer than 4 bytes is refused, and nothing of it reaches the
// caller's two-byte area.
TEST(BridgeStandIn, TheConversionIsNeverToldOfMoreRoomThanThereIs)
{
    fake::host &h = load({{{0xC4, 0xA1}, {0xA4, 0x40, 0x41, 0x42, 0x43}},
                          {{0xC4, 0xA2}, {0xA4, 0x40, 0x41}}});
    unsigned char area[3] = {0x55, 0x55, 0x55};
    euc_to_big_5_1(static_cast<char>(0xC4), static_cast<char>(0xA1), reinterpret_cast<char *>(area));
    EXPECT_EQ(area[0], 0x55);
    euc_to_big_5_1(static_cast<char>(0xC4), static_cast<char>(0xA2), reinterpret_cast<char *>(area));
    EXPECT_EQ(area[0], 0xA4);
    EXPECT_EQ(area[1], 0x40);
    EXPECT_EQ(area[2], 0x55);
    EXPECT_EQ(h.conversions, 2);
}

}  // namespace
}  // namespace vozid5::test

namespace vozid5::test {
namespace {

TEST(AllocationFailure, AnOpenerGivesNoConverter)
{
    if (!fake::allocations_can_fail)
        GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    fake::host &h = load({});
    fake::failing_allocations = 1;
    EXPECT_EQ(h.registrations[0].opener(&h.lcd, "multiByte", &h.lcd, "charSet"), nullptr);
    fake::failing_allocations = 0;
}

// The wide-character converters store straight into the caller's area:
// with every allocation failing they convert as before.
TEST(AllocationFailure, TheWideConvertersNeedNoAllocation)
{
    if (!fake::allocations_can_fail)
        GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    ASSERT_NE(setlocale(LC_ALL, "zh_TW.BIG5"), nullptr) << "the glibc zh_TW.BIG5 locale (LOCPATH)";
    load({});
    using procedure = int (*)(XlcConv, XPointer *, int *, XPointer *, int *, XPointer *, int);
    for (procedure convert : {procedure{big5_ctstowcs}, procedure{big5_cstowcs}}) {
        const bytes in = {0x41, 0x42};
        wchar_t out[4] = {};
        XPointer from = reinterpret_cast<XPointer>(const_cast<unsigned char *>(in.data()));
        XPointer to = reinterpret_cast<XPointer>(out);
        int from_left = 2, to_left = 4;
        fake::failing_allocations = 1000;
        EXPECT_EQ(convert(nullptr, &from, &from_left, &to, &to_left, nullptr, 0), 0);
        fake::failing_allocations = 0;
        EXPECT_EQ(from_left, 0);
        EXPECT_EQ(to_left, 2);
        EXPECT_EQ(out[0], L'A');
        EXPECT_EQ(out[1], L'B');
    }
}

}  // namespace
}  // namespace vozid5::test
