/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Readers of Compound Text for every locale but Big5, in front of
   libX11's own: compoundText to multiByte, to wideChar and to utf8String.

   A reader hands each text to libX11's own converter for the same pair,
   opened on a second, untouched copy of the locale's data, unless the text
   holds a form of Chinese that libX11 cannot read in this locale: CNS 11643
   planes 1 to 3 in G0 or G1, the EUC-TW peer's plane-2 and plane-3 form
   inside a CNS run, emacs's two halves of Big5, big5-0 segments (and
   among them those with the characters of Big5's last row from 0xF9D6,
   which libX11's own table lacks), big5hkscs-0 and gbk-0 segments, UTF-8
   segments, GB 2312, JIS X 0208 and KS C 5601.
   Which of these a locale reads is learnt from libX11 itself, once per
   locale and pair, by converting a sample of the form and comparing what
   comes out with the sample's characters in the locale's own code set.
   Such a text is read by the module's Compound Text decoder into UTF-8
   and from there, by the system's conversion, into the locale's code set;
   wide characters are then libX11's own, from its multiByte to wideChar
   converter of the same locale.  A character the locale lacks is skipped
   and counted as unconvertible.

   The choice is made at the first call of each text (after a reset) and
   holds until the next reset, so that a text that stops for want of room
   is continued by the same converter; a later call of the same text that
   brings a form libX11 cannot read moves it to the module's decoder, with
   the designations in force carried over.

   libX11's own converter is opened on that second copy, not on the
   client's locale data with the registrar's opener declining: libX11 then
   builds a converter of its own through charsets, which in zh_TW.eucTW is
   not the one it gives a client without the registrar.

   Nothing here runs before a client converts Compound Text; libX11's
   converters are opened at the first conversion, not in the opener,
   because libX11 holds a lock that is not recursive while an opener runs.
   The module is mapped only when a text needs it. */
#define _GNU_SOURCE
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <wchar.h>

#include "host.h"
#include "module.h"
#include "readers.h"

enum target { to_multibyte, to_wide, to_utf8, target_count };
static const char *const target_types[target_count] = {"multiByte", "wideChar", "utf8String"};

/* ---------------------------------------------------------------------------
   The forms, each with a sample: its Compound Text and its characters */

#define VOZID5_FORMS(X)                                          \
    X(cns1_g1, "\x1b$)G\xc4\xe3", "中")                          \
    X(cns1_g0, "\x1b$(G\x44\x63", "中")                          \
    X(cns2_g1, "\x1b$)H\xa1\xa1", "乂")                          \
    X(cns2_g0, "\x1b$(H\x21\x21", "乂")                          \
    X(cns3_g1, "\x1b$)I\xd7\xe4", "彝")                          \
    X(cns3_g0, "\x1b$(I\x57\x64", "彝")                          \
    X(peer_plane2, "\x1b$)G\x8e\xa2\xa1\xa1", "乂")              \
    X(peer_plane3, "\x1b$)G\x8e\xa3\xd7\xe4", "彝")              \
    X(big5_low_g0, "\x1b$(0\x26\x64", "中")                      \
    X(big5_low_g1, "\x1b$)0\xa6\xe4", "中")                      \
    X(big5_high_g0, "\x1b$(1\x21\x21", "乂")                     \
    X(big5_high_g1, "\x1b$)1\xa1\xa1", "乂")                     \
    X(big5_segment, "\x1b%/2\x80\x89" "big5-0\x02\xa4\xa4", "中") \
    X(big5_eten_segment, "\x1b%/2\x80\x89" "big5-0\x02\xf9\xd6", "碁") \
    X(big5hkscs_segment, "\x1b%/2\x80\x8e" "big5hkscs-0\x02\xa4\xa4", "中") \
    X(gbk_segment, "\x1b%/2\x80\x88" "gbk-0\x02\xd6\xd0", "中")  \
    X(utf8_segment, "\x1b%G\xe4\xb8\xad\x1b%@", "中")            \
    X(gb2312_g0, "\x1b$(A\x56\x50", "中")                        \
    X(gb2312_g1, "\x1b$)A\xd6\xd0", "中")                        \
    X(jisx0208_g0, "\x1b$(B\x43\x66", "中")                      \
    X(jisx0208_g1, "\x1b$)B\xc3\xe6", "中")                      \
    X(ksc5601_g0, "\x1b$(C\x71\x69", "中")                       \
    X(ksc5601_g1, "\x1b$)C\xf1\xe9", "中")

