/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Reading a text run by run.

   The runs the module reads are characters of 94 by 94 sets in G0 or G1,
   EUC-TW forms, extended segments of the encodings it reads and UTF-8
   segments.  Each is read by libX11 and by the module, and the reading
   that keeps more of it is written; what lies between runs goes to libX11
   alone.  A stretch that does not fit the room is read again in halves of
   halves, down to single steps, so that the call writes as much as fits
   and the next call goes on from there. */
#include <limits.h>
#include <string.h>

#include "by_runs.h"
#include "bytes.h"
#include "pieces.h"

void open_run_reader(struct run_reader *g, const struct into *into)
{
    *g = (struct run_reader){0};
    open_readings(&g->readings, into);
}

void close_run_reader(struct run_reader *g)
{
    close_readings(&g->readings);
    free_scratch(&g->run);
    free_scratch(&g->other);
}

/* ---------------------------------------------------------------------------
   The runs */

static int is_94x94(unsigned char set) { return set < ct_set_count && ct_set_rows[set].kind == CT_94X94; }

/* Whether the text token T, in the state S, holds characters of a 94 by
   94 set. */
static int is_94x94_text(const struct ct_scan *s, const struct ct_token *t)
{
    return (t->kind == CT_TEXT_GL || t->kind == CT_TEXT_GR) && is_94x94(s->set[t->kind == CT_TEXT_GR]);
}

/* A run the module reads: characters of a 94 by 94 set in G0 or G1, an
   EUC-TW form, an extended segment of an encoding the module reads
   (header and text), a UTF-8 segment (its escapes included, its end too
   where a call begins with it). */
static int is_module_run(const struct ct_scan *s, const struct ct_token *t)
{
    switch (t->kind) {
    case CT_DESIGNATION:
        return is_94x94(t->set);
    case CT_TEXT_GL:
    case CT_TEXT_GR:
        return is_94x94_text(s, t);
    case CT_EUC_FORM:
    case CT_SEGMENT_TEXT:
    case CT_UTF8_BEGIN:
    case CT_UTF8_TEXT:
    case CT_UTF8_END:
        return 1;
    case CT_SEGMENT_HEADER:
        return t->set != ct_set_unknown;
    default:
        return 0;
    }
}

/* The bytes from P (N of them at most, of VISIBLE there) that one run
   takes, and the state after it: a segment with its header and its end;
   characters of 94 by 94 sets with the designations among and before them,
   which libX11 counts where it does not know the set. */
static int run_length(struct ct_scan *s, const unsigned char *p, int n, int visible)
{
    int taken = 0;
    struct ct_token t = ct_next(s, p, visible, n);
    const int segment = t.kind == CT_SEGMENT_HEADER || t.kind == CT_SEGMENT_TEXT || t.kind == CT_UTF8_BEGIN ||
                        t.kind == CT_UTF8_TEXT;
    for (;;) {
        ct_accept(s, &t, p + taken, t.length);
        taken += t.length;
        if (taken >= n)
            break;
        if (segment && s->segment == ct_set_none && !s->in_utf8)
            break;
        t = ct_next(s, p + taken, visible - taken, n - taken);
        if (segment) {
            if (t.kind == CT_UTF8_END && t.length == 0) {
                ct_accept(s, &t, p + taken, 0);
                break;
            }
            continue;
        }
        if (!(t.kind == CT_EUC_FORM || (t.kind == CT_DESIGNATION && is_94x94(t.set)) || is_94x94_text(s, &t)))
            break;
    }
    return taken;
}

int holds_module_runs(struct ct_scan s, const unsigned char *p, int n)
{
    for (int i = 0; i < n;) {
        const struct ct_token t = ct_next(&s, p + i, n - i, n - i);
        if (is_module_run(&s, &t))
            return 1;
        ct_accept(&s, &t, p + i, t.length);
        i += t.length;
    }
    return 0;
}

/* ---------------------------------------------------------------------------
   Steps and stretches */

/* The bytes of the smallest step at P that can be read by itself: a
   character of a run, or a whole token. */
