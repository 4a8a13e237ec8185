/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The module, mapped at most once, the first time a locale needs it: the
   installed one, or the one VOZID5_MODULE names (not for set-user-ID
   programs). */
#ifndef VOZID5_REGISTRAR_MODULE_H
#define VOZID5_REGISTRAR_MODULE_H

#include "xlc_host.h"

/* The module's locale data for the Big5 locale NAME; without the module,
   one line on standard error the first time, and null, so that libX11 goes
   on with its own loaders. */
XLCd module_locale(const char *name);

/* The module's Big5 locale data, for its Compound Text decoders, obtained
   once through its entry point; null when the module cannot be mapped
   (quietly: only a Big5 locale says so). */
XLCd module_readers_locale(void);

/* The lock held while the module is mapped and while its entry point
   makes the readers' locale data, for the fork handlers. */
void lock_module(void);
void unlock_module(void);

#endif