#define VOZID5_FORM_NAME(name, sample, characters) form_##name,
enum form { no_form = -1, VOZID5_FORMS(VOZID5_FORM_NAME) form_count };
#undef VOZID5_FORM_NAME

struct sample {
    const char *ct;
    int ct_length;
    const char *utf8;
};
#define VOZID5_FORM_SAMPLE(name, sample, characters) {sample, sizeof sample - 1, characters},
static const struct sample samples[form_count] = {VOZID5_FORMS(VOZID5_FORM_SAMPLE)};
#undef VOZID5_FORM_SAMPLE

/* The form a 94x94 set's designation brings, by its final byte, into G0
   or G1. */
static enum form form_of_designation(unsigned char final, int g1)
{
    switch (final) {
    case 'G': return g1 ? form_cns1_g1 : form_cns1_g0;
    case 'H': return g1 ? form_cns2_g1 : form_cns2_g0;
    case 'I': return g1 ? form_cns3_g1 : form_cns3_g0;
    case '0': return g1 ? form_big5_low_g1 : form_big5_low_g0;
    case '1': return g1 ? form_big5_high_g1 : form_big5_high_g0;
    case 'A': return g1 ? form_gb2312_g1 : form_gb2312_g0;
    case 'B': return g1 ? form_jisx0208_g1 : form_jisx0208_g0;
    case 'C': return g1 ? form_ksc5601_g1 : form_ksc5601_g0;
    default: return no_form;
    }
}

