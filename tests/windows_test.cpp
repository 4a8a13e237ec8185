// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// vozid5-conv's windows of Compound Text: cut where its cutter cuts, each
// preceded by the designations in force there and read alone through the
// module, the windows of any size give the text that the whole gives.
#include <gtest/gtest.h>

#include <string>

#include "support/broken_headers.h"
#include "support/host.h"
#include "support/reference.h"
#include "windows.h"

namespace vozid5::test {
namespace {

struct windowed {
    std::string text;
    bool forced = false;  // a window that nothing in it ends was cut whole
};

// What the module reads of `ct` cut into windows of `size` bytes, as
// vozid5-conv cuts and reads them.
windowed read_in_windows(XlcConv conv, const std::string &ct, size_t size)
{
    windowed w;
    const auto *p = reinterpret_cast<const unsigned char *>(ct.data());
    struct ct_scan state = ct_scan_start(), after = state;
    for (size_t at = 0; at < ct.size();) {
        const size_t held = ct.size() - at < size ? ct.size() - at : size;
        const bool at_end = at + held == ct.size();
        size_t cut = ct_last_boundary(p + at, held, &state, &after);
        if (at_end || cut == 0) {
            w.forced |= !at_end;
            cut = held;
        }
        unsigned char prefix[ct_prefix_longest];
        const size_t k = ct_prefix(&state, prefix);
        const bytes window = cat({bytes(prefix, prefix + k), bytes(p + at, p + at + cut)});
        const auto o = convert<unsigned char>(conv, window, room(static_cast<int>(4 * window.size() + 16)));
        w.text.append(o.written.begin(), o.written.end());
        state = after;
        at += cut;
    }
    return w;
}

TEST(Windows, EveryWindowSizeReadsTheBrokenHeadersAsTheWholeDoes)
{
    XLCd lcd = big5_lcd();
    host_converter conv(lcd, "compoundText", "utf8String");
    for (const broken_header_row &r : broken_header_rows()) {
        SCOPED_TRACE(r.name);
        for (size_t size = 1; size <= r.ct.size(); size++) {
            SCOPED_TRACE(testing::Message() << "windows of " << size);
            const windowed w = read_in_windows(conv.get(), r.ct, size);
            // A window smaller than a segment or an escape can only be cut
            // where nothing ends: vozid5-conv says so.
            if (w.forced) {
                EXPECT_LT(size, 24u) << "a window larger than anything in the text was cut where nothing ends";
                continue;
            }
            EXPECT_EQ(w.text, r.text);
        }
    }
}

// The same over Compound Text of every form the module reads, the
// designations carried from window to window.
TEST(Windows, EveryWindowSizeReadsEveryFormAsTheWholeDoes)
{
    XLCd lcd = big5_lcd();
    host_converter conv(lcd, "compoundText", "utf8String");
    const std::string ct = std::string("A\x1b$)G\xc4\xe3\xc5\xc6") + "\x1b(B Big5 \x1b$(H\x21\x21\x1b(B x" +
                           "\x1b%G\xe2\x80\xa7\xe2\x82\xac\x1b%@" + "\x1b%/2\x80\x8b" "big5-0\x02\xa4\xa4\xc6\xa1" +
                           "\x1b$)1\xa1\xa1\x1b$)G\x8e\xa3\xd7\xe4" + "\x1b-A\xe9";
    const auto whole = convert<unsigned char>(conv.get(), bytes_of(ct), room(256));
    const std::string expected(whole.written.begin(), whole.written.end());
    for (size_t size = 24; size <= ct.size(); size++) {
        SCOPED_TRACE(testing::Message() << "windows of " << size);
        const windowed w = read_in_windows(conv.get(), ct, size);
        EXPECT_FALSE(w.forced);
        EXPECT_EQ(w.text, expected);
    }
}

}  // namespace
}  // namespace vozid5::test