static int next_step(const struct ct_scan *s, const unsigned char *p, int n)
{
    const struct ct_token t = ct_next(s, p, n, 4);  /* a step is at most 4 bytes of a run */
    switch (t.kind) {
    case CT_TEXT_GL:
    case CT_TEXT_GR: {
        const int g = t.kind == CT_TEXT_GR;
        const unsigned char set = s->set[g];
        /* A set of pairs: a 94 by 94 set the module knows, or one it does
           not that was designated as one (ESC $ ...). */
        const int pairs = set < ct_set_count ? ct_set_rows[set].kind == CT_94X94
                                             : s->designation_length[g] > 1 && s->designation[g][1] == '$';
        if (!pairs || t.length < 2)
            return 1;
        return (g ? is_gr94(p[0]) && is_gr94(p[1]) : is_gl94(p[0]) && is_gl94(p[1])) ? 2 : 1;
    }
    case CT_UTF8_TEXT: {
        const int length = utf8_length(p[0]);
        return length > 0 && length <= t.length ? length : 1;
    }
    case CT_SEGMENT_TEXT:
        return ct_is_pair_lead(ct_segment_pairs(s->segment), p[0]) && t.length >= 2 ? 2 : 1;
    default:
        break;
    }
    /* A token that a byte after it decided (a header broken by an ESC in
       its name) is read with that byte and the escape it begins: libX11
       reads such a header as a segment that swallows the escape. */
    if (t.looked > t.length && t.looked <= n) {
        const int esc = t.looked - 1;
        return esc + ct_next(s, p + esc, n - esc, 4).length;
    }
    return t.length > 0 ? t.length : 1;
}

static int is_text(const struct ct_token *t)
{
    return t->kind == CT_TEXT_GL || t->kind == CT_TEXT_GR || t->kind == CT_UTF8_TEXT || t->kind == CT_SEGMENT_TEXT;
}

/* The bytes of the longest stretch of the N at P, in the state AT, of at
   most CAP bytes (and at least one step), that ends where a step ends.
   VISIBLE bytes (N or more) are there to be looked at: an extended
   segment's header is read with its text. */
static int stretch_of(const struct ct_scan *at, const unsigned char *p, int n, int visible, int cap)
{
    if (cap >= n)
        return n;
    struct ct_scan s = *at;
    int i = 0;
    while (i < n) {
        /* Whole runs of text while they fit, step by step where one
           would not. */
        const int limit = cap - i + 4 < n - i ? cap - i + 4 : n - i;
        const struct ct_token t = ct_next(&s, p + i, visible - i, limit > 0 ? limit : 1);
        if (t.length == 0) {
            ct_accept(&s, &t, p + i, 0);  /* a UTF-8 segment ended by another escape */
            continue;
        }
        int take = t.length;
        if (!is_text(&t) || i + take > cap)
            take = next_step(&s, p + i, visible - i);
        if (i > 0 && (i + take > cap || i + take > n))
            break;
        walk(&s, p + i, take, visible - i);
        i += take;
    }
    return i < n ? i : n;
}

/* ---------------------------------------------------------------------------
   Writing what is read */

/* Whether a step's reading went into the output, or there was no room
   for it: the one way the steps say it. */
enum fit { fits, no_room };

/* Where a reading run by run writes: the caller's area (or, for a count,
   one of the reader's own), the room left, what was counted. */
struct output {
    unsigned char *at;
    int room;
    int counted;
};

/* Puts UNITS units of UNIT bytes from SRC into the output. */
static enum fit put_units(struct output *o, int unit, const unsigned char *src, int units)
{
    if (units > o->room)
        return no_room;
    memmove(o->at, src, (size_t)units * (size_t)unit);
    o->at += (size_t)units * (size_t)unit;
    o->room -= units;
    return fits;
}

/* Reads the stretch [P, P + N) in the state AT with libX11 and, where it
   is a run the module reads, with the module as well, and writes the
   reading that keeps most; nothing is written where it does not fit, or
   where there is no memory to read it in.  A stretch that starts inside an
   extended segment is given a header of its own length. */
static enum fit read_stretch(struct run_reader *g, const struct ct_scan *at, const unsigned char *p, int n,
                             int module_run, struct output *o)
{
    struct readings *readings = &g->readings;
    const struct into *into = &readings->into;
    struct ct_scan st = *at;
    if (st.segment != ct_set_none && n < st.segment_left)
        st.segment_left = n;
    /* A stretch that is no run holds no character of a 94 by 94 set, so
       such a set's designation is left out before it: libX11 loses the
       text after a designation of a set it does not know. */
    for (int k = 0; k < 2 && !module_run; k++)
        if (is_94x94(st.set[k]))
            st.designation_length[k] = 0;
    const int room = ample(into, n);
    if (!grow(&g->run, (size_t)room * (size_t)into->unit))
        return no_room;
    struct reading chosen = libx11_read(readings, &st, p, n, g->run.bytes, room);
    const unsigned char *chosen_at = g->run.bytes;
    if (module_run && chosen.lost > 0 && module_reads(readings) && grow(&g->other, (size_t)room * (size_t)into->unit)) {
        const struct reading module = module_read(readings, &st, p, n, g->other.bytes, room);
        /* Where the module reads more, what it could not read is counted
           no more than what libX11 could not. */
        if (reads_more(readings, g->run.bytes, chosen, g->other.bytes, module)) {
            chosen_at = g->other.bytes;
            chosen = (struct reading){module.lost < chosen.lost ? module.lost : chosen.lost, module.units};
        }
    }
    if (put_units(o, into->unit, chosen_at, chosen.units) == no_room)
        return no_room;
    o->counted += chosen.lost;
    return fits;
}

