/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Walking a text's state over its bytes, and where a long text may be cut
   into pieces that libX11 reads as it reads the text in one call.

   Only escape sequences and segments change a text's state, so a walk
   goes from ESC to ESC, over a segment's text by its length, and over the
   escapes texts repeat by the tokenizer's kept answers (escapes.h). */
#ifndef VOZID5_REGISTRAR_PIECES_H
#define VOZID5_REGISTRAR_PIECES_H

#include "ct_tokens.h"

/* Carries the state S over the first CONSUMED of the N bytes at P (the
   bytes after them may be looked at, to read an escape or a segment that
   begins within them). */
void walk(struct ct_scan *s, const unsigned char *p, int consumed, int n);

/* Carries S over the piece of the N bytes at P that libX11 is given by
   itself: LEAST bytes at least, then up to the first escape sequence that
   begins outside every segment, or, after what libX11 may read otherwise
   than the tokenizer, to the end.  Returns its length. */
int next_piece(struct ct_scan *s, const unsigned char *p, int n, int least);

#endif
