// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The Big5 character test over the whole space of byte pairs.
#include <gtest/gtest.h>

#include "bridge.h"
#include "procedures.h"
#include "support/guarded.h"

namespace vozid5 {
namespace {

// The accepted set written out as rows of lead bytes, independently of the
// predicates the module builds it from.
bool accepted(int lead, int trail)
{
    const bool low_trail = trail >= 0x40 && trail <= 0x7E;
    const bool high_trail = trail >= 0xA1 && trail <= 0xFE;
    if (lead >= 0xA1 && lead <= 0xC5)
        return low_trail || high_trail;
    if (lead == 0xC6)
        return low_trail;
    if (lead >= 0xC9 && lead <= 0xF9)
        return low_trail || high_trail;
    return false;
}

TEST(BigFiveTest, EveryBytePair)
{
    int count = 0;
    for (int lead = 0; lead < 256; lead++)
        for (int trail = 0; trail < 256; trail++) {
            const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                           static_cast<unsigned char>(trail)};
            ASSERT_EQ(isbig5(pair), accepted(lead, trail) ? 1 : 0)
                << std::hex << lead << " " << trail;
            ASSERT_EQ(is_big5_lead(pair[0]) && is_big5_trail(pair[0], pair[1]), accepted(lead, trail))
                << std::hex << lead << " " << trail;
            count += accepted(lead, trail);
        }
    EXPECT_EQ(count, 13565);
}

TEST(BigFiveTest, Boundaries)
{
    struct {
        unsigned char lead, trail;
        int expected;
    } const rows[] = {
        {0xA1, 0x40, 1}, {0xF9, 0xFE, 1}, {0xC5, 0xFE, 1}, {0xC6, 0x40, 1},
        {0xC6, 0x7E, 1}, {0xC6, 0x7F, 0}, {0xC6, 0xA1, 0}, {0xC6, 0xFE, 0},
        {0xC7, 0x40, 0}, {0xC8, 0xA1, 0}, {0xC9, 0x40, 1}, {0xA0, 0x40, 0},
        {0xFA, 0x40, 0}, {0xA4, 0x3F, 0}, {0xA4, 0x7F, 0}, {0xA4, 0x80, 0},
        {0xA4, 0xA0, 0}, {0xA4, 0xFF, 0}, {0xA4, 0x40, 1}, {0xA4, 0x7E, 1},
        {0xA4, 0xA1, 1}, {0xA4, 0xFE, 1},
    };
    for (const auto &r : rows) {
        const unsigned char pair[2] = {r.lead, r.trail};
        EXPECT_EQ(isbig5(pair), r.expected) << std::hex << int(r.lead) << " " << int(r.trail);
    }
}

// A byte that leads nothing is judged alone: the test may stand on the last
// byte of an input, and the byte after it is never read.
TEST(BigFiveTest, ANonLeadByteIsJudgedWithoutTheNext)
{
    test::guarded<unsigned char> last(1);
    for (int b = 0; b < 256; b++) {
        last.data()[0] = static_cast<unsigned char>(b);
        if (!is_big5_lead(static_cast<unsigned char>(b))) {
            EXPECT_EQ(isbig5(last.data()), 0);
        }
    }
}

}  // namespace
}  // namespace vozid5