static enum form form_of_segment(const unsigned char *name, int length)
{
    static const struct { const char *name; enum form form; } names[] = {
        {"big5-0", form_big5_segment}, {"big5hkscs-0", form_big5hkscs_segment}, {"gbk-0", form_gbk_segment}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if ((int)strlen(names[i].name) == length && strncasecmp((const char *)name, names[i].name, (size_t)length) == 0)
            return names[i].form;
    return no_form;
}

/* ---------------------------------------------------------------------------
   Finding the forms in a text

   The designations in force (their escape sequences, so that the module's
   decoder can be given them when it takes a text over), an extended
   segment's bytes still to come, and whether a UTF-8 segment is open, all
   carried from call to call of one text. */

struct scan_state {
    unsigned char g0[4], g1[4];
    int g0_length, g1_length;
    enum form g1_form;
    long segment_left;
    enum form segment_form;
    int in_utf8;
};

static const struct scan_state new_text = {.g1_form = no_form, .segment_form = no_form};

/* The characters of a big5-0 segment from 0xF9D6 on (the last row's
   symbols and the seven characters after them), which not every locale's
   table of Big5 has: a form of their own. */
static int has_eten_row(const unsigned char *p, long n)
{
    for (long j = 0; j + 1 < n; j++)
        if (p[j] >= 0x81) {
            if (p[j] == 0xf9 && p[j + 1] >= 0xd6)
                return 1;
            j++;
        }
    return 0;
}

typedef unsigned long form_set;
#define FORM_BIT(f) (1ul << (f))

static int is_cns_run(enum form f) { return f == form_cns1_g1 || f == form_cns2_g1 || f == form_cns3_g1; }

/* The forms of Compound Text that TEXT holds, from the state S of the text
   so far, which it carries on. */
static form_set forms_in(struct scan_state *s, const unsigned char *p, int n)
{
    form_set found = 0;
    int i = 0;
    while (i < n) {
        if (s->segment_left > 0) {
            const long skip = s->segment_left < n - i ? s->segment_left : n - i;
            if (s->segment_form == form_big5_segment && has_eten_row(p + i, skip))
                found |= FORM_BIT(form_big5_eten_segment);
            s->segment_left -= skip;
            i += (int)skip;
            continue;
        }
        const unsigned char b = p[i];
        if (b != 0x1b) {
            /* EUC-TW's single shift and plane byte inside a CNS run in GR:
               the peer's form of planes 2 and 3. */
            if (b == 0x8e && !s->in_utf8 && is_cns_run(s->g1_form) && i + 1 < n)
                found |= p[i + 1] == 0xa2 ? FORM_BIT(form_peer_plane2) : p[i + 1] == 0xa3 ? FORM_BIT(form_peer_plane3) : 0;
            i++;
            continue;
        }
        /* An escape sequence: intermediate bytes, then a final byte. */
        int end = i + 1;
        while (end < n && p[end] >= 0x20 && p[end] <= 0x2f)
            end++;
        if (end >= n)
            break;  /* cut at the end of the input */
        if (p[end] < 0x30 || p[end] > 0x7e) {
            i = end;  /* no escape sequence: what broke it is read again */
            continue;
        }
        const int length = end + 1 - i;
        const unsigned char *e = p + i;
        const unsigned char final = p[end];
        if (length == 4 && e[1] == '%' && e[2] == '/' && final >= '0' && final <= '4') {
            /* An extended segment: two length bytes, its encoding's name,
               STX, then its bytes. */
            if (i + 6 > n)
                break;
            const long total = (long)(p[i + 4] & 0x7f) * 128 + (p[i + 5] & 0x7f);
            const unsigned char *name = p + i + 6;
            int name_length = 0;
            while (name_length < total && i + 6 + name_length < n && name[name_length] != 0x02)
                name_length++;
            const enum form f = form_of_segment(name, name_length);
            if (f != no_form)
                found |= FORM_BIT(f);
            s->segment_left = total;
            s->segment_form = f;
            i += 6;
            continue;
        }
        if (length == 3 && e[1] == '%') {
            s->in_utf8 = final == 'G';
            if (s->in_utf8)
                found |= FORM_BIT(form_utf8_segment);
        } else if (length <= 4 && (e[1] == '(' || e[1] == '$' || e[1] == ')' || e[1] == '-')) {
            /* A designation: ESC ( F and ESC $ ( F or ESC $ F into G0,
               ESC ) F, ESC - F and ESC $ ) F into G1. */
            const int g1 = e[1] == ')' || e[1] == '-' || (length == 4 && e[2] == ')');
            const int multibyte = e[1] == '$';
            const enum form f = multibyte ? form_of_designation(final, g1) : no_form;
            if (f != no_form)
                found |= FORM_BIT(f);
            memcpy(g1 ? s->g1 : s->g0, e, (size_t)length);
            *(g1 ? &s->g1_length : &s->g0_length) = length;
            if (g1)
                s->g1_form = f;
        }
        i = end + 1;
    }
    return found;
}

/* ---------------------------------------------------------------------------
   What each locale reads, learnt once */

struct locale_entry {
    struct locale_entry *next;
    char *name;
    XLCd stock;               /* libX11's own locale data, untouched */
    char codeset[64];         /* for iconv */
    signed char reads[target_count][form_count];  /* -1: not learnt yet */
};

static pthread_mutex_t entries_lock = PTHREAD_MUTEX_INITIALIZER;
static struct locale_entry *entries;

/* The name iconv knows the locale's multibyte code set by: the locale
   data's own, or else the C library's for the locale of that name. */
static void find_codeset(struct locale_entry *e, XLCd lcd)
{
    const char *codeset = lcd->core->pub.codeset;
    iconv_t cd = codeset != NULL ? iconv_open(codeset, "UTF-8") : (iconv_t)-1;
    if (cd != (iconv_t)-1) {
        iconv_close(cd);
        snprintf(e->codeset, sizeof e->codeset, "%s", codeset);
        return;
    }
    locale_t l = newlocale(LC_CTYPE_MASK, e->name, (locale_t)0);
    if (l != (locale_t)0) {
        snprintf(e->codeset, sizeof e->codeset, "%s", nl_langinfo_l(CODESET, l));
        freelocale(l);
    }
}

/* The entry of the locale LCD is for, made the first time: libX11's own
   locale data of the same name, built again by its loaders. */
static struct locale_entry *entry_for(XLCd lcd)
{
    const char *name = lcd->core->core.name;
    if (name == NULL)
        return NULL;
    pthread_mutex_lock(&entries_lock);
    struct locale_entry *e = entries;
    while (e != NULL && strcmp(e->name, name) != 0)
        e = e->next;
    if (e == NULL && (e = calloc(1, sizeof *e)) != NULL && (e->name = strdup(name)) != NULL) {
        int generic = 0;
        e->stock = host_locale(name, &generic);
        memset(e->reads, -1, sizeof e->reads);
        find_codeset(e, lcd);
        e->next = entries;
        entries = e;
    } else if (e != NULL && e->name == NULL) {
        free(e);
        e = NULL;
    }
    pthread_mutex_unlock(&entries_lock);
    return e != NULL && e->stock != NULL ? e : NULL;
}

/* ---------------------------------------------------------------------------
   The converter */

enum route { undecided, through_libx11, through_module };

/* UTF-8 taken from the module's decoder at a time, and the room for what
   that becomes: at most 16 bytes per character in any code set. */
enum { utf8_chunk = 256, multibyte_room = utf8_chunk * 16 };

struct buffers {
    char utf8[utf8_chunk];
    char multibyte[multibyte_room];
    /* What a count asks for is converted here and not kept. */
    union {
        char multibyte[multibyte_room];
        wchar_t wide[utf8_chunk];
    } sink;
};

struct reader {
    XlcConvRec conv;          /* first: libX11 sees only this */
    XLCd lcd;
    enum target target;
    struct locale_entry *entry;
    XlcConv libx11;           /* libX11's converter of the pair, on the untouched data */
    XlcConv module;           /* the module's Compound Text to UTF-8 */
    XlcConv to_wide;          /* libX11's multiByte to wideChar, on the untouched data */
    iconv_t from_utf8;        /* UTF-8 to the locale's code set */
    int expansion;            /* output units one byte of UTF-8 can become, at most */
    enum route route;
    struct scan_state scan;
    /* A character a call that stopped for room had taken from the module's
       decoder but could not write: its output, the input it took, and
       what that input held that could not be converted. */
    int pending_units, pending_input, pending_skipped;
    union {
        char multibyte[16];
        wchar_t wide[4];
    } pending;
    struct buffers *buffers;
};

static void close_reader(XlcConv conv)
{
    struct reader *r = (struct reader *)conv;
    if (r->libx11 != NULL)
        host.close(r->libx11);
    if (r->module != NULL)
        host.close(r->module);
    if (r->to_wide != NULL)
        host.close(r->to_wide);
    if (r->from_utf8 != (iconv_t)-1)
        iconv_close(r->from_utf8);
    free(r->buffers);
    free(r);
}

static void reset_reader(XlcConv conv)
{
    struct reader *r = (struct reader *)conv;
    if (r->libx11 != NULL)
        host.reset(r->libx11);
    if (r->module != NULL)
        host.reset(r->module);
    r->route = undecided;
    r->scan = new_text;
    r->pending_units = r->pending_input = r->pending_skipped = 0;
}

/* The system's conversion from UTF-8 and, for wide characters, libX11's
   multiByte to wideChar; false when they cannot be had. */
static int open_locale_conversions(struct reader *r)
{
    if (r->from_utf8 == (iconv_t)-1 && r->entry->codeset[0] != '\0')
        r->from_utf8 = iconv_open(r->entry->codeset, "UTF-8");
    if (r->target == to_wide && r->to_wide == NULL)
        r->to_wide = host.open_converter(r->entry->stock, "multiByte", r->entry->stock, "wideChar");
    return r->from_utf8 != (iconv_t)-1 && (r->target != to_wide || r->to_wide != NULL);
}

/* Complete UTF-8 characters U (N bytes) into the locale's units at DST,
   at most CAP of them; returns how many were written and adds to *LACKING
   each character the locale does not have. */
static int from_utf8(struct reader *r, const char *u, size_t n, void *dst, int cap, int *lacking)
{
    char *mb = r->target == to_wide ? r->buffers->multibyte : dst;
    size_t mb_left = r->target == to_wide ? sizeof r->buffers->multibyte : (size_t)cap;
    char *mb_start = mb, *in = (char *)u;
    iconv(r->from_utf8, NULL, NULL, NULL, NULL);
    while (n > 0) {
        if (iconv(r->from_utf8, &in, &n, &mb, &mb_left) != (size_t)-1 || errno != EILSEQ)
            break;
        /* A character the code set lacks: its lead byte says its length. */
        const unsigned char lead = (unsigned char)*in;
        size_t length = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        if (length > n)
            length = n;
        in += length;
        n -= length;
        ++*lacking;
    }
    const int written = (int)(mb - mb_start);
    if (r->target != to_wide)
        return written;
    XPointer from = mb_start, to = dst;
    int from_left = written, to_left = cap;
    host.reset(r->to_wide);
    const int skipped = host.convert(r->to_wide, &from, &from_left, &to, &to_left, NULL, 0);
    if (skipped > 0)
        *lacking += skipped;
    return cap - to_left;
}

/* Writes UNITS units from SRC at *OUT (nothing when counting), and moves on. */
static void put(struct reader *r, char **out, int *room, const void *src, int units)
{
    const size_t size = (size_t)units * (r->target == to_wide ? sizeof(wchar_t) : 1);
    if (*out != NULL) {
        memcpy(*out, src, size);
        *out += size;
    }
    *room -= units;
}

/* One character from the module's decoder as UTF-8 into ONE (4 bytes):
   the decoder is given one byte of room more each time until a character
   comes out, so that it never takes more than one.  Returns its length, 0
   when the input held none; *SKIPPED gets what the input held that could
   not be converted. */
static int decode_one(struct reader *r, const char **in, int *in_left, char *one, int *skipped)
{
    int room = 1;
    while (*in_left > 0) {
        XPointer from = (XPointer)*in, to = one;
        int from_left = *in_left, to_left = room;
        const int result = host.convert(r->module, &from, &from_left, &to, &to_left, NULL, 0);
        /* A decoder that stops for room counts the input left as well. */
        *skipped += result - from_left;
        const int moved = (int)(from - (XPointer)*in);
        *in = from;
        *in_left = from_left;
        if (to_left < room)
            return room - to_left;
        if (moved == 0 && ++room > 4)
            break;  /* cannot happen: every character fits in 4 bytes */
    }
    return 0;
}

/* The text through the module's decoder into the locale's code set or its
   wide characters, for a call of the converter contract. */
static int read_into_locale(struct reader *r, XPointer *from, int *from_left, XPointer *to, int *to_left)
{
    const char *in = *from;
    int in_left = *from_left, room = *to_left, skipped = 0;
    char *out = *to;
    const int unit = r->target == to_wide ? (int)sizeof(wchar_t) : 1;

    if (r->pending_input > 0) {
        if (r->pending_input > in_left) {
            r->pending_input = r->pending_units = 0;  /* not the rest of that text */
        } else {
            if (r->pending_units > room)
                goto stopped;
            put(r, &out, &room, &r->pending, r->pending_units);
            in += r->pending_input;
            in_left -= r->pending_input;
            skipped += r->pending_skipped;
            r->pending_input = r->pending_units = 0;
        }
    }
    while (in_left > 0) {
        /* As much UTF-8 as surely fits once converted; a count has no room
           to fit into. */
        int budget = room / r->expansion;
        if (budget > utf8_chunk)
            budget = utf8_chunk;
        void *sink = r->target == to_wide ? (void *)r->buffers->sink.wide : (void *)r->buffers->sink.multibyte;
        const int sink_units = r->target == to_wide ? utf8_chunk : multibyte_room;
        if (budget >= 4) {
            XPointer p = (XPointer)in, u = r->buffers->utf8;
            int p_left = in_left, u_left = budget;
            const int result = host.convert(r->module, &p, &p_left, &u, &u_left, NULL, 0);
            skipped += result - p_left;
            const int n = budget - u_left;
            if (n == 0 && p == (XPointer)in)
                break;
            const int cap = out != NULL ? room : (room < sink_units ? room : sink_units);
            const int units = from_utf8(r, r->buffers->utf8, (size_t)n, out != NULL ? (void *)out : sink, cap, &skipped);
            if (out != NULL)
                out += (size_t)units * (size_t)unit;
            room -= units;
            in_left = p_left;
            in = p;
            continue;
        }
        /* Near the end of the room: one character at a time, each written
           only if it fits. */
        const char *start = in;
        int char_skipped = 0;
        char one[4];
        const int n = decode_one(r, &in, &in_left, one, &char_skipped);
        if (n == 0) {
            skipped += char_skipped;
            continue;
        }
        int lacking = 0;
        const int units = from_utf8(r, one, (size_t)n, &r->pending, r->target == to_wide ? 4 : 16, &lacking);
        if (units > room) {
            r->pending_units = units;
            r->pending_input = (int)(in - start);
            r->pending_skipped = char_skipped + lacking;
            in = start;
            in_left += r->pending_input;
            goto stopped;
        }
        put(r, &out, &room, &r->pending, units);
        skipped += char_skipped + lacking;
    }
    *from = (XPointer)in;
    *from_left = in_left;
    *to = out;
    *to_left = room;
    return skipped;

stopped:
    /* As the module's decoders do, a stop for room counts the input left. */
    *from = (XPointer)in;
    *from_left = in_left;
    *to = out;
    *to_left = room;
    return skipped + in_left;
}

/* Whether libX11's own converter of the pair reads FORM in this locale:
   its sample comes out as the sample's characters in the locale's code
   set.  A form whose characters the locale lacks counts as read: the
   module would not read more of it. */
static int libx11_reads(struct reader *r, enum form f)
{
    struct locale_entry *e = r->entry;
    pthread_mutex_lock(&entries_lock);
    int reads = e->reads[r->target][f];
    pthread_mutex_unlock(&entries_lock);
    if (reads >= 0)
        return reads;

    const struct sample *s = &samples[f];
    union { char multibyte[64]; wchar_t wide[16]; } expected, got;
    int expected_units = (int)strlen(s->utf8);
    reads = 1;
    if (r->target == to_utf8) {
        memcpy(expected.multibyte, s->utf8, (size_t)expected_units);
    } else if (open_locale_conversions(r) && (r->buffers != NULL || (r->buffers = malloc(sizeof *r->buffers)))) {
        int lacking = 0;
        expected_units = from_utf8(r, s->utf8, (size_t)expected_units, &expected, 16, &lacking);
        if (lacking > 0)
            expected_units = -1;
    } else {
        expected_units = -1;
    }
    if (expected_units > 0) {
        XlcConv conv = host.open_converter(e->stock, "compoundText", e->stock, target_types[r->target]);
        if (conv != NULL) {
            XPointer from = (XPointer)s->ct, to = (XPointer)&got;
            int from_left = s->ct_length, to_left = 16;
            host.convert(conv, &from, &from_left, &to, &to_left, NULL, 0);
            const int units = 16 - to_left;
            const size_t unit = r->target == to_wide ? sizeof(wchar_t) : 1;
            reads = units == expected_units && memcmp(&got, &expected, (size_t)units * unit) == 0;
            host.close(conv);
        }
    }
    pthread_mutex_lock(&entries_lock);
    e->reads[r->target][f] = (signed char)reads;
    pthread_mutex_unlock(&entries_lock);
    return reads;
}

/* Whether the module's decoder must read the text it finds in FORMS. */
static int module_needed(struct reader *r, form_set forms)
{
    for (int f = 0; f < form_count; f++)
        if ((forms & FORM_BIT(f)) && !libx11_reads(r, (enum form)f))
            return 1;
    return 0;
}

/* The module's decoder, ready to take the text over with the designations
   in force; false when the module cannot be had. */
static int take_over(struct reader *r)
{
    if (r->module == NULL) {
        XLCd big5 = module_readers_locale();
        if (big5 == NULL || (r->module = host.open_converter(big5, "compoundText", big5, "utf8String")) == NULL)
            return 0;
    }
    if (r->target != to_utf8 &&
        (!open_locale_conversions(r) || (r->buffers == NULL && (r->buffers = malloc(sizeof *r->buffers)) == NULL)))
        return 0;
    host.reset(r->module);
    char designations[8], scratch[4];
    memcpy(designations, r->scan.g0, (size_t)r->scan.g0_length);
    memcpy(designations + r->scan.g0_length, r->scan.g1, (size_t)r->scan.g1_length);
    XPointer from = designations, to = scratch;
    int from_left = r->scan.g0_length + r->scan.g1_length, to_left = 0;
    if (from_left > 0)
        host.convert(r->module, &from, &from_left, &to, &to_left, NULL, 0);
    return 1;
}

static int convert_reader(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                          XPointer *args, int num_args)
{
    struct reader *r = (struct reader *)conv;
    if (r->libx11 == NULL) {
        if (r->entry == NULL && (r->entry = entry_for(r->lcd)) == NULL)
            return -1;
        r->libx11 = host.open_converter(r->entry->stock, "compoundText", r->entry->stock, target_types[r->target]);
        if (r->libx11 == NULL)
            return -1;
    }
    const int text = from != NULL && *from != NULL && from_left != NULL && *from_left > 0;
    if (r->route != through_module && text) {
        struct scan_state ahead = r->scan;
        const form_set forms = forms_in(&ahead, (const unsigned char *)*from, *from_left);
        if (forms != 0 && module_needed(r, forms) && take_over(r))
            r->route = through_module;
        else
            r->route = through_libx11;
    }
    if (r->route != through_module) {
        /* The designations of what libX11 took are kept, so that the
           module could take over later in the text. */
        const char *start = text ? *from : NULL;
        const int result = host.convert(r->libx11, from, from_left, to, to_left, args, num_args);
        if (start != NULL && *from > start)
            forms_in(&r->scan, (const unsigned char *)start, (int)(*from - start));
        return result;
    }
    if (r->target == to_utf8)
        return host.convert(r->module, from, from_left, to, to_left, NULL, 0);
    if (!text)
        return 0;
    return read_into_locale(r, from, from_left, to, to_left);
}

static const XlcConvMethodsRec reader_methods = {close_reader, convert_reader, reset_reader};

static XlcConv open_reader(XLCd lcd, enum target target)
{
    struct reader *r = calloc(1, sizeof *r);
    if (r == NULL)
        return NULL;
    r->conv.methods = &reader_methods;
    r->conv.state = (XPointer)r;
    r->lcd = lcd;
    r->target = target;
    r->from_utf8 = (iconv_t)-1;
    r->expansion = lcd->core->pub.mb_cur_max > 1 ? lcd->core->pub.mb_cur_max : 1;
    if (target == to_wide)
        r->expansion = 1;  /* one wide character per character, at least one byte of UTF-8 each */
    r->scan = new_text;
    return &r->conv;
}

static XlcConv open_multibyte_reader(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type)
{
    (void)from_type, (void)to_lcd, (void)to_type;
    return open_reader(from_lcd, to_multibyte);
}

static XlcConv open_wide_reader(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type)
{
    (void)from_type, (void)to_lcd, (void)to_type;
    return open_reader(from_lcd, to_wide);
}

static XlcConv open_utf8_reader(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type)
{
    (void)from_type, (void)to_lcd, (void)to_type;
    return open_reader(from_lcd, to_utf8);
}

void add_readers(XLCd lcd)
{
    host.set_converter(lcd, "compoundText", lcd, "multiByte", open_multibyte_reader);
    host.set_converter(lcd, "compoundText", lcd, "wideChar", open_wide_reader);
    host.set_converter(lcd, "compoundText", lcd, "utf8String", open_utf8_reader);
}