/* Reads the stretch [P, P + N) in the state *S: whole where it fits, else
   in halves of halves as far as the room goes, down to single steps.
   Returns the bytes taken, with *S carried past them. */
static int read_as_far_as_it_fits(struct run_reader *g, struct ct_scan *s, const unsigned char *p, int n, int visible,
                                  int module_run, struct output *o)
{
    int i = 0, cap = n;
    while (i < n) {
        /* A segment's header writes nothing; its text is read under
           headers of its own. */
        const struct ct_token t = ct_next(s, p + i, visible - i, 4);
        if (t.length == 0) {
            ct_accept(s, &t, p + i, 0);
            continue;
        }
        if (t.kind == CT_SEGMENT_HEADER && t.set != ct_set_unknown) {
            walk(s, p + i, t.length, visible - i);
            i += t.length;
            continue;
        }
        const int length = stretch_of(s, p + i, n - i, visible - i, cap);
        if (read_stretch(g, s, p + i, length, module_run, o) == fits) {
            walk(s, p + i, length, visible - i);
            i += length;
            continue;
        }
        if (length <= next_step(s, p + i, visible - i))
            break;  /* one step that does not fit */
        cap = length / 2;
    }
    return i;
}

/* Reads the text [P, P + N), of VISIBLE bytes there, in the state *S run
   by run, as far as the room of O goes.  Returns the bytes taken, with *S
   carried past them. */
static int read_runs(struct run_reader *g, struct ct_scan *sp, const unsigned char *p, int n, int visible,
                     struct output *o)
{
    struct ct_scan s = *sp, piece_state = s;
    int i = 0, piece = 0;
    while (i <= n) {
        struct ct_token t;
        const int at_end = i == n;
        if (!at_end) {
            t = ct_next(&s, p + i, visible - i, n - i);
            if (t.length == 0) {
                /* A UTF-8 segment ended by the escape that follows. */
                ct_accept(&s, &t, p + i, 0);
                if (piece == i)
                    piece_state = s;
                continue;
            }
            if (!is_module_run(&s, &t)) {
                ct_accept(&s, &t, p + i, t.length);
                i += t.length;
                continue;
            }
        }
        /* What came before the run goes to libX11 whole, then the run. */
        if (piece < i) {
            struct ct_scan ps = piece_state;
            const int took = read_as_far_as_it_fits(g, &ps, p + piece, i - piece, visible - piece, 0, o);
            if (took < i - piece) {
                i = piece + took;
                s = ps;
                break;
            }
        }
        if (at_end)
            break;
        struct ct_scan after = s;
        const int length = run_length(&after, p + i, n - i, visible - i);
        const int took = read_as_far_as_it_fits(g, &s, p + i, length, visible - i, 1, o);
        i += took;
        piece = i;
        piece_state = s;
        if (took < length)
            break;
    }
    *sp = s;
    return i;
}

int read_by_runs(struct run_reader *g, struct ct_scan *scan, XPointer *from, int *from_left, unsigned char *out,
                 int *to_left)
{
    const unsigned char *p = (const unsigned char *)*from;
    const int n = *from_left;
    /* A byte of Compound Text gives at most one wide character, and
       libX11's own text-property readers, which size their buffer by that,
       give a wide room four times too large: no more is written than the
       text can give. */
    const int room = g->readings.into.target == to_wide && *to_left > n + 1 ? n + 1 : *to_left;
    struct output o = {out, room, 0};
    struct ct_scan s = *scan;
    /* The text is read in windows about as long as the room is, so that a
       call costs what it writes, not what is left of the text. */
    const int window = room < INT_MAX - 16 ? room + 16 : INT_MAX;
    int i = 0;
    while (i < n) {
        const int w = stretch_of(&s, p + i, n - i, n - i, window);
        const int took = read_runs(g, &s, p + i, w, n - i, &o);
        i += took;
        if (took < w)
            break;
    }
    *scan = s;
    *from = (XPointer)(p + i);
    *from_left = n - i;
    *to_left -= room - o.room;
    return o.counted;
}
