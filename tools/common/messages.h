/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The commands' messages: in the language of the user's LC_MESSAGES and
   the code set of the user's LC_CTYPE, whatever locale a command converts
   text in, from the catalog of the installation the command belongs to. */
#ifndef VOZID5_TOOLS_MESSAGES_H
#define VOZID5_TOOLS_MESSAGES_H

#include <libintl.h>
#include <stdio.h>

#define _(text) gettext(text)
#define N_(text) text

/* The build tree the running program was built in (its executable in
   BUILD/tools/, beside BUILD/CMakeCache.txt), or null when it runs as
   installed. */
const char *own_build_tree(void);

/* Sets the program's locale from the environment and opens its catalog,
   the build tree's or the installed one, in the code set of the user's
   LC_CTYPE: a program that later converts in another LC_CTYPE keeps
   speaking the user's. */
void open_messages(void);

/* --version, as GNU programs write it: the name and version, the copyright
   and the licence.  0, or 1 when standard output could not be written
   (a message says so). */
int print_version(const char *program);

/* The closing line of --help: where to report bugs. */
void print_bug_address(FILE *f);

/* Flushes standard output at the end of --help or --list: 0, or 1 with a
   message when it could not be written. */
int finish_stdout(const char *program);

#endif
