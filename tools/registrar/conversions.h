/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The system's conversions (iconv) that the registrar opens, opened and
   closed under one lock, which the fork handlers hold across a fork: the
   C library holds a lock of its own while it opens or closes one, and a
   child forked meanwhile would wait on it for ever. */
#ifndef VOZID5_REGISTRAR_CONVERSIONS_H
#define VOZID5_REGISTRAR_CONVERSIONS_H

#include <iconv.h>

/* iconv_open and iconv_close, under the lock. */
iconv_t open_system_conversion(const char *to, const char *from);
void close_system_conversion(iconv_t cd);

/* The lock, for the fork handlers: nothing else is taken while it is held
   but the C library's own. */
void lock_conversions(void);
void unlock_conversions(void);

#endif
