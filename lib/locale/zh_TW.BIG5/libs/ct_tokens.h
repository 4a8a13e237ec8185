/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The one tokenizer of Compound Text.  The module's decoders, the
   registrar's readers and vozid5-conv's window cutter all read Compound
   Text through it, so that they agree on where every escape sequence,
   segment and run begins and ends, broken input included.

   The tokenizer turns the bytes at the input position into one token and
   says how many bytes it takes; the reader decides what to do with it and
   then accepts it (or, for a run of text, as much of it as it took), which
   carries the state of the text on: what G0 and G1 hold, whether a UTF-8
   segment is open, what is left of an extended segment.  Nothing is read
   at or beyond the end of the input it is given.

   How broken input reads, for every reader alike:
   - An escape sequence cut by the end of the input, or broken by a byte
     that cannot go on in it, is a broken token up to that byte; the byte
     that broke it is read again as itself.
   - An extended segment's header (ESC % / F, two length bytes, the
     encoding's name, STX) is broken when a length byte lacks its top bit,
     when the input ends inside the length bytes, or when an ESC comes
     before the STX that ends the name: the header's escape (and length
     bytes, where there are two) is a broken token, and what follows is
     read as text.  A declared length of 0 is a segment of no encoding.
   - An extended segment whose length runs past the end of the input ends
     where the input does, or at an ESC before that, and says that it was
     cut: what its text holds is still read.
   - Only designations of Compound Text's kinds designate (94-character and
     96-character sets into G0 and G1, 94 by 94 sets as ESC $ ( F, ESC $ ) F,
     or ESC $ F for the finals @, A and B into G0); a designation of a set
     the module does not know empties the G0 or G1 it names, so that what
     follows is not taken for characters of the set that was there.  Any
     other escape sequence (ESC $ G, designations into G2 and G3) is a
     whole escape of no effect.

   C and C++ include it alike; it needs nothing but the table of sets and
   the byte ranges. */
#ifndef VOZID5_CT_TOKENS_H
#define VOZID5_CT_TOKENS_H

#include <string.h>

#include "bytes.h"
#include "ct_sets.h"

/* The state of a text, carried from token to token and from call to call. */
struct ct_scan {
    unsigned char set[2];  /* what G0 and G1 hold: a row, or ct_set_unknown */
    unsigned char part[2]; /* which of the row's finals designated it */
    unsigned char in_utf8;
    unsigned char segment; /* the extended segment open, or ct_set_none */
    int segment_left;      /* bytes of its text not yet read */
    /* The designations in force, as their bytes (none while G0 and G1 hold
       what a text starts with), for a reader that hands the rest of a
       text to another converter: ct_scan_prefix. */
    unsigned char designation[2][4];
    unsigned char designation_length[2];
};

/* A text starts with ASCII in G0 and the right half of Latin-1 in G1. */
static inline struct ct_scan ct_scan_start(void)
{
    struct ct_scan s;
    memset(&s, 0, sizeof s);
    s.set[0] = ct_set_ascii;
    s.set[1] = ct_set_latin1;
    s.segment = ct_set_none;
    return s;
}

enum ct_token_kind {
    CT_TEXT_GL,        /* a run of GL bytes (0x20 to 0x7F), TAB and LF: the set in G0's */
    CT_TEXT_GR,        /* a run of GR bytes (0xA0 to 0xFF): the set in G1's */
    CT_CONTROL,        /* one C0 control other than TAB, LF and ESC */
    CT_C1,             /* one C1 control (0x80 to 0x9F) that begins nothing */
    CT_EUC_FORM,       /* SS2, a plane byte, the GR pair, with CNS 11643 in G1:
                          the EUC-TW form of a plane, as peers without G1
                          designations of planes 2 and 3 write them */
    CT_SEQUENCE,       /* a whole control sequence (CSI, parameters, intermediates, final) */
    CT_DESIGNATION,    /* a designation into G0 or G1 */
    CT_UTF8_BEGIN,     /* ESC % G */
    CT_UTF8_TEXT,      /* a run of a UTF-8 segment's bytes */
    CT_UTF8_END,       /* ESC % @, or (taking no bytes) any other escape that ends a UTF-8 segment */
    CT_SEGMENT_HEADER, /* an extended segment's header; with `set` unknown, a whole segment of another encoding */
    CT_SEGMENT_TEXT,   /* a run of an extended segment's text */
    CT_ESCAPE,         /* a whole escape sequence of no effect */
    CT_BROKEN,         /* an escape sequence, control sequence or segment header cut or broken */
};

