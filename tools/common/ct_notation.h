/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Compound Text as people read it, the one notation of vozid5-conv -r and
   the demonstration: escape sequences spelled out (<ESC $ ) G>), each run
   of bytes of the right half in hexadecimal between brackets ([E1 FE]),
   control bytes in hexadecimal between braces ({02}); line feeds, tabs and
   the rest of the left half as they are. */
#ifndef VOZID5_TOOLS_CT_NOTATION_H
#define VOZID5_TOOLS_CT_NOTATION_H

#include <stddef.h>
#include <stdio.h>

/* Where the notation stands between two pieces of the same text: a run of
   the right half or an escape sequence may go on in the next piece. */
struct ct_notation {
    FILE *out;
    int in_right_half, in_escape;
};

void ct_notation_write(struct ct_notation *n, const unsigned char *b, size_t length);

/* Closes what the last piece left open. */
void ct_notation_end(struct ct_notation *n);

#endif
