/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Readers of Compound Text for every locale but Big5, around libX11's own:
   compoundText to multiByte, to wideChar and to utf8String.  Here: the
   reader object, its converter's methods, and the registrar's
   _XlcOpenConverter, which hands one out.

   The registrar stands in for libX11's _XlcOpenConverter, which libX11's
   own text functions (XmbTextPropertyToTextList and the others, window
   titles, selections, input-method commits) call to open their
   converters.  For one of those three pairs on the locale data of a locale
   other than Big5 it opens libX11's own converter, on the same locale
   data, and hands out a reader around it.

   A reader never reads less than libX11.  Each call goes to libX11's
   converter first; where libX11 reads the text whole (nothing counted),
   that is the result, byte for byte.  Where libX11 counts characters it
   could not read, the call's text is read again run by run (by_runs.h),
   and that reading is taken only where it keeps every character of
   libX11's whole reading, in order, and keeps more or counts fewer,
   counting no more; else the call gives libX11's own result.

   Nothing here runs before a client converts Compound Text, and the module
   is mapped only when libX11 could not read a text. */
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "by_runs.h"
#include "pieces.h"

/* What reading a text again needs, made the first time a text of the
   reader's is: the reader run by run, and libX11's whole reading and the
   reading run by run that are weighed. */
struct again {
    struct run_reader runs;
    struct scratch whole, by_runs_reading;
};

struct reader {
    XlcConvRec conv; /* first: libX11 sees only this */
    struct into into;
    XlcConv libx11;  /* libX11's own converter of the pair, on the same locale data */
    struct ct_scan scan; /* the text's state where the next call begins */
    int by_runs;     /* the text is read run by run from here on */
    int begun;       /* a call has read some of the text: libX11 may hold a part of it */
    /* The input whose reading libX11's was found to be, from its start to
       its end, so that the calls that go on with it (given what is left of
       it) are not weighed again. */
    const unsigned char *libx11_stands_from, *libx11_stands_to;
    /* Where the last call that could store nothing stood: its input, and
       its room. */
    const unsigned char *stalled_at;
    int stalled_left, stalled_room;
    struct again *again;
};

/* What reading again needs; null when there is no memory for it. */
static struct again *again_of(struct reader *r)
{
    if (r->again == NULL && (r->again = calloc(1, sizeof *r->again)) != NULL)
        open_run_reader(&r->again->runs, &r->into);
    return r->again;
}

static void close_reader(XlcConv conv)
{
    struct reader *r = (struct reader *)conv;
    if (r->libx11 != NULL)
        r->libx11->methods->close(r->libx11);
    if (r->again != NULL) {
        close_run_reader(&r->again->runs);
        free_scratch(&r->again->whole);
        free_scratch(&r->again->by_runs_reading);
        free(r->again);
    }
    free(r);
}

static void reset_reader(XlcConv conv)
{
    struct reader *r = (struct reader *)conv;
    if (r->libx11->methods->reset != NULL)
        r->libx11->methods->reset(r->libx11);
    r->scan = ct_scan_start();
    r->by_runs = 0;
    r->begun = 0;
    r->libx11_stands_from = r->libx11_stands_to = NULL;
    r->stalled_at = NULL;
}

/* ---------------------------------------------------------------------------
   libX11's reading first */

/* Whether libX11's call, which left LEFT units of its room, dropped
   nothing for want of room: it drops a character that does not fit, and
   counts it nowhere, so only where room for any character was left is
   nothing dropped. */
static int dropped_nothing(const struct reader *r, int left) { return left >= r->into.expansion; }

/* libX11's reading *WHOLE of the whole text at IN (IN_LEFT bytes), read
   in the state AT, into A->whole: its reading CALLED at OUT where it
   dropped nothing (ROOM_LEFT units left), or else its reading with room
   enough.  False where there is no memory for it. */
static int libx11_whole(struct reader *r, struct again *a, const struct ct_scan *at, const unsigned char *in,
                        int in_left, const unsigned char *out, struct reading called, int room_left,
                        struct reading *whole)
{
    if (dropped_nothing(r, room_left)) {
        if (!grow(&a->whole, (size_t)called.units * (size_t)r->into.unit + 1))
            return 0;
        memcpy(a->whole.bytes, out, (size_t)called.units * (size_t)r->into.unit);
        *whole = called;
        return 1;
    }
    const int whole_room = ample(&r->into, in_left);
    if (!grow(&a->whole, (size_t)whole_room * (size_t)r->into.unit))
        return 0;
    *whole = libx11_read(&a->runs.readings, at, in, in_left, a->whole.bytes, whole_room);
    return 1;
}

