/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#include "bytes.h"
#include "ct_notation.h"

/* A control written by its value: C0 but LF and TAB, and DEL. */
static int is_control(unsigned char b) { return (is_c0(b) && b != '\n' && b != '\t') || b == 0x7F; }

/* Does nothing when no run is open, so it can be called before every left-half byte. */
static void close_run(struct ct_notation *n)
{
    if (n->in_right_half)
        fputc(']', n->out);
    n->in_right_half = 0;
}

void ct_notation_write(struct ct_notation *n, const unsigned char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = b[i];
        if (n->in_escape) {
            if (is_intermediate(c) || is_escape_final(c)) {
                fprintf(n->out, " %c", c);
                if (is_escape_final(c)) {
                    fputc('>', n->out);
                    n->in_escape = 0;
                }
                continue;
            }
            /* A byte that belongs to no escape sequence ends a broken one
               and is written as itself. */
            fputc('>', n->out);
            n->in_escape = 0;
        }
        if (is_high(c)) {
            fprintf(n->out, n->in_right_half ? " %02X" : "[%02X", c);
            n->in_right_half = 1;
            continue;
        }
        close_run(n);
        if (c == ESC) {
            fputs("<ESC", n->out);
            n->in_escape = 1;
        } else if (is_control(c)) {
            fprintf(n->out, "{%02X}", c);
        } else {
            fputc(c, n->out);
        }
    }
}

void ct_notation_end(struct ct_notation *n)
{
    close_run(n);
    if (n->in_escape)
        fputc('>', n->out);
    n->in_escape = 0;
}
