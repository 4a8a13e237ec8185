/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 however it came into the program. */
#ifndef VOZID5_REGISTRAR_LATE_H
#define VOZID5_REGISTRAR_LATE_H

#include "xlc_host.h"

/* libX11's handle, for dlsym, or null when the program has no libX11.
   The first call looks it up and registers the loader in it: at libX11's
   first call of a procedure the registrar stands in front of. */
void *libx11_handle(void);

/* libX11's own _XOpenLC, after libx11_handle. */
XLCd open_libx11_locale(char *name);

#endif