/* The end of a call that read run by run from ENTRY (ENTRY_LEFT bytes,
   ROOM units of room) and lost LOST: where it stored nothing for want of
   room, the first such call at a place returns without consuming, so that
   a caller that gives more room goes on with nothing lost; a call again at
   the same place with no more room consumes the rest and counts it, so
   that libX11's commit loop, which never gives more room, ends. */
static int end_call(struct reader *r, const unsigned char *entry, int entry_left, int room, XPointer *from,
                    int *from_left, int lost)
{
    const int stalled = *from_left > 0 && (const unsigned char *)*from == entry;
    if (!stalled) {
        r->stalled_at = NULL;
        return lost;
    }
    if (entry != r->stalled_at || entry_left != r->stalled_left || room > r->stalled_room) {
        r->stalled_at = entry;
        r->stalled_left = entry_left;
        r->stalled_room = room;
        return lost;
    }
    r->stalled_at = NULL;
    lost += *from_left;
    *from += *from_left;
    *from_left = 0;
    return lost;
}

/* Writes back what a reading run by run gave: the four values, from OUT
   and ROOM on. */
static int give_by_runs(struct reader *r, XPointer *from, int *from_left, XPointer *to, int *to_left,
                        unsigned char *out, int room)
{
    const unsigned char *entry = (const unsigned char *)*from;
    const int entry_left = *from_left;
    int left = room;
    const int lost = read_by_runs(&r->again->runs, &r->scan, from, from_left, out, &left);
    *to = (XPointer)(out + (size_t)(room - left) * (size_t)r->into.unit);
    *to_left = left;
    return end_call(r, entry, entry_left, room, from, from_left, lost);
}

/* Reads the N bytes at P again run by run, from the state *S, with room
   enough, into A->by_runs_reading (*BY_RUNS what it gave, *S carried past
   it): true where that reading reads more than libX11's reading LIBX11 at
   LIBX11_AT, keeping every character of it, in order, and more, or losing
   fewer, and losing no more. */
static int reads_better_by_runs(struct reader *r, struct again *a, struct ct_scan *s, const unsigned char *p, int n,
                                const unsigned char *libx11_at, struct reading libx11, struct reading *by_runs)
{
    const int room = ample(&r->into, n);
    if (!grow(&a->by_runs_reading, (size_t)room * (size_t)r->into.unit))
        return 0;
    XPointer again = (XPointer)p;
    int again_left = n, left = room;
    *by_runs = (struct reading){read_by_runs(&a->runs, s, &again, &again_left, a->by_runs_reading.bytes, &left),
                                room - left};
    return again_left == 0 && by_runs->lost <= libx11.lost &&
           reads_more(&a->runs.readings, libx11_at, libx11, a->by_runs_reading.bytes, *by_runs);
}

/* Whether libX11's reading of the text at IN (IN_LEFT bytes) into ROOM,
   which lost LOST and left LEFT units of it, stands as it is: where it read
   the text whole and dropped nothing, where it had no room to drop anything
   in, and where it was found to read best the text this is what is left
   of, call after call. */
static int libx11_stands(struct reader *r, const unsigned char *in, int in_left, int room, int left, int lost)
{
    if ((lost == 0 && dropped_nothing(r, left)) || room <= 0 ||
        (in >= r->libx11_stands_from && in + in_left == r->libx11_stands_to))
        return 1;
    r->libx11_stands_from = in;
    r->libx11_stands_to = in + in_left;
    return 0;
}

/* libX11's own reading first: where it reads the text whole, its result
   stands as it is.  Where it counts what it lost and the text holds
   something the module reads, the text is read again run by run, and that
   reading taken where it keeps every character libX11's kept, in order,
   and more, or counts fewer, and counts no more. */
