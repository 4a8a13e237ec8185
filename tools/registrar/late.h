/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 however it came into the program. */
#ifndef VOZID5_REGISTRAR_LATE_H
#define VOZID5_REGISTRAR_LATE_H

/* libX11's handle, for dlsym, or null when the program has no libX11.
   The first call, which libX11 itself or a caller of its makes, looks it
   up and registers the loader in it if that was not done when the
   registrar was mapped. */
void *libx11_handle(void);

#endif
