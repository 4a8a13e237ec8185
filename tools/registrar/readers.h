/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The registrar's readers of Compound Text, in front of libX11's own in
   every locale but Big5. */
#ifndef VOZID5_REGISTRAR_READERS_H
#define VOZID5_REGISTRAR_READERS_H

#include "xlc_host.h"

/* Puts the readers in front of libX11's own on LCD, locale data that
   libX11's loaders made for a locale other than Big5. */
void add_readers(XLCd lcd);

#endif
