/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The tokenizer's answers for escape sequences, kept for the whole
   process: where they are written. */
#include "escapes.h"

static struct kept_escapes kept;

struct kept_escapes *kept_escapes(void) { return &kept; }

/* Writes the token T of the escape at P into the empty place E. */
static void keep_at(struct kept_escape *e, const unsigned char *p, const struct ct_token *t, int opening)
{
    int empty = place_empty;
    if (!__atomic_compare_exchange_n(&e->state, &empty, place_written, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return;
    unsigned char bytes[kept_escape_longest] = {0}, mask[kept_escape_longest] = {0};
    memcpy(bytes, p, (size_t)t->length);
    memset(mask, 0xFF, (size_t)t->length);
    if (opening)
        mask[ct_header_length_at] = mask[ct_header_length_at + 1] = 0;
    memcpy(e->bytes, bytes, sizeof bytes);
    memcpy(e->mask, mask, sizeof mask);
    e->length = (unsigned char)t->length;
    e->opening = (unsigned char)opening;
    e->token = *t;
    __atomic_store_n(&e->state, place_kept, __ATOMIC_RELEASE);
}

void keep_escape(struct kept_escapes *k, const unsigned char *p, int n, const struct ct_token *t)
{
    if (t->kind == CT_BROKEN || t->cut || t->length < 3 || t->length > kept_escape_longest)
        return;
    if (t->kind != CT_SEGMENT_HEADER || t->set == ct_set_unknown) {
        keep_at(&k->escapes[escape_place(k, p)], p, t, 0);
        return;
    }
    uint64_t w[3];
    escape_words(p, n, w);
    int text_length;
    for (int i = 0; i < (int)(sizeof k->headers / sizeof *k->headers); i++) {
        struct kept_escape *e = &k->headers[i];
        if (__atomic_load_n(&e->state, __ATOMIC_ACQUIRE) == place_empty) {
            keep_at(e, p, t, 1);
            return;
        }
        if (is_kept(e, p, n, w, &text_length))
            return;
    }
}