static int read_libx11_first(struct reader *r, XPointer *from, int *from_left, XPointer *to, int *to_left,
                             XPointer *args, int num_args)
{
    const struct ct_scan at = r->scan;
    const unsigned char *in = (const unsigned char *)*from;
    unsigned char *out = (unsigned char *)*to;
    const int in_left = *from_left, room = *to_left;
    const int result = r->libx11->methods->convert(r->libx11, from, from_left, to, to_left, args, num_args);
    if (result < 0)
        return result;
    /* The state of the text goes on with what libX11 took, for a call that
       continues it. */
    walk(&r->scan, in, (int)((const unsigned char *)*from - in), in_left);
    struct again *a;
    if (libx11_stands(r, in, in_left, room, *to_left, result) || !holds_module_runs(at, in, in_left) ||
        (a = again_of(r)) == NULL)
        return result;
    struct reading whole, by_runs;
    const struct reading called = {result, room - *to_left};
    struct ct_scan s = at;
    if (!libx11_whole(r, a, &at, in, in_left, out, called, *to_left, &whole) || whole.lost == 0 ||
        !reads_better_by_runs(r, a, &s, in, in_left, a->whole.bytes, whole, &by_runs))
        return result;
    /* From here on the text is read run by run: here as far as the room
       goes; a stop for want of room goes on at the next call, which
       libX11's reading, dropping what did not fit, could not. */
    r->by_runs = 1;
    r->libx11_stands_from = r->libx11_stands_to = NULL;
    if (by_runs.units <= room) {
        memcpy(out, a->by_runs_reading.bytes, (size_t)by_runs.units * (size_t)r->into.unit);
        r->scan = s;
        *from = (XPointer)(in + in_left);
        *from_left = 0;
        *to = (XPointer)(out + (size_t)by_runs.units * (size_t)r->into.unit);
        *to_left = room - by_runs.units;
        return by_runs.lost;
    }
    r->scan = at;
    *from = (XPointer)in;
    *from_left = in_left;
    return give_by_runs(r, from, from_left, to, to_left, out, room);
}

/* ---------------------------------------------------------------------------
   Long texts, piece by piece */

/* A long text goes to libX11's converter piece by piece, each piece ending
   before an escape sequence outside every segment, with room for anything
   it can become: libX11 reads the pieces as it reads the text in one call,
   byte for byte, and where it loses characters, only the pieces that held
   them are read again run by run.  A call of libX11's costs about what a
   few dozen bytes of text do, and a piece read again many times what
   libX11's reading of it does: pieces of about a kilobyte. */
enum { piece_bytes = 1024 };

/* Reads the piece [P, P + N) again run by run, in the state AT, where
   libX11's reading of it at OUT, into ROOM units (room enough for any
   reading of it), counted COUNTED and left *TO_LEFT: the reading run by
   run replaces it where it keeps every character of it, in order, and
   more, or counts fewer, and counts no more.  Returns the count of the
   reading kept, with *TO_LEFT for it. */
static int read_piece_again(struct reader *r, const struct ct_scan *at, const unsigned char *p, int n,
                            unsigned char *out, int room, int *to_left, int counted)
{
    struct again *a;
    if (!holds_module_runs(*at, p, n) || (a = again_of(r)) == NULL)
        return counted;
    struct ct_scan s = *at;
    struct reading by_runs;
    const struct reading libx11 = {counted, room - *to_left};
    if (!reads_better_by_runs(r, a, &s, p, n, out, libx11, &by_runs) || by_runs.units > room)
        return counted;
    memcpy(out, a->by_runs_reading.bytes, (size_t)by_runs.units * (size_t)r->into.unit);
    *to_left = room - by_runs.units;
    return by_runs.lost;
}

/* libX11's own reading first, of a long text piece by piece, while the
   room left holds anything the next piece can become; the rest, if any,
   in one call, as read_libx11_first reads a text. */
static int read_in_pieces(struct reader *r, XPointer *from, int *from_left, XPointer *to, int *to_left,
                          XPointer *args, int num_args)
{
    const unsigned char *p = (const unsigned char *)*from;
    const int n = *from_left;
    int i = 0, counted = 0;
    struct ct_scan s = r->scan;
    while (i < n) {
        const struct ct_scan start = s;
        const int length = next_piece(&s, p + i, n - i, piece_bytes);
        const int left = *to_left;
        if (left < ample(&r->into, length)) {
            s = start;
            break;
        }
        unsigned char *out = (unsigned char *)*to;
        int f_left = length;
        const int result = r->libx11->methods->convert(r->libx11, from, &f_left, to, to_left, args, num_args);
        if (result < 0 || f_left > 0) {
            /* libX11 stopped inside the piece: the text goes on from there
               in one call, as it would have, or ends where libX11 failed. */
            s = start;
            walk(&s, p + i, length - f_left, n - i);
            i += length - f_left;
            r->scan = s;
            *from_left = n - i;
            if (result < 0)
                return result;
            counted += result;
            break;
        }
        int piece_left = *to_left;
        counted += result > 0 ? read_piece_again(r, &start, p + i, length, out, left, &piece_left, result) : 0;
        *to = (XPointer)(out + (size_t)(left - piece_left) * (size_t)r->into.unit);
        *to_left = piece_left;
        i += length;
    }
    r->scan = s;
    *from = (XPointer)(p + i);
    *from_left = n - i;
    if (i == n)
        return counted;
    const int rest = read_libx11_first(r, from, from_left, to, to_left, args, num_args);
    return rest < 0 ? rest : counted + rest;
}

