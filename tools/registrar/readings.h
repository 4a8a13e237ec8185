/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Two readings of a stretch of Compound Text, libX11's and the module's,
   and which of two readings keeps more.

   Each reading reads N bytes at P, in the text's state AT, into OUT (ROOM
   units), all of it: the room must hold anything the stretch can become.
   Each returns what it lost and what it wrote, as one value. */
#ifndef VOZID5_REGISTRAR_READINGS_H
#define VOZID5_REGISTRAR_READINGS_H

#include <iconv.h>

#include "ct_tokens.h"
#include "host.h"
#include "scratch.h"

enum target { to_multibyte, to_wide, to_utf8 };

/* libX11's names of the targets' types, by target. */
extern const char *const target_types[3];

/* libX11's own _XlcOpenConverter; null until it can be found. */
open_converter_proc libx11_open_converter(void);

/* What a text is read into: the locale's data, the target, the bytes of
   one output unit, the output units one byte of Compound Text can become
   at most, and the bytes of the longest multibyte character. */
struct into {
    XLCd lcd;
    enum target target;
    int unit;
    int expansion;
    int longest;
};

/* What a reading gave: its count of what it could not read, and the
   output units it wrote. */
struct reading {
    int lost;
    int units;
};

/* The room any reading of N bytes of Compound Text can need. */
static inline int ample(const struct into *into, int n) { return n * into->expansion + 16; }

/* Designations met, and whether libX11 takes each as one. */
struct known_designation {
    unsigned char bytes[4];
    unsigned char length, taken;
};

/* Who makes the locale's wide characters, as far as it is known yet. */
enum wide_maker { wide_maker_unknown, wide_by_libx11, wide_by_the_c_library };

/* What the readings need, opened as they first need it. */
struct readings {
    struct into into;
    enum wide_maker wide_maker;
    XlcConv mirror;   /* libX11's converter of the pair (into multibyte text where the C library makes the
                         wide characters), apart from the text's own */
    XlcConv module;   /* the module's Compound Text to UTF-8 */
    XlcConv to_wide;  /* libX11's multiByte to wideChar, on the same locale data, where libX11 makes them */
    iconv_t from_utf8; /* UTF-8 to the locale's code set */
    iconv_t to_ucs4;   /* the locale's code set to UCS-4, to compare what two readings keep */
    char code_set[64]; /* the system's name of the locale's code set, once known */
    struct known_designation designations[8];
    int designations_known;
    struct scratch joined, utf8, multibyte, chars[2];
};

void open_readings(struct readings *g, const struct into *into);
void close_readings(struct readings *g);

/* libX11's reading, the designations in force put before the stretch as
   far as libX11 takes them. */
struct reading libx11_read(struct readings *g, const struct ct_scan *at, const unsigned char *p, int n,
                           unsigned char *out, int room);

/* Whether the module's reading can be had: the module's decoder, and what
   takes its UTF-8 into the target. */
int module_reads(struct readings *g);

/* The module's reading: into UTF-8, then into the target. */
struct reading module_read(struct readings *g, const struct ct_scan *at, const unsigned char *p, int n,
                           unsigned char *out, int room);

/* Whether the reading RB at B is better than the reading RA at A: it
   keeps every character A keeps, in order, and more of them, or loses
   fewer. */
int reads_more(struct readings *g, const unsigned char *a, struct reading ra, const unsigned char *b, struct reading rb);

#endif
