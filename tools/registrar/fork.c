/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A forked child has only the thread that forked: a lock that another
   thread held at that moment stays held in the child for ever, and the
   child's first conversion waits on it.  So the thread that forks takes,
   before the fork, every lock a conversion takes, and both processes give
   them back after.

   They are taken in the order the converting threads nest them, outermost
   first:
   - libX11's _Xi18n_lock, held around every locale open while the loaders
     run, the registrar's among them;
   - the module lock (module.c), held while the module is mapped and while
     its entry point makes the readers' locale data;
   - libX11's _conv_lock, held around every converter open while the
     opener runs;
   - the module's bridge lock, which the module hands over when its entry
     point first runs: taken in convert calls and by the entry point, never
     around a call into libX11;
   - libX11's _Xglobal_lock, around its quark table, which every converter
     open and every locale data goes through: inside all the others;
   - the lock of the system's conversions (conversions.c) and the lock of
     the table of windows (titles.c), inside which nothing of libX11's, the
     module's or the registrar's is taken.

   libX11 takes its locks only once XInitThreads has run (Debian's libX11
   runs it when it is mapped): each is a record holding a pointer to a
   mutex, taken through the function pointer _XLockMutex_fn; before that,
   and in a libX11 without threads, the records and the functions are null.
   They are read at each fork, for a program may call XInitThreads late.

   These handlers take the module's lock and the table's in their places,
   and neither the module nor titles.c registers handlers of its own: two
   sets of handlers, each run in its turn, could keep no order between
   them, and would take libX11's locks twice. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>

#include "conversions.h"
#include "fork.h"
#include "module.h"
#include "titles.h"

/* libX11's lock record, and what it takes one through. */
struct x_lock_record {
    pthread_mutex_t *mutex;
};
typedef void (*x_lock_proc)(struct x_lock_record *);

enum x_lock { x_i18n, x_conv, x_global, x_lock_count };
static const char *const x_lock_names[x_lock_count] = {"_Xi18n_lock", "_conv_lock", "_Xglobal_lock"};
static struct x_lock_record **x_locks[x_lock_count];
static x_lock_proc *x_lock_fn, *x_unlock_fn;

typedef void (*bridge_proc)(void);
static _Atomic(bridge_proc) bridge_lock, bridge_unlock;

/* What the thread forking holds, to give back after: written and read only
   by it, between the prepare handler and the others. */
static struct {
    struct x_lock_record *record;
    x_lock_proc unlock;
} held_x[x_lock_count];
static bridge_proc held_bridge;

static void take_x(enum x_lock which)
{
    struct x_lock_record *record = x_locks[which] != NULL ? *x_locks[which] : NULL;
    const x_lock_proc lock = x_lock_fn != NULL ? *x_lock_fn : NULL;
    const x_lock_proc unlock = x_unlock_fn != NULL ? *x_unlock_fn : NULL;
    if (record == NULL || record->mutex == NULL || lock == NULL || unlock == NULL)
        return;
    lock(record);
    held_x[which].record = record;
    held_x[which].unlock = unlock;
}

static void give_back_x(enum x_lock which)
{
    if (held_x[which].record != NULL)
        held_x[which].unlock(held_x[which].record);
    held_x[which].record = NULL;
}

static void before_fork(void)
{
    take_x(x_i18n);
    lock_module();
    take_x(x_conv);
    const bridge_proc lock = atomic_load_explicit(&bridge_lock, memory_order_acquire);
    if (lock != NULL) {
        lock();
        held_bridge = atomic_load_explicit(&bridge_unlock, memory_order_relaxed);
    }
    take_x(x_global);
    lock_conversions();
    lock_windows();
}

static void after_fork(void)
{
    unlock_windows();
    unlock_conversions();
    give_back_x(x_global);
    if (held_bridge != NULL)
        held_bridge();
    held_bridge = NULL;
    give_back_x(x_conv);
    unlock_module();
    give_back_x(x_i18n);
}

static int registered;

void hold_locks_across_fork(void)
{
    for (int i = 0; i < x_lock_count; i++)
        x_locks[i] = (struct x_lock_record **)dlsym(RTLD_DEFAULT, x_lock_names[i]);
    x_lock_fn = (x_lock_proc *)dlsym(RTLD_DEFAULT, "_XLockMutex_fn");
    x_unlock_fn = (x_lock_proc *)dlsym(RTLD_DEFAULT, "_XUnlockMutex_fn");
    registered = pthread_atfork(before_fork, after_fork, after_fork) == 0;
}

/* Called by the module when its entry point first runs, under libX11's
   _Xi18n_lock or the module lock: it stores and takes nothing else.
   Returns whether these handlers will take the module's lock; if not, the
   module registers handlers of its own. */
__attribute__((visibility("default"))) int vozid5_registrar_hold_across_fork(bridge_proc lock, bridge_proc unlock)
{
    if (!registered)
        return 0;
    atomic_store_explicit(&bridge_unlock, unlock, memory_order_relaxed);
    atomic_store_explicit(&bridge_lock, lock, memory_order_release);
    return 1;
}
