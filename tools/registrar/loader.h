/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registration of the loader. */
#ifndef VOZID5_REGISTRAR_LOADER_H
#define VOZID5_REGISTRAR_LOADER_H

/* Finds libX11 through LIBX11 and OWN (see find_host) and puts the loader
   at the head of its loader list; does nothing when there is no libX11
   there.  Called once per process, before libX11 opens its first locale. */
void register_loader(void *libx11, void *own);

#endif
