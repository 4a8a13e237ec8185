/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 however it came into the program. */
#ifndef VOZID5_REGISTRAR_LATE_H
#define VOZID5_REGISTRAR_LATE_H

/* libX11's handle, for dlsym, or null when the program has no libX11.
   The first call looks it up and registers the loader in it: when the
   registrar is mapped into a program linked with libX11, or else at
   libX11's own first call of a procedure the registrar stands in for. */
void *libx11_handle(void);

#endif
