/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The tokenizer's answers for escape sequences, kept for the whole process.

   Texts repeat a few escape sequences thousands of times (stock libX11
   writes ESC ( B and a big5-0 header around every run of Chinese), and the
   tokenizer matches each header's name against every encoding it knows:
   the walks that carry a text's state keep its answers, by the bytes each
   escape took.  Headers of one encoding differ only in their length bytes,
   so a header is kept without them, and what it declares is read from the
   header met.  Nothing here knows what an escape is: the tokenizer says
   which tokens hold whatever follows them, and where a header's length is.

   Each place is written once, by the first thread that meets an escape
   for it, and read by every thread without a lock from then on: its state
   goes from empty to written to kept, and never back.  (A child forked
   while a place was being written never uses it.) */
#ifndef VOZID5_REGISTRAR_ESCAPES_H
#define VOZID5_REGISTRAR_ESCAPES_H

#include <stdint.h>
#include <string.h>

#include "ct_tokens.h"

/* The longest escape kept; a walk looks for kept escapes only where that
   much text follows. */
enum { kept_escape_longest = 24 };
enum { place_empty, place_written, place_kept };

/* An escape kept: its bytes, and which of them must be the same for
   another escape to be it (all but a header's length bytes), as words
   compared at once. */
struct kept_escape {
    int state;
    unsigned char length;
    unsigned char opening; /* a header of an encoding the module reads, whole in its input */
    uint64_t bytes[3], mask[3];
    struct ct_token token;
};

/* Escapes by their first two bytes after ESC, which tell apart the escapes
   texts repeat (ESC ( B, ESC - A, ESC $ ) G, ESC % / 2, ESC % G); headers
   by their encoding's name besides. */
struct kept_escapes {
    struct kept_escape escapes[16], headers[4];
};

/* The process's. */
struct kept_escapes *kept_escapes(void);

/* Keeps the tokenizer's token T of the escape at P (N bytes there), where
   its place is empty.  A broken escape, or a header cut by the end of the
   input, depends on where the input ends: such a token is not kept. */
void keep_escape(struct kept_escapes *k, const unsigned char *p, int n, const struct ct_token *t);

/* The first bytes of the escape at P, N bytes there, as words: zeros past
   the end. */
static inline void escape_words(const unsigned char *p, int n, uint64_t w[3])
{
    if (n >= kept_escape_longest) {
        memcpy(w, p, kept_escape_longest);
        return;
    }
    unsigned char b[kept_escape_longest] = {0};
    memcpy(b, p, (size_t)n);
    memcpy(w, b, sizeof b);
}

/* Whether the escape whose first bytes are W is E, but for a header's
   length bytes. */
static inline int same_escape(const struct kept_escape *e, const uint64_t w[3])
{
    return (((w[0] ^ e->bytes[0]) & e->mask[0]) | ((w[1] ^ e->bytes[1]) & e->mask[1]) |
            ((w[2] ^ e->bytes[2]) & e->mask[2])) == 0;
}

/* The bytes of text of the segment that the kept header E opens at P (N
   bytes there), or -1: what the header declares must reach past the name's
   STX and end within the input. */
static inline int kept_segment_text(const struct kept_escape *e, const unsigned char *p, int n)
{
    const int name = e->length - ct_header_head, declared = ct_declared_length(p);
    return declared >= name && declared <= n - ct_header_head ? declared - name : -1;
}

/* Whether the escape at P (N bytes there, W its first bytes: text enough
   after P for any kept escape) is the kept E, and *TEXT_LENGTH the text of
   the segment it opens. */
static inline int is_kept(const struct kept_escape *e, const unsigned char *p, int n, const uint64_t w[3],
                          int *text_length)
{
    if (__atomic_load_n(&e->state, __ATOMIC_ACQUIRE) != place_kept || e->length > n || !same_escape(e, w))
        return 0;
    if (!e->opening) {
        *text_length = e->token.text_length;
        return 1;
    }
    return (*text_length = kept_segment_text(e, p, n)) >= 0;
}

/* The kept header that the escape at P is, or null. */
static inline const struct kept_escape *kept_header(const struct kept_escapes *k, const unsigned char *p, int n,
                                                    const uint64_t w[3], int *text_length)
{
    for (int i = 0; i < (int)(sizeof k->headers / sizeof *k->headers); i++)
        if (is_kept(&k->headers[i], p, n, w, text_length))
            return &k->headers[i];
    return NULL;
}

/* The place of the escape at P among the escapes that are no header. */
static inline unsigned escape_place(const struct kept_escapes *k, const unsigned char *p)
{
    return (p[1] * 5u + p[2]) % (sizeof k->escapes / sizeof *k->escapes);
}

/* The kept escape that the escape at P is, header or other, or null. */
static inline const struct kept_escape *kept_escape(const struct kept_escapes *k, const unsigned char *p, int n,
                                                    const uint64_t w[3], int *text_length)
{
    const struct kept_escape *e = kept_header(k, p, n, w, text_length);
    if (e == NULL && is_kept(&k->escapes[escape_place(k, p)], p, n, w, text_length))
        e = &k->escapes[escape_place(k, p)];
    return e;
}

/* The bytes of the segment, header and text, that the kept header E opens
   at P, where the escape there is E and the segment is whole in the N
   bytes there (text enough after P for any kept escape, W its first
   bytes); else 0. */
static inline int whole_segment(const struct kept_escape *e, const unsigned char *p, int n, const uint64_t w[3])
{
    if (!same_escape(e, w))
        return 0;
    const int text = kept_segment_text(e, p, n);
    return text >= 0 ? e->length + text : 0;
}

#endif
