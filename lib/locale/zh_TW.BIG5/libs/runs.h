// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Runs of bytes that a converter copies as they are (ASCII, Compound
// Text's GL text), found and copied 16 bytes at a time where blocks.h
// has SSE2, and a byte at a time elsewhere.  Both paths give the same
// bytes.
#ifndef VOZID5_RUNS_H
#define VOZID5_RUNS_H

#include "blocks.h"
#include "bytes.h"

namespace vozid5 {

// Which bytes a run is made of.
enum class run_of : unsigned char {
    ascii,          // 0x00 to 0x7F
    ascii_but_esc,  // the same without ESC, which Compound Text cannot carry as text
    gl_text,        // what Compound Text reads as text in G0: 0x20 to 0x7F, TAB and LF
};

template <run_of Kind>
constexpr bool in_run(byte b)
{
    if constexpr (Kind == run_of::ascii)
        return is_ascii(b);
    else if constexpr (Kind == run_of::ascii_but_esc)
        return is_ascii(b) && b != ESC;
    else
        return is_gl_text(b);
}

#ifdef VOZID5_SSE2
// The bytes of 16 that end a run, one bit each, the first lowest.
template <run_of Kind>
VOZID5_INLINE unsigned run_ends(block16 v)
{
    if constexpr (Kind == run_of::ascii) {
        return mask16(v);
    } else if constexpr (Kind == run_of::ascii_but_esc) {
        return mask16(or16(v, equal16(v, splat16(ESC))));
    } else {
        // Compared as signed bytes, everything from 0x80 up is below 0x20 too.
        const block16 low = signed_below16(v, splat16(0x20));
        const block16 layout = or16(equal16(v, splat16('\t')), equal16(v, splat16('\n')));
        return mask16(and_not16(layout, low));
    }
}
#endif

// The length of the run of Kind at `in`, looked at as far as `n` bytes.
template <run_of Kind>
VOZID5_INLINE int run_length(const byte *in, int n)
{
    int i = 0;
#ifdef VOZID5_SSE2
    for (; i + 16 <= n; i += 16) {
        const unsigned ends = run_ends<Kind>(load16(in + i));
        if (ends != 0)
            return i + __builtin_ctz(ends);
    }
#endif
    while (i < n && in_run<Kind>(in[i]))
        i++;
    return i;
}

#ifdef VOZID5_SSE2
// Stores a block of 16 bytes as 16 units: bytes as they are, or wide
// characters each the value of its byte.
VOZID5_INLINE void store_block(byte *out, block16 v) { store16(out, v); }
VOZID5_INLINE void store_block(wchar_t *out, block16 v) { store16_widened(out, v); }
#endif

// Copies the run of Kind at `in`, looked at as far as `n` bytes, into
// `out`, which has room for at least `n` units, and returns its length.
// Into wide characters, each is the value of its byte: for a locale whose
// wide characters of ASCII are ASCII's own values.  Whole blocks of 16
// are stored as they are read, so a block in which the run ends may leave
// units after the run's end within those `n`: they are room the caller
// has given and not yet been told of as written.
template <run_of Kind, class Out>
VOZID5_INLINE int copy_run(const byte *in, int n, Out *out)
{
    int i = 0;
#ifdef VOZID5_SSE2
    for (; i + 16 <= n; i += 16) {
        const block16 v = load16(in + i);
        store_block(out + i, v);
        const unsigned ends = run_ends<Kind>(v);
        if (ends != 0)
            return i + __builtin_ctz(ends);
    }
#endif
    for (; i < n && in_run<Kind>(in[i]); i++)
        out[i] = in[i];
    return i;
}

// The length of the run of Big5 characters at `in`, looked at as far as
// `n` bytes: a whole number of pairs.
VOZID5_INLINE int big5_run_length(const byte *in, int n)
{
    int i = 0;
    while (n - i >= 2 && isbig5(in + i))
        i += 2;
    return i;
}

// Copies n bytes, n from 2 up, with moves of fixed sizes: one loop of 16,
// then the last of them overlapping what came before.
VOZID5_INLINE void copy_bytes(byte *out, const byte *in, int n)
{
    if (n >= 16) {
        int i = 0;
        for (; i + 16 <= n; i += 16)
            __builtin_memcpy(out + i, in + i, 16);
        if (i < n)
            __builtin_memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        __builtin_memcpy(out, in, 8);
        __builtin_memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        __builtin_memcpy(out, in, 4);
        __builtin_memcpy(out + n - 4, in + n - 4, 4);
    } else {
        __builtin_memcpy(out, in, 2);
        if (n == 3)
            out[2] = in[2];
    }
}

}  // namespace vozid5

#endif