struct ct_token {
    unsigned char kind;
    unsigned char set;  /* designation: the set; segment header: the segment's, or ct_set_unknown */
    unsigned char part; /* designation: which of the row's finals; EUC form: the plane */
    unsigned char g;    /* designation: 0 for G0, 1 for G1 */
    unsigned char cut;  /* segment header: its length ran past the end of the input; EUC form: cut short */
    int length;         /* the bytes the token takes */
    int text_length;    /* segment header: the bytes of text that follow it */
    /* The bytes from the token's start that decided it: its length, or
       more where a byte after it did (the ESC that broke a header's name
       before its STX).  A reader that cuts the input may cut after the
       token only from there on: cut before, the token would read
       otherwise. */
    int looked;
};

/* An extended segment's header: ESC % / F, F being '0' to '4', two length
   bytes, each with its top bit set and seven bits of the length (the bytes
   after them), the encoding's name, STX. */
enum { ct_header_head = 6, ct_header_length_at = 4, ct_segment_longest = 128 * 128 - 1 };

/* The length the header at p declares (its first ct_header_head bytes
   there), or -1 where a length byte lacks its top bit. */
static inline int ct_declared_length(const unsigned char *p)
{
    const unsigned char high = p[ct_header_length_at], low = p[ct_header_length_at + 1];
    if (!is_high(high) || !is_high(low))
        return -1;
    return (high - 0x80) * 128 + (low - 0x80);
}

/* Writes the two length bytes of a header of `length` (at most
   ct_segment_longest) at out. */
static inline void ct_put_declared_length(unsigned char *out, int length)
{
    out[0] = (unsigned char)(0x80 | length >> 7);
    out[1] = (unsigned char)(0x80 | (length & 0x7F));
}

/* The pairs of an extended segment's encoding, as byte ranges: its lead
   bytes, and the first of its high trail bytes (each has the low trails
   too).  A big5-0 segment's pairs are Big5 codes, a big5hkscs-0 and a
   gbk-0 segment's those of their encodings. */
struct ct_pair_bytes {
    unsigned char lead_first, lead_last, high_trail_first;
};
static inline struct ct_pair_bytes ct_segment_pairs(unsigned char set)
{
    struct ct_pair_bytes b = {gbk_lead_first, gbk_lead_last, gbk_high_trail_first};
    if (set == ct_set_big5_segment) {
        b.lead_first = big5_code_lead_first;
        b.lead_last = big5_code_lead_last;
        b.high_trail_first = big5_high_trail_first;
    } else if (set == ct_set_hkscs_segment) {
        b.lead_first = hkscs_lead_first;
        b.lead_last = hkscs_lead_last;
        b.high_trail_first = big5_high_trail_first;
    }
    return b;
}
static inline int ct_is_pair_lead(struct ct_pair_bytes b, unsigned char lead) { return in_range(lead, b.lead_first, b.lead_last); }
static inline int ct_is_pair(struct ct_pair_bytes b, unsigned char lead, unsigned char trail)
{
    return ct_is_pair_lead(b, lead) &&
           (in_range(trail, low_trail_first, low_trail_last) || in_range(trail, b.high_trail_first, high_trail_last));
}

/* Extended-segment names compare as libX11 compares charset names:
   ignoring the case of ASCII letters. */
static inline int ct_same_name(const unsigned char *p, int n, const char *name)
{
    int i = 0;
    for (; i < n && name[i] != '\0'; i++) {
        unsigned char a = p[i], b = (unsigned char)name[i];
        if (in_range(a, 'A', 'Z'))
            a = (unsigned char)(a + 0x20);
        if (in_range(b, 'A', 'Z'))
            b = (unsigned char)(b + 0x20);
        if (a != b)
            return 0;
    }
    return i == n && name[i] == '\0';
}

static inline struct ct_token ct_token_of(enum ct_token_kind kind, int length)
{
    struct ct_token t;
    memset(&t, 0, sizeof t);
    t.kind = (unsigned char)kind;
    t.length = length;
    t.looked = length;
    return t;
}

/* The set of `kind` designated by `final`, and which of its finals that is. */
static inline unsigned char ct_set_of_final(enum ct_kind kind, unsigned char final, unsigned char g, unsigned char *part)
{
    for (int row = 0; row < ct_set_count; row++) {
        const struct ct_set_row *r = &ct_set_rows[row];
        const char *f = r->kind == kind ? strchr(r->finals, final) : NULL;
        if (f != NULL && final != '\0') {
            *part = (unsigned char)(f - r->finals);
            return (r->into & (g == 0 ? CT_G0 : CT_G1)) != 0 ? (unsigned char)row : (unsigned char)ct_set_unknown;
        }
    }
    return ct_set_unknown;
}

