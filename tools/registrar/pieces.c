/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Where a piece may end, and the walks that carry a text's state.

   libX11 reads a text in pieces as it reads it in one call only where it
   holds nothing of the text between them, and reads it as the tokenizer
   does.  Measured: the first byte of a pair that ends a segment stays
   pending in libX11 across every escape after it, until a later segment
   of the encoding completes it; a header whose name an escape cuts is a
   segment to libX11 that swallows the escape; the sets a locale does not
   hold, the C1 bytes and control sequences it reads in its own ways.  So
   pieces end only while everything since the text began is what libX11
   reads as the tokenizer does, character by character: ASCII in G0 and
   Latin-1 in G1 (as a text starts, or designated again), controls,
   segments of the encodings the module reads holding whole characters,
   UTF-8 segments holding whole characters.  From the first token of any
   other kind the rest of the text is one piece.

   A walk that may end a piece carries `cut_from`: the bytes from which
   the first escape outside every segment ends the piece, or INT_MAX once
   the text holds what libX11 may read otherwise than the tokenizer. */
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "blocks.h"
#include "bytes.h"
#include "escapes.h"
#include "pieces.h"

/* ---------------------------------------------------------------------------
   Whole characters */

/* The pairs of a segment's encoding, as the tokenizer gives them, and as
   ranges of blocks. */
struct pairs {
    struct ct_pair_bytes bytes;
#ifdef VOZID5_SSE2
    struct range16 lead, low_trail, high_trail;
#endif
};

static struct pairs pairs_of(unsigned char set)
{
    struct pairs b = {.bytes = ct_segment_pairs(set)};
#ifdef VOZID5_SSE2
    b.lead = range16_of(b.bytes.lead_first, b.bytes.lead_last);
    b.low_trail = range16_of(low_trail_first, low_trail_last);
    b.high_trail = range16_of(b.bytes.high_trail_first, high_trail_last);
#endif
    return b;
}

#ifdef VOZID5_SSE2
/* Whether the sixteen bytes V, from BEFORE on, are pairs of the encoding
   B, one after the other. */
static inline int pairs_at(const struct pairs *b, block16 v, int before)
{
    const unsigned leads = mask16(within16(v, b->lead)),
                   trails = mask16(or16(within16(v, b->low_trail), within16(v, b->high_trail))),
                   lead_places = (0x5555u << before) & 0xFFFFu, trail_places = (0xAAAAu << before) & 0xFFFFu;
    return (leads & lead_places) == lead_places && (trails & trail_places) == trail_places;
}
#endif

/* Whether the N bytes at P, the text of a segment of the encoding B, are
   whole characters: ASCII but controls, and pairs of a lead and a trail
   byte.  The HEAD bytes before P, its header, may be read too. */
static inline int whole_segment_characters(const struct pairs *b, const unsigned char *p, int n, int head)
{
    int i = 0;
    (void)head;
#ifdef VOZID5_SSE2
    /* Pairs alone, sixteen bytes at a time: leads at even places, trails
       at odd ones, the last sixteen ending where the text does (what of
       them comes before is the header, or was looked at already); a text
       with ASCII among its pairs byte by byte. */
    if (n % 2 == 0) {
        for (; n - i > 16; i += 16)
            if (!pairs_at(b, load16(p + i), 0))
                break;
        const int before = 16 - (n - i);
        if (n - i <= 16 && before <= head + i && pairs_at(b, load16(p + n - 16), before))
            return 1;
    }
#endif
    while (i < n) {
        if (is_ascii(p[i])) {
            if (is_c0(p[i]))
                return 0;
            i++;
            continue;
        }
        if (n - i < 2 || !ct_is_pair(b->bytes, p[i], p[i + 1]))
            return 0;
        i += 2;
    }
    return 1;
}

/* Whether the N bytes at P, the text of a UTF-8 segment, are whole
   characters. */
static int whole_utf8_characters(const unsigned char *p, int n)
{
    for (int i = 0, start; i < n;) {
        uint32_t code;
        const int length = utf8_well_formed(p + i, n - i, &start, &code);
        if (length == 0)
            return 0;
        i += length;
    }
    return 1;
}

/* Whether libX11 reads the token T, in the state S before it, as the
   tokenizer does (the text of a segment or a UTF-8 segment, and the text
   between escapes, are looked at where they are passed over). */
