/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The locks a forked child must find free, held by the thread that forks
   across the fork. */
#ifndef VOZID5_REGISTRAR_FORK_H
#define VOZID5_REGISTRAR_FORK_H

/* Registers the fork handlers; called once, when the registrar is mapped
   into a program with libX11. */
void hold_locks_across_fork(void);

#endif
