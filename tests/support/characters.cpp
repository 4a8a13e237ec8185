// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "characters.h"

#include "host.h"

#include <stdlib.h>

namespace vozid5::test {

namespace {

// Picks the sample characters once per process, by converting fixed EUC-TW codes and by scanning
// all_big5_pairs() for the first pair that meets each condition. A sample that cannot be found
// aborts the process.
bytes big5_of_euc(const bytes &euc)
{
    const auto b = iconv_bytes("BIG5", "EUC-TW", euc);
    if (!b || b->size() != 2)
        abort();
    return *b;
}

}  // namespace

const known_characters &characters()
{
    static const known_characters k = [] {
        big5_lcd();  // the Big5 locale, for the wide characters
        known_characters c;
        c.x = big5_of_euc({0xC4, 0xA1});
        c.y = big5_of_euc({0xC4, 0xA2});
        c.z = big5_of_euc({0x8E, 0xA2, 0xA1, 0xA1});
        for (const bytes &pair : all_big5_pairs()) {
            const auto e = euc_of(pair);
            if (!e && c.no_cns.empty())
                c.no_cns = pair;
            // A four-byte EUC-TW code is 8E, A0 plus the plane, then two bytes within the plane,
            // so A3 means plane 3 and p_gr takes the last two.
            if (e && e->size() == 4 && (*e)[1] == 0xA3 && c.p.empty()) {
                c.p = pair;
                c.p_gr = {(*e)[2], (*e)[3]};
            }
            if (!wide_of(pair) && c.no_wide.empty())
                c.no_wide = pair;
        }
        if (c.p.empty() || c.no_cns.empty() || c.no_wide.empty())
            abort();
        return c;
    }();
    return k;
}

}  // namespace vozid5::test
