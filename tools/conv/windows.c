/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Where vozid5-conv may cut Compound Text into windows.

   The window cutter reads the Compound Text through the tokenizer the
   module's decoders read it with, so that a cut never falls inside an
   escape sequence, an extended segment, a pair of a 94 by 94 set or a
   UTF-8 character, and keeps the state of the text where it cuts, so that
   the next window can be preceded by the designations in force there. */
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include "windows.h"

/* Whether a pair of an extended segment's encoding starts at p, with n
   bytes from p on. */
static int starts_pair(enum ct_set set, const unsigned char *p, size_t n)
{
    return n >= 2 && ct_is_pair_lead(ct_segment_pairs((unsigned char)set), p[0]);
}

/* Whether b is a byte of a pair of a 94 by 94 set, in GR or in GL. */
static int pair_byte(int gr, unsigned char b) { return gr ? is_gr94(b) : is_gl94(b); }

/* How much of a token that reaches the end of the window can be taken:
   a run as far as its last whole character, a token that is whole and
   cannot go on, all of it; anything else (an escape, a header or a form
   that the next window may complete) none of it. */
static size_t whole_part(const struct ct_scan *s, const struct ct_token *t, const unsigned char *p, size_t n)
{
    const size_t length = (size_t)t->length;
    size_t i = 0, whole = 0;
    switch (t->kind) {
    case CT_TEXT_GL:
    case CT_TEXT_GR: {
        const enum ct_set set = (enum ct_set)s->set[t->kind == CT_TEXT_GR];
        if (set >= ct_set_count || ct_set_rows[set].kind != CT_94X94)
            return length;
        /* Pairs of the set's bytes, as the decoders take them: a byte that
           cannot begin a pair stands alone; the last byte of the window
           may begin one with the next window's first. */
        const int gr = t->kind == CT_TEXT_GR;
        while (i < length) {
            const int pairs = pair_byte(gr, p[i]);
            if (pairs && i + 1 >= length)
                break;
            i += pairs && pair_byte(gr, p[i + 1]) ? 2 : 1;
            whole = i;
        }
        return whole;
    }
    case CT_UTF8_TEXT:
        while (i < length) {
            const int announced = utf8_length(p[i]);
            const size_t want = announced > 0 ? (size_t)announced : 1;
            if (i + want > n)
                break;
            i += want;
            whole = i;
        }
        return whole > length ? length : whole;
    case CT_SEGMENT_TEXT:
        while (i < length) {
            const size_t unit = starts_pair((enum ct_set)s->segment, p + i, n - i) ? 2 : 1;
            if (i + unit > length)
                break;
            i += unit;
            whole = i;
        }
        return whole;
    case CT_DESIGNATION:
    case CT_ESCAPE:
    case CT_UTF8_BEGIN:
    case CT_SEQUENCE:
    case CT_CONTROL:
        return length;
    case CT_UTF8_END:
        return t->length == 3 ? length : 0;
    case CT_C1:
        return p[0] == SS2 ? 0 : length; /* SS2 may begin an EUC-TW form */
    default:
        return 0;
    }
}

/* The last place in b[0..n) where Compound Text may be cut, past 0, with
   the state there; 0 when there is none.  An extended segment is never
   cut: it goes whole into one window or waits for the next.  Nor is a
   token cut off from what decided it: a place before the end of what the
   tokenizer looked at for a token is no place to cut (a header broken by
   an ESC in its name reads otherwise in a window without that ESC). */
size_t ct_last_boundary(const unsigned char *b, size_t n, const struct ct_scan *start, struct ct_scan *at_boundary)
{
    struct ct_scan s = *start;
    size_t i = 0, boundary = 0, decided = 0;
    *at_boundary = s;
    while (i < n) {
        const int left = n - i > INT_MAX ? INT_MAX : (int)(n - i);
        struct ct_token t = ct_next(&s, b + i, left, left);
        size_t take = (size_t)t.length;
        if (t.kind == CT_SEGMENT_HEADER) {
            if (t.cut)
                break;
            take += (size_t)t.text_length;
        }
        if (i + take >= n) {
            take = whole_part(&s, &t, b + i, n - i);
            if (take == 0)
                break;
        }
        if (t.looked > t.length && i + (size_t)t.looked > decided)
            decided = i + (size_t)t.looked;
        ct_accept(&s, &t, b + i, (int)take);
        if (t.kind == CT_SEGMENT_HEADER)
            s.segment = ct_set_none;
        i += take;
        if (i >= decided) {
            boundary = i;
            *at_boundary = s;
        }
    }
    return boundary;
}

/* The designations of a state, as bytes to write before a window. */
size_t ct_prefix(const struct ct_scan *s, unsigned char *p) { return (size_t)ct_scan_prefix(s, p); }

