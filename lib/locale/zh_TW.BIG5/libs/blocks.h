/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Sixteen bytes at a time: the one place the project's loops meet SSE2,
   which every x86-64 processor has, for the module's runs of bytes copied
   as they are (runs.h) and the registrar's look over a text for escapes,
   C1 bytes and pairs.

   With SSE2 (and without VOZID5_SCALAR) VOZID5_SSE2 is defined, and with
   it a block of sixteen bytes and the few operations on blocks the loops
   use; a loop takes whole blocks with them and leaves what is left to its
   own byte-at-a-time form, which is the whole loop elsewhere.  Building
   with VOZID5_SCALAR takes the byte-at-a-time forms on x86-64 too, so
   that the tests run them: the module and the registrar are each built
   both ways, and their tests run on both.

   C and C++ include it alike. */
#ifndef VOZID5_BLOCKS_H
#define VOZID5_BLOCKS_H

#include <wchar.h>

#if defined(__SSE2__) && !defined(VOZID5_SCALAR)
#include <emmintrin.h>
#define VOZID5_SSE2 1

typedef __m128i block16;

static inline block16 load16(const unsigned char *p) { return _mm_loadu_si128((const __m128i *)(const void *)p); }
static inline void store16(unsigned char *out, block16 v) { _mm_storeu_si128((__m128i *)(void *)out, v); }

/* Stores a block as sixteen wide characters, each the value of its byte. */
static inline void store16_widened(wchar_t *out, block16 v)
{
    typedef char wchar_t_has_four_bytes[sizeof(wchar_t) == 4 ? 1 : -1];
    (void)sizeof(wchar_t_has_four_bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
    __m128i *o = (__m128i *)(void *)out;
    _mm_storeu_si128(o, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(high, zero));
}

/* A block of sixteen times one byte. */
static inline block16 splat16(unsigned char b) { return _mm_set1_epi8((char)b); }

/* Blocks of 0xFF where a byte holds and 0 where it does not. */
static inline block16 equal16(block16 a, block16 b) { return _mm_cmpeq_epi8(a, b); }
/* Where v's byte, taken as signed, is below limit's: every byte from 0x80
   up is below any of 0x00 to 0x7F. */
static inline block16 signed_below16(block16 v, block16 limit) { return _mm_cmplt_epi8(v, limit); }
static inline block16 or16(block16 a, block16 b) { return _mm_or_si128(a, b); }
/* b where a is not. */
static inline block16 and_not16(block16 a, block16 b) { return _mm_andnot_si128(a, b); }

/* The top bit of each byte, one bit each, the first lowest: of a block
   made by the operations above, where it holds. */
static inline unsigned mask16(block16 v) { return (unsigned)_mm_movemask_epi8(v); }

/* The bytes lo to hi, as a block range made once for a loop. */
struct range16 {
    block16 first, span;
};
static inline struct range16 range16_of(unsigned char lo, unsigned char hi)
{
    struct range16 r;
    r.first = splat16(lo);
    r.span = splat16((unsigned char)(hi - lo));
    return r;
}
/* Where v's byte lies in r. */
static inline block16 within16(block16 v, struct range16 r)
{
    const __m128i above = _mm_sub_epi8(v, r.first);
    return _mm_cmpeq_epi8(_mm_min_epu8(above, r.span), above);
}

#endif

#endif
