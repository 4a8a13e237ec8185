/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Reading a text run by run: what comes between the runs the module
   reads goes to libX11 whole, each run to the reader that keeps most of
   it, as far as the room goes. */
#ifndef VOZID5_REGISTRAR_BY_RUNS_H
#define VOZID5_REGISTRAR_BY_RUNS_H

#include "readings.h"

/* What reading run by run needs: the readings, and room for a stretch's
   two readings. */
struct run_reader {
    struct readings readings;
    struct scratch run, other;
};

void open_run_reader(struct run_reader *g, const struct into *into);
void close_run_reader(struct run_reader *g);

/* Whether a text, in the state S, holds anything the module reads. */
int holds_module_runs(struct ct_scan s, const unsigned char *p, int n);

/* Reads the text at *FROM in the state *SCAN run by run, as far as the
   room goes: a step that does not fit stops the call before it, and the
   input left waits for the next call.  The four values are written back,
   and *SCAN carried past what was read. */
int read_by_runs(struct run_reader *g, struct ct_scan *scan, XPointer *from, int *from_left, unsigned char *out,
                 int *to_left);

#endif
