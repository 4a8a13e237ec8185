// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Table rows for convert procedures, and the check that runs one row through
// a converter with the input and the output room exactly as given.
#ifndef VOZID5_TESTS_ROWS_H
#define VOZID5_TESTS_ROWS_H

#include <gtest/gtest.h>

#include "host.h"

namespace vozid5::test {

enum class charset_is { ascii, big5, null, untouched };

template <class In, class Out = unsigned char>
struct row {
    const char *name;
    std::vector<In> input;
    int room;
    // What the output area holds from its start: the units written on a
    // normal return, the units already stored on a -1 return.
    std::vector<Out> output;
    int result;
    long from_moved;
    int from_left;
    int room_used;  // how far *to_left went down
    charset_is charset = charset_is::untouched;
    long to_moved = -1;  // -1: as many units as `output` holds
};

inline XlcCharSet charset_of(XLCd lcd, int codeset)
{
    return lcd->core->gen.codeset_list[codeset]->charset_list[0];
}

template <class In, class Out>
void check_row(XlcConv conv, XLCd lcd, const row<In, Out> &r, int num_args = 1)
{
    SCOPED_TRACE(r.name);
    call_options options = room(r.room);
    options.num_args = num_args;
    const outcome<Out> o = convert<In, Out>(conv, r.input, options);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(o.from_moved, r.from_moved);
    EXPECT_EQ(o.from_left, r.from_left);
    EXPECT_EQ(r.room - o.to_left, r.room_used);
    const long to_moved = r.to_moved >= 0 ? r.to_moved : static_cast<long>(r.output.size());
    EXPECT_EQ(o.to_moved, to_moved);
    ASSERT_GE(o.area.size(), r.output.size());
    EXPECT_EQ(std::vector<Out>(o.area.begin(), o.area.begin() + static_cast<long>(r.output.size())),
              r.output);

    if (num_args <= 0) {
        EXPECT_FALSE(o.charset_touched) << "the charset variable was written with num_args 0";
        return;
    }
    switch (r.charset) {
    case charset_is::untouched:
        EXPECT_FALSE(o.charset_touched);
        break;
    case charset_is::null:
        EXPECT_TRUE(o.charset_touched);
        EXPECT_EQ(o.charset, nullptr);
        break;
    case charset_is::ascii:
        EXPECT_EQ(o.charset, charset_of(lcd, 0));
        break;
    case charset_is::big5:
        EXPECT_EQ(o.charset, charset_of(lcd, 1));
        break;
    }
}

// Locale data like the Big5 locale's, but with only its first code set: a
// locale description without a Big5 code set, which libX11 cannot be made
// to create from its own files.
struct ascii_only_locale {
    explicit ascii_only_locale(XLCd real)
        : core(*real->core), lcd{real->methods, &core, nullptr}
    {
        core.gen.codeset_num = 1;
    }
    XLCdGenericCore core;
    XLCdRec lcd;
};

}  // namespace vozid5::test

#endif
