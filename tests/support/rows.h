// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Table rows for convert procedures, and the check that runs one row through
// a converter with the input and the output room exactly as given.
#ifndef VOZID5_TESTS_ROWS_H
#define VOZID5_TESTS_ROWS_H

#include <gtest/gtest.h>

#include <type_traits>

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

// A text converted call after call on the same converter object, each call
// into `room` units and continuing where the last stopped, until the input
// is used up or a call can make no progress.  A call that can write
// nothing of the text for want of room takes the rest and counts it: the
// text ends there, not whole.
template <class In, class Out>
struct continued_text {
    std::vector<std::vector<Out>> pieces;  // what each call wrote
    bool whole = false;                    // all of the input was taken, and written or counted as it would be with room
};

template <class In, class Out>
continued_text<In, Out> convert_continued(XlcConv conv, const std::vector<In> &input, int units)
{
    continued_text<In, Out> text;
    size_t at = 0;
    for (bool first = true; at < input.size(); first = false) {
        call_options options = room(units);
        options.continued = !first;
        const outcome<Out> o = convert<In, Out>(conv, std::vector<In>(input.begin() + static_cast<long>(at), input.end()),
                                                options);
        if (o.result < 0 || (o.from_moved == 0 && o.to_moved == 0))
            break;
        const bool ended = o.to_moved == 0 && o.result > 0 && static_cast<size_t>(o.from_moved) == input.size() - at;
        text.pieces.push_back(o.written);
        at += static_cast<size_t>(o.from_moved);
        if (ended) {
            text.whole = false;
            return text;
        }
    }
    text.whole = at >= input.size();
    return text;
}

template <class Out>
std::vector<Out> joined(const std::vector<std::vector<Out>> &pieces)
{
    std::vector<Out> all;
    for (const std::vector<Out> &piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Cut by the room at every size and continued on the same converter, a
// text gives what it gives with ample room: the same output, or for the
// encoders, each of whose calls can be read alone, the same text once
// each call's output is read.  A room that stops the text before its end
// gives the start of that output.
template <class In, class Out>
void check_continuation(XlcConv conv, const std::vector<In> &input)
{
    const continued_text<In, Out> ample = convert_continued<In, Out>(conv, input, static_cast<int>(8 * input.size() + 64));
    if (!ample.whole)
        return;  // a row about a text that cannot be converted at all
    const std::vector<Out> whole = joined(ample.pieces);
    bool encoder = false;
    if constexpr (std::is_same_v<Out, unsigned char>)
        encoder = writes_compound_text(conv);
    for (int units = 1; units <= static_cast<int>(whole.size()); units++) {
        SCOPED_TRACE(testing::Message() << "continued in a room of " << units);
        const continued_text<In, Out> part = convert_continued<In, Out>(conv, input, units);
        std::vector<Out> got = joined(part.pieces), expected = whole;
        if constexpr (std::is_same_v<Out, unsigned char>) {
            if (encoder) {
                got = read_each(part.pieces);
                expected = read_each(ample.pieces);
            }
        }
        if (part.whole) {
            EXPECT_EQ(got, expected);
        } else {
            ASSERT_LE(got.size(), expected.size());
            EXPECT_EQ(got, std::vector<Out>(expected.begin(), expected.begin() + static_cast<long>(got.size())));
        }
    }
}

template <class In, class Out>
void check_row(XlcConv conv, XLCd lcd, const row<In, Out> &r, int num_args = 1)
{
    SCOPED_TRACE(r.name);
    if (num_args == 1)
        check_continuation<In, Out>(conv, r.input);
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
