/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Scratch areas of the readers, grown as texts need and kept with the
   converter that uses them. */
#ifndef VOZID5_REGISTRAR_SCRATCH_H
#define VOZID5_REGISTRAR_SCRATCH_H

#include <stdlib.h>

struct scratch {
    unsigned char *bytes;
    size_t size;
};

/* Whether S holds SIZE bytes, grown where it did not; false, S as it was,
   when there is no memory for it. */
static inline int grow(struct scratch *s, size_t size)
{
    if (s->size >= size)
        return 1;
    unsigned char *bytes = realloc(s->bytes, size);
    if (bytes == NULL)
        return 0;
    s->bytes = bytes;
    s->size = size;
    return 1;
}

static inline void free_scratch(struct scratch *s)
{
    free(s->bytes);
    *s = (struct scratch){0};
}

#endif
