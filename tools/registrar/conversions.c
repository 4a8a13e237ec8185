/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#include <pthread.h>

#include "conversions.h"

/* Not recursive: a thread that already holds it must not call open_system_conversion or
   close_system_conversion, which lock it again. */
static pthread_mutex_t conversions_lock = PTHREAD_MUTEX_INITIALIZER;

void lock_conversions(void) { pthread_mutex_lock(&conversions_lock); }
void unlock_conversions(void) { pthread_mutex_unlock(&conversions_lock); }

iconv_t open_system_conversion(const char *to, const char *from)
{
    lock_conversions();
    iconv_t cd = iconv_open(to, from);
    /* A failed open also passes here, and its (iconv_t)-1 is returned unchanged. */
    unlock_conversions();
    return cd;
}

void close_system_conversion(iconv_t cd)
{
    lock_conversions();
    iconv_close(cd);
    unlock_conversions();
}