/* An escape sequence of `length` bytes at p, whole: its intermediates
   are p[1] to p[length - 2]. */
static inline struct ct_token ct_escape_token(const unsigned char *p, int length)
{
    const int intermediates = length - 2;
    const unsigned char i1 = intermediates >= 1 ? p[1] : 0, i2 = intermediates >= 2 ? p[2] : 0;
    const unsigned char final = p[length - 1];
    struct ct_token t = ct_token_of(CT_ESCAPE, length);
    enum ct_kind kind = CT_94;
    int g = -1;
    if (intermediates == 1 && (i1 == '(' || i1 == ')' || i1 == ',' || i1 == '-')) {
        kind = i1 == '(' || i1 == ')' ? CT_94 : CT_96;
        g = i1 == '(' || i1 == ',' ? 0 : 1;
    } else if (intermediates == 2 && i1 == '$' && (i2 == '(' || i2 == ')' || i2 == ',' || i2 == '-')) {
        kind = i2 == '(' || i2 == ')' ? CT_94X94 : CT_96; /* no 96 by 96 set is known: unknown either way */
        g = i2 == '(' || i2 == ',' ? 0 : 1;
        if (i2 == ',' || i2 == '-')
            kind = CT_SEGMENT; /* matches no row */
    } else if (intermediates == 1 && i1 == '$' && in_range(final, '@', 'B')) {
        kind = CT_94X94;
        g = 0;
    } else if (intermediates == 1 && i1 == '%' && (final == 'G' || final == '@')) {
        t.kind = final == 'G' ? CT_UTF8_BEGIN : CT_UTF8_END;
        return t;
    }
    if (g < 0)
        return t;
    t.kind = CT_DESIGNATION;
    t.g = (unsigned char)g;
    t.set = ct_set_of_final(kind, final, t.g, &t.part);
    return t;
}

/* An escape or control sequence broken after `length` bytes, by the byte
   there or by the end of the n bytes of input: the byte that broke it
   decided it. */
static inline struct ct_token ct_broken_by(int n, int length)
{
    struct ct_token t = ct_token_of(CT_BROKEN, length);
    if (length < n)
        t.looked = length + 1;
    return t;
}

/* An extended segment's header at p, ESC % / F being its first 4 bytes,
   with n bytes of input from p on. */
static inline struct ct_token ct_segment_token(const unsigned char *p, int n)
{
    if (n < ct_header_head)
        return ct_token_of(CT_BROKEN, n);
    const int declared = ct_declared_length(p);
    if (declared < 0)
        return ct_token_of(CT_BROKEN, ct_header_length_at);
    const int there = n - ct_header_head;
    const unsigned char *text = p + ct_header_head;
    int size = declared;
    unsigned char cut = 0;
    if (declared > there) {
        const unsigned char *esc = (const unsigned char *)memchr(text, ESC, (size_t)there);
        size = esc != NULL ? (int)(esc - text) : there;
        cut = 1;
    }
    struct ct_token t = ct_token_of(CT_SEGMENT_HEADER, ct_header_head + size);
    t.set = ct_set_unknown;
    t.cut = cut;
    if (cut)
        t.looked = n; /* where the input ends, or its first ESC, decided where the segment does */
    int name = 0;
    while (name < size && text[name] != STX && text[name] != ESC)
        name++;
    /* An ESC before the name's STX, inside the declared length or where a
       length past the end of the input was cut: the header is broken,
       decided by that ESC. */
    if ((name < size && text[name] == ESC) || (name == size && cut && size < there)) {
        struct ct_token broken = ct_token_of(CT_BROKEN, ct_header_head);
        broken.looked = ct_header_head + name + 1;
        return broken;
    }
    if (name == size)
        return t; /* no name: a segment of no encoding the module reads */
    for (int row = 0; row < ct_set_count; row++)
        if (ct_set_rows[row].kind == CT_SEGMENT && ct_same_name(text, name, ct_set_rows[row].name)) {
            t.set = (unsigned char)row;
            t.length = ct_header_head + name + 1;
            t.text_length = size - name - 1;
            break;
        }
    return t;
}

/* The token at p, with n > 0 bytes of input from p on.  A run of text is
   looked at as far as `limit` bytes (at least one): a reader that takes
   only part of a run need not pay for scanning the rest. */
