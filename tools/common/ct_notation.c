/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#include "ct_notation.h"

static int in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }
static int is_intermediate(unsigned char b) { return in_range(b, 0x20, 0x2F); }
static int is_final(unsigned char b) { return in_range(b, 0x30, 0x7E); }
static int is_right_half(unsigned char b) { return b >= 0x80; }
static int is_control(unsigned char b) { return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F; }

/* Does nothing when no run is open, so it can be called before every left-half byte. */
static void close_run(struct ct_notation *n)
{
    if (n->in_right_half)
        fputc(']', n->out);
    n->in_right_half = 0;
}

/* Both flags live in n, so a run or sequence split between calls continues unbroken; they must be
   zero before the first call. Bytes 1B 24 29 47 E1 FE give "<ESC $ ) G>[E1 FE", and the bracket
   waits for a left-half byte or ct_notation_end. */
void ct_notation_write(struct ct_notation *n, const unsigned char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = b[i];
        if (n->in_escape) {
            /* Together the two tests accept 0x20 to 0x7E; a control byte, a second ESC or a
               right-half byte falls through. */
            if (is_intermediate(c) || is_final(c)) {
                fprintf(n->out, " %c", c);
                if (is_final(c)) {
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
        if (is_right_half(c)) {
            fprintf(n->out, n->in_right_half ? " %02X" : "[%02X", c);
            n->in_right_half = 1;
            continue;
        }
        /* Closing the run before ESC is handled keeps the two flags from being set together. */
        close_run(n);
        if (c == 0x1B) {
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
