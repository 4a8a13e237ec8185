/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* libX11 however it came into the program. */
#ifndef VOZID5_REGISTRAR_LATE_H
#define VOZID5_REGISTRAR_LATE_H

/* libX11's handle, for dlsym: the first call looks it up and registers
   the loader in it if that was not done when the registrar was mapped;
   null while the program has no libX11. */
void *libx11_handle(void);

#endif