/* ---------------------------------------------------------------------------
   The converter */

/* A request to count (a null *to): the text is read run by run into the
   reader's own area, of the same room, and only the room goes down. */
static int count_by_runs(struct reader *r, XPointer *from, int *from_left, int *to_left)
{
    struct again *a = again_of(r);
    const int room = *to_left < ample(&r->into, *from_left) ? *to_left : ample(&r->into, *from_left);
    if (a == NULL || !grow(&a->whole, (size_t)(room > 0 ? room : 1) * (size_t)r->into.unit))
        return -1;
    const unsigned char *entry = (const unsigned char *)*from;
    const int entry_left = *from_left;
    int left = room;
    const int lost = read_by_runs(&a->runs, &r->scan, from, from_left, a->whole.bytes, &left);
    *to_left -= room - left;
    return end_call(r, entry, entry_left, room, from, from_left, lost);
}

static int convert_reader(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *args,
                          int num_args)
{
    struct reader *r = (struct reader *)conv;
    if (from == NULL || *from == NULL || *from_left <= 0)
        return r->libx11->methods->convert(r->libx11, from, from_left, to, to_left, args, num_args);
    /* Only a text read from its start is read in pieces: what a call
       before left libX11 holding is not known. */
    const int from_start = !r->begun;
    r->begun = 1;
    if (*to == NULL)
        return count_by_runs(r, from, from_left, to_left);
    if (r->by_runs)
        return give_by_runs(r, from, from_left, to, to_left, (unsigned char *)*to, *to_left);
    if (from_start && *from_left > piece_bytes && *to_left >= ample(&r->into, piece_bytes))
        return read_in_pieces(r, from, from_left, to, to_left, args, num_args);
    return read_libx11_first(r, from, from_left, to, to_left, args, num_args);
}

static const XlcConvMethodsRec reader_methods = {close_reader, convert_reader, reset_reader};

static XlcConv open_reader(XLCd lcd, enum target target, XlcConv libx11)
{
    /* Made for every text a client reads, libX11's text-property readers
       opening a converter for each: small, from the allocator's cache of
       small blocks, which calloc passes by; what reading a text again
       needs is made only when a text is. */
    struct reader *r = malloc(sizeof *r);
    if (r == NULL)
        return NULL;
    /* A byte of Compound Text gives at most one wide character, and at most
       as many bytes as the longest character of the code set (or of
       UTF-8). */
    const int longest = lcd->core->pub.mb_cur_max > 4 ? lcd->core->pub.mb_cur_max : 4;
    *r = (struct reader){
        .conv = {.methods = &reader_methods, .state = (XPointer)r},
        .into = {.lcd = lcd,
                 .target = target,
                 .unit = target == to_wide ? (int)sizeof(wchar_t) : 1,
                 .expansion = target == to_wide ? 1 : longest,
                 .longest = longest},
        .libx11 = libx11,
        .scan = ct_scan_start(),
    };
    return &r->conv;
}

/* The readers' pairs. */
static int reader_target(const char *from, const char *to, enum target *target)
{
    if (from == NULL || to == NULL || strcmp(from, "compoundText") != 0)
        return 0;
    for (int t = 0; t < 3; t++)
        if (strcmp(to, target_types[t]) == 0) {
            *target = (enum target)t;
            return 1;
        }
    return 0;
}

__attribute__((visibility("default"))) XlcConv _XlcOpenConverter(XLCd from_lcd, const char *from_type, XLCd to_lcd,
                                                                 const char *to_type)
{
    const open_converter_proc open = libx11_open_converter();
    if (open == NULL)
        return NULL;
    XlcConv conv = open(from_lcd, from_type, to_lcd, to_type);
    enum target target;
    if (conv == NULL || host.records_differ || from_lcd == NULL || from_lcd != to_lcd ||
        !reader_target(from_type, to_type, &target) || from_lcd->core->pub.codeset == NULL || is_big5_locale(from_lcd))
        return conv;
    XlcConv reader = open_reader(from_lcd, target, conv);
    if (reader == NULL)
        return conv;
    return reader;
}