static int read_alike_by_libx11(const struct ct_scan *s, const struct ct_token *t)
{
    switch (t->kind) {
    case CT_TEXT_GL:
        return s->set[0] == ct_set_ascii;
    case CT_TEXT_GR:
        return s->set[1] == ct_set_latin1;
    case CT_CONTROL:
    case CT_UTF8_BEGIN:
    case CT_UTF8_END:
        return 1;
    case CT_DESIGNATION:
        return t->set == (t->g == 0 ? ct_set_ascii : ct_set_latin1);
    case CT_SEGMENT_HEADER:
        return t->set != ct_set_unknown && !t->cut;
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------------------
   Passing over what changes nothing */

/* Where the first ESC at or after I and before END is, or END; with C1
   not null, *C1 set where a C1 byte comes before it.  Escapes come every
   few bytes in the text stock libX11 writes: the first bytes are looked
   at sixteen at a time here, the rest by the C library. */
static inline int next_esc(const unsigned char *p, int i, int end, int *c1)
{
#ifdef VOZID5_SSE2
    const block16 esc = splat16(ESC);
    const struct range16 c1s = range16_of(c1_first, c1_last);
    for (int k = 0; k < 4 && end - i >= 16; k++, i += 16) {
        const block16 v = load16(p + i);
        const unsigned found = mask16(equal16(v, esc));
        if (c1 != NULL && (mask16(within16(v, c1s)) & (found != 0 ? (found & -found) - 1 : 0xFFFFu)) != 0)
            *c1 = 1;
        if (found != 0)
            return i + __builtin_ctz(found);
    }
#endif
    const unsigned char *e = i < end ? memchr(p + i, ESC, (size_t)(end - i)) : NULL;
    const int at = e != NULL ? (int)(e - p) : end;
    if (c1 == NULL)
        return at;
#ifdef VOZID5_SSE2
    for (; at - i >= 16 && *c1 == 0; i += 16)
        if (mask16(within16(load16(p + i), c1s)) != 0)
            *c1 = 1;
#endif
    for (; i < at && *c1 == 0; i++)
        if (is_c1(p[i]))
            *c1 = 1;
    return at;
}

/* The designations in force, as the first bytes of an escape, to pass
   over an escape that designates again what is in force; where none is, a
   word no escape has, its first byte being ESC. */
struct in_force {
    uint32_t word[2], mask[2];
    int length[2];
};

static struct in_force in_force_of(const struct ct_scan *s)
{
    struct in_force f;
    for (int g = 0; g < 2; g++) {
        f.length[g] = s->designation_length[g];
        f.word[g] = 0;
        memcpy(&f.word[g], s->designation[g], (size_t)(f.length[g] < 4 ? f.length[g] : 4));
        f.mask[g] = f.length[g] == 0 || f.length[g] >= 4 ? 0xFFFFFFFFu : (1u << (8 * f.length[g])) - 1;
    }
    return f;
}

/* The bytes of the designation in force that the escape at P (4 bytes
   there at least) makes again, or 0. */
static inline int designated_again(const struct in_force *f, const unsigned char *p)
{
    uint32_t head;
    memcpy(&head, p, sizeof head);
    for (int g = 0; g < 2; g++)
        if (((head ^ f->word[g]) & f->mask[g]) == 0)
            return f->length[g];
    return 0;
}

/* The bytes of the segment, header and text, that a kept header opens at
   P (N bytes there, text enough after P for any kept escape), the header
   met last (*LAST) tried first, most texts having segments of one
   encoding; 0 where none does. */
static inline int kept_whole_segment(const struct kept_escapes *k, const struct kept_escape **last,
                                     const unsigned char *p, int n)
{
    uint64_t w[3];
    memcpy(w, p, sizeof w);
    const int whole = *last != NULL ? whole_segment(*last, p, n, w) : 0;
    if (whole > 0)
        return whole;
    int text_length;
    const struct kept_escape *e = kept_header(k, p, n, w, &text_length);
    if (e == NULL)
        return 0;
    *last = e;
    return e->length + text_length;
}

/* Passes over what changes nothing in the state S, outside every segment
   and UTF-8 segment, from I on: text, an escape that designates again what
   is in force, a segment whole before CONSUMED that a kept header opens.
   Stops at CONSUMED, at an escape it does not pass, at the first escape at
   *CUT_FROM or after, and where the text left may not hold a kept escape;
   returns where.  While pieces may end, what it passes over that libX11
   may read otherwise than the tokenizer ends them. */
static int pass_unchanging(const struct kept_escapes *k, const struct ct_scan *s, const unsigned char *p, int i,
                           int consumed, int n, int *cut_from)
{
    const struct in_force in_force = in_force_of(s);
    /* Where the escapes it looks at end: the cut, or the last that has
       text enough after it. */
    const int last_looked_at = n - kept_escape_longest + 1;
    int cutting = *cut_from != INT_MAX, stop = cutting && *cut_from < last_looked_at ? *cut_from : last_looked_at;
    const struct kept_escape *last = NULL;
    struct pairs pairs;
    unsigned char pairs_of_set = ct_set_none;
    while (i < consumed) {
        if (p[i] != ESC) {
            int c1 = 0;
            i = next_esc(p, i, consumed, cutting ? &c1 : NULL);
            if (c1)
                cutting = 0, stop = last_looked_at;
            if (i == consumed)
                break;
        }
        if (i >= stop)
            break;
        const int again = designated_again(&in_force, p + i);
        if (again > 0) {
            i += again;
            continue;
        }
        const int whole = kept_whole_segment(k, &last, p + i, n - i);
        if (whole == 0 || whole > consumed - i)
            break;
        if (cutting) {
            if (last->token.set != pairs_of_set)
                pairs = pairs_of(pairs_of_set = last->token.set);
            if (!whole_segment_characters(&pairs, p + i + last->length, whole - last->length, last->length))
                cutting = 0, stop = last_looked_at;
        }
        i += whole;
    }
    if (!cutting)
        *cut_from = INT_MAX;
    return i < consumed ? i : consumed;
}

/* Passes over a UTF-8 segment's text from I, up to the escape that ends
   it or CONSUMED; while pieces may end, text that is not whole characters
   ends them. */
static int pass_utf8_text(const unsigned char *p, int i, int consumed, int *cut_from)
{
    const unsigned char *esc = memchr(p + i, ESC, (size_t)(consumed - i));
    const int end = esc != NULL ? (int)(esc - p) : consumed;
    if (*cut_from != INT_MAX && !whole_utf8_characters(p + i, end - i))
        *cut_from = INT_MAX;
    return end;
}

/* ---------------------------------------------------------------------------
   The walks */

/* The token at P (N bytes there, CONSUMED of them walked over), in the
   state S: the kept one outside every segment (PLAIN), or the tokenizer's,
   kept where it may be. */
static struct ct_token token_at(struct kept_escapes *k, const struct ct_scan *s, const unsigned char *p, int consumed,
                                int n, int plain)
{
    if (plain && n >= 3) {
        uint64_t w[3];
        escape_words(p, n, w);
        int text_length;
        const struct kept_escape *e = kept_escape(k, p, n, w, &text_length);
        if (e != NULL) {
            struct ct_token t = e->token;
            t.text_length = text_length;
            return t;
        }
    }
    const struct ct_token t = ct_next(s, p, n, consumed);
    if (plain && n >= 3)
        keep_escape(k, p, n, &t);
    return t;
}

/* Carries the state S over the first CONSUMED of the N bytes at P, or,
   from CUT_FROM bytes on, up to the first escape sequence that begins
   outside every segment, while everything since P is what libX11 reads as
   the tokenizer does; returns the bytes it went over. */
static int walk_to(struct ct_scan *s, const unsigned char *p, int consumed, int n, int cut_from)
{
    struct kept_escapes *k = kept_escapes();
    int i = 0;
    while (i < consumed) {
        const int plain = s->segment == ct_set_none && !s->in_utf8;
        if (plain) {
            i = pass_unchanging(k, s, p, i, consumed, n, &cut_from);
            if (i >= consumed)
                return consumed;
            if (i >= cut_from)
                return i;
        } else if (s->segment == ct_set_none && p[i] != ESC) {
            if ((i = pass_utf8_text(p, i, consumed, &cut_from)) == consumed)
                return consumed;
        }
        const struct ct_token t = token_at(k, s, p + i, consumed - i, n - i, plain);
        if (cut_from != INT_MAX && !read_alike_by_libx11(s, &t))
            cut_from = INT_MAX;
        /* A segment whole here, header and text, leaves the state as it
           was. */
        if (t.kind == CT_SEGMENT_HEADER && t.length + t.text_length <= consumed - i) {
            const struct pairs pairs = pairs_of(t.set);
            if (cut_from != INT_MAX && !whole_segment_characters(&pairs, p + i + t.length, t.text_length, t.length))
                cut_from = INT_MAX;
            i += t.length + t.text_length;
            continue;
        }
        const int taken = t.length < consumed - i ? t.length : consumed - i;
        ct_accept(s, &t, p + i, taken);
        i += taken;
        if (taken == 0 && t.kind != CT_UTF8_END)
            break;
    }
    return i < consumed ? i : consumed;
}

void walk(struct ct_scan *s, const unsigned char *p, int consumed, int n) { walk_to(s, p, consumed, n, INT_MAX); }

int next_piece(struct ct_scan *s, const unsigned char *p, int n, int least) { return walk_to(s, p, n, n, least); }
