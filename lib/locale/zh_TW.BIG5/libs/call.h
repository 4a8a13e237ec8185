// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// One convert call: its cursors, the outcome of each of its steps, and the
// write-back of each way it ends; and the converter objects, with what a
// converter carries from one call to the next.
#ifndef VOZID5_CALL_H
#define VOZID5_CALL_H

#include <string.h>

#include "bytes.h"
#include "ct_tokens.h"
#include "runs.h"

namespace vozid5 {

// What one step of a converter made of a character it judged: stored what
// it gives, skipped it (it gives nothing in the output, and is counted), or
// stopped before it for want of room.  A step over a run of text instead
// says how many units of the run it stored: fewer than the run's length
// means that the room ran out.
enum class outcome : unsigned char { stored, skipped, full };

// A call's input and output as it goes.  The values on entry are read
// once; finish() writes back all four for a normal return, and refuse()
// is the -1 return, which writes back nothing.  With no output area (a
// null *to) nothing is stored and the room still goes down.
template <class In, class Out>
class call {
public:
    call(XPointer *from, int *from_left, XPointer *to, int *to_left)
        : in(reinterpret_cast<const In *>(*from)), in_left(*from_left), out(reinterpret_cast<Out *>(*to)),
          room(*to_left), from_(from), from_left_(from_left), to_(to), to_left_(to_left), in_on_entry_(in),
          room_on_entry_(*to_left) {}

    int finish(int result)
    {
        *from_ = reinterpret_cast<XPointer>(const_cast<In *>(in));
        *from_left_ = in_left;
        *to_ = reinterpret_cast<XPointer>(out);
        *to_left_ = room;
        return result;
    }
    static int refuse() { return -1; }

    // The normal return of a converter that goes on until its input or its
    // room runs out: the input left by a stop for want of room is counted
    // in the result.  A call that can do nothing for want of room (none at
    // all, or too little for the next character, and nothing taken)
    // consumes that input too, so that a caller that calls again while
    // input is left without ever giving more room (libX11's input-method
    // commit does) sees the text end; a call that took something leaves
    // the rest to the next, and a caller that gives room again goes on.
    int finish_counting_left(int unconvertible)
    {
        const int left = in_left > 0 ? in_left : 0;
        if (left > 0 && (room_on_entry_ <= 0 || (in == in_on_entry_ && room == room_on_entry_)))
            take(left);
        return finish(unconvertible + left);
    }

    void take(int units)
    {
        in += units;
        in_left -= units;
    }
    bool fits(int units) const { return units <= room; }
    // The input units worth looking at for a run that stores one unit per
    // input unit: one more than fits tells that the room runs out inside
    // the run, so that a call never scans further than it can write.
    int scan_limit() const { return room < in_left ? (room > 0 ? room + 1 : 1) : in_left; }

    // Stores a run of n units, one unit, a pair, or the one or two units
    // of a character.
    void put(const Out *units, int n)
    {
        if (out != nullptr) {
            memcpy(out, units, static_cast<size_t>(n) * sizeof(Out));
            out += n;
        }
        room -= n;
    }
    void put(Out unit)
    {
        if (out != nullptr)
            *out++ = unit;
        room -= 1;
    }
    void put_pair(Out first, Out second)
    {
        if (out != nullptr) {
            out[0] = first;
            out[1] = second;
            out += 2;
        }
        room -= 2;
    }
    void put_char(const Out *units, int n) { n == 2 ? put_pair(units[0], units[1]) : put(units[0]); }

    const In *in;
    int in_left;
    Out *out;
    int room;

private:
    XPointer *from_;
    int *from_left_;
    XPointer *to_;
    int *to_left_;
    const In *in_on_entry_;
    int room_on_entry_;
};

// Copies as many of n bytes of text as the room takes, and returns how many.
template <class In>
VOZID5_INLINE int copy_text(call<In, byte> &c, const byte *p, int n)
{
    const int fit = c.room <= 0 ? 0 : c.room < n ? c.room : n;
    if (fit > 0)
        c.put(p, fit);
    return fit;
}

// Hands the run of input bytes of Kind, from the input position on, to
// `text` (which stores as much as fits and says how much), and consumes
// what it stored.  The run is looked at only as far as the room can go.
// Returns the units taken, 0 when no run starts here; -1 when the room ran
// out before the run's end.
template <run_of Kind, class Out, class Text>
VOZID5_INLINE int take_run(call<byte, Out> &c, Text text)
{
    const int n = run_length<Kind>(c.in, c.scan_limit());
    if (n == 0)
        return 0;
    const int stored = text(c.in, n);
    c.take(stored);
    return stored == n ? n : -1;
}

// ---------------------------------------------------------------------------
// Converter objects

// A converter object: what libX11 sees of it (its method record, and the
// locale data it converts for, from which the segment converters take
// the locale's charsets), then what the module keeps for the next call:
// the state of the Compound Text a decoder is reading.
struct converter {
    XlcConvRec host;
    ct_scan ct;
};

// The state a converter carries, or a fresh one in `local` for a caller
// that gives no converter object: then each call starts a new text.
inline ct_scan &ct_state_of(XlcConv conv, ct_scan &local)
{
    return conv != nullptr ? reinterpret_cast<converter *>(conv)->ct : local;
}

}  // namespace vozid5

#endif