static inline struct ct_token ct_next(const struct ct_scan *s, const unsigned char *p, int n, int limit)
{
    if (limit > n)
        limit = n;
    if (limit < 1)
        limit = 1;
    if (s->segment != ct_set_none) {
        const int run = s->segment_left < limit ? s->segment_left : limit;
        return ct_token_of(CT_SEGMENT_TEXT, run);
    }
    const unsigned char b = p[0];
    if (b == ESC) {
        int end = 1;
        while (end < n && is_intermediate(p[end]))
            end++;
        if (s->in_utf8) {
            /* Any escape ends a UTF-8 segment; ESC % @ is its own end. */
            if (n >= 3 && p[1] == '%' && p[2] == '@')
                return ct_token_of(CT_UTF8_END, 3);
            return ct_token_of(CT_UTF8_END, 0);
        }
        if (end == n || !is_escape_final(p[end]))
            return ct_broken_by(n, end);
        if (end == 3 && p[1] == '%' && p[2] == '/' && in_range(p[3], '0', '4'))
            return ct_segment_token(p, n);
        return ct_escape_token(p, end + 1);
    }
    int run = 1;
    if (s->in_utf8) {
        while (run < limit && p[run] != ESC)
            run++;
        return ct_token_of(CT_UTF8_TEXT, run);
    }
    if (is_gl_text(b)) {
        while (run < limit && is_gl_text(p[run]))
            run++;
        return ct_token_of(CT_TEXT_GL, run);
    }
    if (is_gr96(b)) {
        while (run < limit && is_gr96(p[run]))
            run++;
        return ct_token_of(CT_TEXT_GR, run);
    }
    if (b == CSI) {
        int end = 1;
        while (end < n && is_sequence_parameter(p[end]))
            end++;
        while (end < n && is_intermediate(p[end]))
            end++;
        if (end < n && is_sequence_final(p[end]))
            return ct_token_of(CT_SEQUENCE, end + 1);
        return ct_broken_by(n, end);
    }
    if (b == SS2 && s->set[1] == ct_set_cns && n >= 2 && in_range(p[1], 0xA1, 0xB0)) {
        int form = 2;
        while (form < 4 && form < n && is_gr94(p[form]))
            form++;
        struct ct_token t = ct_token_of(CT_EUC_FORM, form);
        t.part = (unsigned char)(p[1] - 0xA0);
        t.cut = form < 4;
        return t;
    }
    if (is_high(b))
        return ct_token_of(CT_C1, 1);
    return ct_token_of(CT_CONTROL, 1);
}

/* Carries the text's state past a token, of which a run of text or of a
   segment may have been taken only in part (`bytes` of it). */
static inline void ct_accept(struct ct_scan *s, const struct ct_token *t, const unsigned char *p, int bytes)
{
    switch (t->kind) {
    case CT_DESIGNATION:
        s->set[t->g] = t->set;
        s->part[t->g] = t->part;
        memcpy(s->designation[t->g], p, (size_t)t->length);
        s->designation_length[t->g] = (unsigned char)t->length;
        break;
    case CT_UTF8_BEGIN:
        s->in_utf8 = 1;
        break;
    case CT_UTF8_END:
        s->in_utf8 = 0;
        break;
    case CT_SEGMENT_HEADER:
        if (t->set != ct_set_unknown && t->text_length > 0) {
            s->segment = t->set;
            s->segment_left = t->text_length;
        }
        break;
    case CT_SEGMENT_TEXT:
        s->segment_left -= bytes;
        if (s->segment_left <= 0)
            s->segment = ct_set_none;
        break;
    default:
        break;
    }
}

/* The longest prefix ct_scan_prefix writes. */
enum { ct_prefix_longest = 4 + 4 + 3 + 6 + 16 + 1 };

/* Writes at out the bytes that put a new text in the state s: the
   designations in force, an open UTF-8 segment, and a header for the rest
   of an open extended segment.  Returns their number. */
static inline int ct_scan_prefix(const struct ct_scan *s, unsigned char *out)
{
    int n = 0;
    for (int g = 0; g < 2; g++) {
        memcpy(out + n, s->designation[g], s->designation_length[g]);
        n += s->designation_length[g];
    }
    if (s->in_utf8) {
        memcpy(out + n, "\x1b%G", 3);
        n += 3;
    }
    if (s->segment != ct_set_none && s->segment_left > 0) {
        const char *name = ct_set_rows[s->segment].name;
        const int name_length = (int)strlen(name);
        const int length = name_length + 1 + s->segment_left;
        if (length <= ct_segment_longest && name_length <= 16) {
            memcpy(out + n, "\x1b%/2", 4);
            ct_put_declared_length(out + n + ct_header_length_at, length);
            memcpy(out + n + ct_header_head, name, (size_t)name_length);
            out[n + ct_header_head + name_length] = STX;
            n += ct_header_head + name_length + 1;
        }
    }
    return n;
}

#endif
