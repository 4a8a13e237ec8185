/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Where Compound Text may be cut into windows that each convert alone. */
#ifndef VOZID5_CONV_WINDOWS_H
#define VOZID5_CONV_WINDOWS_H

#include <stddef.h>

#include "ct_tokens.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last place in b[0..n) where Compound Text in the state START may be
   cut, past 0, with the state there in *AT_BOUNDARY; 0 when there is
   none.  An extended segment is never cut: it goes whole into one window
   or waits for the next. */
size_t ct_last_boundary(const unsigned char *b, size_t n, const struct ct_scan *start, struct ct_scan *at_boundary);

/* The designations of a state, as bytes to write before a window (at most
   ct_prefix_longest). */
size_t ct_prefix(const struct ct_scan *s, unsigned char *p);

#ifdef __cplusplus
}
#endif

#endif
