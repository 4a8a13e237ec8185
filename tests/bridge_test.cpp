// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The bridge against glibc's own conversion, character by character: every
// Big5 character, and every character of CNS 11643 planes 1 to 3.
#include <gtest/gtest.h>
#include <string.h>

#include "bridge.h"
#include "procedures.h"
#include "support/reference.h"

namespace vozid5::test {
namespace {

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() { renew_descriptors(); }
};

TEST_F(Bridge, EveryBigFiveCharacterAsIconvAnswers)
{
    int planes[4] = {0, 0, 0, 0};  // none, 1, 2, 3
    for (int pass = 0; pass < 2; pass++)  // asked, then from the memo
        for (const bytes &pair : all_big5_pairs()) {
            const euc_form f = euc_form_of_big5(pair[0], pair[1]);
            bytes form;
            for (int i = 0; i < f.length(); i++)
                form.push_back(f.at(i));
            const auto euc = euc_of(pair);
            SCOPED_TRACE(testing::Message() << std::hex << int(pair[0]) << int(pair[1]));
            if (!euc) {
                ASSERT_EQ(f.length(), 0);
                // Counted in the first pass only, or the total checked below would come out at
                // twice 13565.
                planes[0] += pass == 0;
                continue;
            }
            ASSERT_EQ(form, *euc);
            // A two-byte form is plane 1; a longer one names its plane in its second byte, so 8E
            // A2 A1 A1 gives 0xA2 - 0xA0 = 2.
            const int plane = euc->size() == 2 ? 1 : (*euc)[1] - 0xA0;
            // Has to hold before plane is used as an index into planes.
            ASSERT_TRUE(plane >= 1 && plane <= 3);
            planes[plane] += pass == 0;
        }
    EXPECT_EQ(planes[0] + planes[1] + planes[2] + planes[3], 13565);
    printf("Big5 characters: %d in plane 1, %d in plane 2, %d in plane 3, %d without CNS 11643\n",
           planes[1], planes[2], planes[3], planes[0]);
}

TEST_F(Bridge, EveryCnsCharacterOfPlanesOneToThreeAsIconvAnswers)
{
    using front_end = void (*)(char, char, char *);
    const front_end front_ends[] = {euc_to_big_5_1, euc_to_big_5_2, euc_to_big_5_3};
    int mapped[3] = {0, 0, 0};
    for (int plane = 1; plane <= 3; plane++)
        for (int c1 = 0xA1; c1 <= 0xFE; c1++)
            for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
                const unsigned char b1 = static_cast<unsigned char>(c1), b2 = static_cast<unsigned char>(c2);
                const bytes form = plane == 1 ? bytes{b1, b2}
                                              : bytes{0x8E, static_cast<unsigned char>(0xA0 + plane), b1, b2};
                char area[2] = {0x55, 0x55};
                front_ends[plane - 1](static_cast<char>(b1), static_cast<char>(b2), area);
                const auto big5 = iconv_bytes("BIG5", "EUC-TW", form);
                SCOPED_TRACE(testing::Message() << plane << " " << std::hex << c1 << c2);
                // A refusal and an answer that is not a pair are held to the same rule: the front
                // end stores nothing.
                if (big5 && big5->size() == 2) {
                    ASSERT_EQ(bytes(area, area + 2), *big5);
                    mapped[plane - 1]++;
                } else {
                    ASSERT_EQ(area[0], 0x55);
                    ASSERT_EQ(area[1], 0x55);
                }
                unsigned char direct[2] = {0x55, 0x55};
                // The return value is 4 less the length of the answer: 2 after a pair, 4 when
                // there is none.
                EXPECT_EQ(euc_to_big5(form.data(), direct, form.size()), big5 ? 4 - int(big5->size()) : 4);
            }
    printf("CNS 11643 characters with a Big5 character: %d in plane 1, %d in plane 2, %d in plane 3\n",
           mapped[0], mapped[1], mapped[2]);
}

TEST_F(Bridge, PairBytesAreHandedOnUnchanged)
{
    char area[2] = {0x55, 0x55};
    euc_to_big_5_1(static_cast<char>(0xC4), 0x41, area);  // no EUC-TW form
    EXPECT_EQ(area[0], 0x55);
    // This front end is given the pair alone, yet has to answer as iconv does for 8E A2 A1 A1.
    euc_to_big_5_2(static_cast<char>(0xA1), static_cast<char>(0xA1), area);
    EXPECT_EQ(bytes(area, area + 2), iconv_bytes("BIG5", "EUC-TW", {0x8E, 0xA2, 0xA1, 0xA1}).value());
}

}  // namespace
}  // namespace vozid5::test
