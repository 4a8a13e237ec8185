/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Readers of Compound Text for every locale but Big5, around libX11's own:
   compoundText to multiByte, to wideChar and to utf8String.

   The registrar stands in for libX11's _XlcOpenConverter, which libX11's
   own text functions (XmbTextPropertyToTextList and the others, window
   titles, selections, input-method commits) call to open their
   converters.  For one of those three pairs on the locale data of a locale
   other than Big5 it opens libX11's own converter, on the same locale
   data, and hands out a reader around it.

   A reader never reads less than libX11.  Each call goes to libX11's
   converter first; where libX11 reads the text whole (nothing counted),
   that is the result, byte for byte.  Where libX11 counts characters it
   could not read, the call's text is read again run by run, with the one
   tokenizer the module's decoders read with: every run of Chinese (CNS
   11643, the other 94 by 94 sets, emacs's halves of Big5, extended segments,
   UTF-8 segments) is read both by libX11 and by the module's decoder (into
   UTF-8, and from there into the locale's code set by the system's
   conversion, or into its wide characters by libX11), and the module's
   reading is taken only where it keeps every character libX11's keeps and
   counts fewer; everything else is libX11's.  The whole text read so is
   taken only where it keeps every character of libX11's whole reading and
   counts fewer; else the call gives libX11's own result.

   Nothing here runs before a client converts Compound Text, and the module
   is mapped only when libX11 could not read a text. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "blocks.h"
#include "conversions.h"
#include "ct_tokens.h"
#include "host.h"
#include "module.h"

enum target { to_multibyte, to_wide, to_utf8 };

/* ---------------------------------------------------------------------------
   Scratch areas, grown as texts need */

struct scratch {
    unsigned char *bytes;
    size_t size;
};

static int grow(struct scratch *s, size_t size)
{
    if (s->size >= size)
        return 1;
    unsigned char *bytes = realloc(s->bytes, size);
    if (bytes == NULL)
        return 0;
    s->bytes = bytes;
    s->size = size;
    return 1;
}

/* libX11's own _XlcOpenConverter; null until it can be found. */
static open_converter_proc libx11_open_converter(void)
{
    static open_converter_proc proc;
    open_converter_proc p = __atomic_load_n(&proc, __ATOMIC_ACQUIRE);
    if (p == NULL) {
        p = (open_converter_proc)dlsym(RTLD_NEXT, "_XlcOpenConverter");
        if (p == NULL) {
            /* A libX11 loaded with dlopen, outside the global scope. */
            void *libx11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
            if (libx11 != NULL) {
                p = (open_converter_proc)dlsym(libx11, "_XlcOpenConverter");
                dlclose(libx11);
            }
        }
        if (p != NULL)
            __atomic_store_n(&proc, p, __ATOMIC_RELEASE);
    }
    return p;
}

/* ---------------------------------------------------------------------------
   The tokenizer's answers for escape sequences

   Texts repeat a few escape sequences thousands of times (stock libX11
   writes ESC ( B and a big5-0 header around every run of Chinese), and the
   tokenizer matches each header's name against every encoding it knows:
   the walks that carry a text's state keep its answers, by the bytes each
   escape took, for the whole process.  Headers of one encoding differ only
   in their two length bytes, so a header is kept without them.

   Each place is written once, by the first thread that meets an escape
   for it, and read by every thread without a lock from then on: its state
   goes from empty to written to kept, and never back.  (A child forked
   while a place was being written never uses it.) */

enum { kept_escape_longest = 24, kept_escape_places = 16, kept_header_places = 4 };
enum { place_empty, place_written, place_kept };

/* An escape kept: its bytes, and which of them must be the same for
   another escape to be it (all but a header's two length bytes), as
   words compared at once. */
struct kept_escape {
    int state;
    unsigned char length;
    unsigned char opening; /* a header of an encoding the module reads, whole in its input */
    uint64_t bytes[3], mask[3];
    struct ct_token token;
};

/* Escapes by their first two bytes after ESC, which tell apart the escapes
   texts repeat (ESC ( B, ESC - A, ESC $ ) G, ESC % / 2, ESC % G); headers
   by their encoding's name besides. */
static struct kept_escape kept_escapes[kept_escape_places], kept_headers[kept_header_places];

static struct kept_escape *kept_place(const unsigned char *p)
{
    return &kept_escapes[(p[1] * 5u + p[2]) % kept_escape_places];
}

/* Whether the escape at P (N bytes there, W its first bytes: text enough
   after P for any kept escape) is the kept E, and *TEXT_LENGTH the text of
   the segment it opens.  A header is the kept one but for its lengths when
   it has the same escape and name, both length bytes with their top bit,
   and text enough after it for the length declared, which reaches past
   the name's STX. */
static inline int is_kept(const struct kept_escape *e, const unsigned char *p, int n, const uint64_t w[3],
                          int *text_length)
{
    if (__atomic_load_n(&e->state, __ATOMIC_ACQUIRE) != place_kept || e->length > n ||
        ((w[0] ^ e->bytes[0]) & e->mask[0]) != 0 || ((w[1] ^ e->bytes[1]) & e->mask[1]) != 0 ||
        ((w[2] ^ e->bytes[2]) & e->mask[2]) != 0)
        return 0;
    *text_length = e->token.text_length;
    if (!e->opening)
        return 1;
    const int name = e->length - ct_header_head, declared = ct_declared_length(p);
    if (declared > n - ct_header_head || declared < name)
        return 0;
    *text_length = declared - name;
    return 1;
}

/* The first bytes of the escape at P, N bytes there, as words: zeros past
   the end. */
static void escape_words(const unsigned char *p, int n, uint64_t w[3])
{
    if (n >= kept_escape_longest) {
        memcpy(w, p, kept_escape_longest);
        return;
    }
    unsigned char b[kept_escape_longest] = {0};
    memcpy(b, p, (size_t)n);
    memcpy(w, b, sizeof b);
}

/* The kept header that the escape at P is, or null. */
static inline const struct kept_escape *kept_header(const unsigned char *p, int n, const uint64_t w[3],
                                                    int *text_length)
{
    for (int i = 0; i < kept_header_places; i++)
        if (is_kept(&kept_headers[i], p, n, w, text_length))
            return &kept_headers[i];
    return NULL;
}

/* The bytes of the segment that the kept header E opens at P, header and
   text, where the escape there is E and the segment is whole in the N
   bytes there (text enough after P for any kept escape, W its first
   bytes); else 0. */
static inline int whole_segment(const struct kept_escape *e, const unsigned char *p, int n, const uint64_t w[3])
{
    if ((((w[0] ^ e->bytes[0]) & e->mask[0]) | ((w[1] ^ e->bytes[1]) & e->mask[1]) |
         ((w[2] ^ e->bytes[2]) & e->mask[2])) != 0)
        return 0;
    const int declared = ct_declared_length(p);
    return declared >= e->length - ct_header_head && declared <= n - ct_header_head ? ct_header_head + declared : 0;
}

/* Writes the token T of the escape at P into the empty place E. */
static void keep_at(struct kept_escape *e, const unsigned char *p, const struct ct_token *t, int opening)
{
    int empty = place_empty;
    if (!__atomic_compare_exchange_n(&e->state, &empty, place_written, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return;
    unsigned char bytes[kept_escape_longest] = {0}, mask[kept_escape_longest] = {0};
    memcpy(bytes, p, (size_t)t->length);
    memset(mask, 0xFF, (size_t)t->length);
    if (opening)
        mask[ct_header_length_at] = mask[ct_header_length_at + 1] = 0;
    memcpy(e->bytes, bytes, sizeof bytes);
    memcpy(e->mask, mask, sizeof mask);
    e->length = (unsigned char)t->length;
    e->opening = (unsigned char)opening;
    e->token = *t;
    __atomic_store_n(&e->state, place_kept, __ATOMIC_RELEASE);
}

/* Keeps the tokenizer's token T of the escape at P (N bytes there), where
   its place is empty.  A broken escape, or a header cut by the end of the
   input, depends on where the input ends: such a token is not kept. */
static void keep_escape(const unsigned char *p, int n, const struct ct_token *t)
{
    if (t->kind == CT_BROKEN || t->cut || t->length < 3 || t->length > kept_escape_longest)
        return;
    if (t->kind != CT_SEGMENT_HEADER || t->set == ct_set_unknown) {
        keep_at(kept_place(p), p, t, 0);
        return;
    }
    uint64_t w[3];
    escape_words(p, n, w);
    int text_length;
    for (int i = 0; i < kept_header_places; i++) {
        if (__atomic_load_n(&kept_headers[i].state, __ATOMIC_ACQUIRE) == place_empty) {
            keep_at(&kept_headers[i], p, t, 1);
            return;
        }
        if (is_kept(&kept_headers[i], p, n, w, &text_length))
            return;
    }
}

/* ---------------------------------------------------------------------------
   The reader */

struct reader {
    XlcConvRec conv;          /* first: libX11 sees only this */
    XLCd lcd;
    enum target target;
    int unit;                 /* bytes of an output unit */
    int expansion;            /* output units one byte of Compound Text can become, at most */
    XlcConv libx11;           /* libX11's own converter of the pair, on the same locale data */
    XlcConv mirror;           /* another, for reading stretches apart from the text's own */
    XlcConv module;           /* the module's Compound Text to UTF-8 */
    XlcConv to_wide;          /* libX11's multiByte to wideChar, on the same locale data */
    iconv_t from_utf8;        /* UTF-8 to the locale's code set */
    iconv_t to_ucs4;          /* the locale's code set to UCS-4, to compare what two readings keep */
    struct ct_scan scan;      /* the text's state where the next call begins */
    int by_runs;              /* the text is read run by run from here on */
    int begun;                /* a call has read some of the text: libX11 may hold a part of it */
    /* The end of the text whose reading libX11's was found to be, so that
       the calls that go on with it are not weighed again. */
    const unsigned char *libx11_stands_to;
    char code_set[64];        /* the system's name of the locale's code set, once known */
    /* Designations met, and whether libX11 takes each as one. */
    struct known_designation {
        unsigned char bytes[4];
        unsigned char length, taken;
    } designations[8];
    int designations_known;
    struct scratch whole, by_runs_reading, run, other, joined, utf8, multibyte, chars[2];
};

static void close_reader(XlcConv conv)
{
    struct reader *r = (struct reader *)conv;
    if (r->libx11 != NULL)
        r->libx11->methods->close(r->libx11);
    if (r->mirror != NULL)
        r->mirror->methods->close(r->mirror);
    if (r->module != NULL)
        r->module->methods->close(r->module);
    if (r->to_wide != NULL)
        r->to_wide->methods->close(r->to_wide);
    if (r->from_utf8 != (iconv_t)-1)
        close_system_conversion(r->from_utf8);
    if (r->to_ucs4 != (iconv_t)-1)
        close_system_conversion(r->to_ucs4);
    free(r->whole.bytes);
    free(r->by_runs_reading.bytes);
    free(r->run.bytes);
    free(r->other.bytes);
    free(r->joined.bytes);
    free(r->utf8.bytes);
    free(r->multibyte.bytes);
    free(r->chars[0].bytes);
    free(r->chars[1].bytes);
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
    r->libx11_stands_to = NULL;
}

/* The name the system's conversion knows the locale's multibyte code set
   by: the locale data's own, or else the C library's for the locale of
   that name (libX11 names EUC-TW "eucTW"). */
static const char *code_set_of(struct reader *r)
{
    if (r->code_set[0] != '\0')
        return r->code_set;
    const char *codeset = r->lcd->core->pub.codeset;
    iconv_t cd = open_system_conversion(codeset, "UTF-8");
    if (cd != (iconv_t)-1) {
        close_system_conversion(cd);
        snprintf(r->code_set, sizeof r->code_set, "%s", codeset);
        return r->code_set;
    }
    /* The C library holds its locale lock while it makes a locale: under
       the lock of the conversions, which the fork handlers take. */
    lock_conversions();
    locale_t l = r->lcd->core->core.name != NULL ? newlocale(LC_CTYPE_MASK, r->lcd->core->core.name, (locale_t)0) : (locale_t)0;
    if (l != (locale_t)0) {
        snprintf(r->code_set, sizeof r->code_set, "%s", nl_langinfo_l(CODESET, l));
        freelocale(l);
    }
    unlock_conversions();
    return r->code_set;
}

/* ---------------------------------------------------------------------------
   Two readings of a stretch of Compound Text

   Each reads N bytes at P, in the text's state AT, into OUT (ROOM units),
   all of it: the room must hold anything the stretch can become.  Each
   returns its count of what it could not read, and *UNITS what it wrote. */

/* libX11 makes the wide characters of some locales (zh_TW.eucTW) with the
   C library's mbtowc, whose hidden state a character it cannot convert
   leaves broken: every later conversion into wide characters in the
   process would lose its text, ASCII and all.  After a conversion that
   counted something the state is put back. */
static void mend_wide_state(const struct reader *r, int result)
{
    if (r->target == to_wide && result != 0)
        mbtowc(NULL, NULL, 0);
}

static int convert_all(struct reader *r, XlcConv conv, const unsigned char *p, int n, unsigned char *out, int room,
                       int *units)
{
    XPointer from = (XPointer)p, to = (XPointer)out;
    int from_left = n, to_left = room;
    const int result = conv->methods->convert(conv, &from, &from_left, &to, &to_left, NULL, 0);
    mend_wide_state(r, result);
    *units = room - to_left;
    return result < 0 ? n : result + (from_left > 0 ? from_left : 0);
}

/* The stretch as a new text in the state AT: the designations (and the
   segment) in force, then the stretch, in one piece, since libX11's
   converters take an extended segment whole or not at all, and followed
   by a NUL, as libX11's own callers give a text: its Compound Text parser
   compares escape sequences past the end of a text cut inside one.  Null
   when there is no memory for it. */
static const unsigned char *as_new_text(struct reader *r, const struct ct_scan *at, const unsigned char *p, int n,
                                        int *length)
{
    unsigned char prefix[ct_prefix_longest];
    const int k = ct_scan_prefix(at, prefix);
    if (!grow(&r->joined, (size_t)(k + n) + 1))
        return NULL;
    memcpy(r->joined.bytes, prefix, (size_t)k);
    memcpy(r->joined.bytes + k, p, (size_t)n);
    r->joined.bytes[k + n] = '\0';
    *length = k + n;
    return r->joined.bytes;
}

/* Reads the stretch with CONV, from the start of a text.  What a reader
   counts of the designations put before it (libX11 counts those of sets
   it does not know) is not the stretch's: it is taken off. */
static int read_as_new_text(struct reader *r, XlcConv conv, const struct ct_scan *at, const unsigned char *p, int n,
                            unsigned char *out, int room, int *units)
{
    int length;
    const unsigned char *text = as_new_text(r, at, p, n, &length);
    *units = 0;
    if (text == NULL)
        return n;
    int prefix_count = 0;
    struct ct_scan designations = *at;
    designations.segment = ct_set_none;
    unsigned char prefix[ct_prefix_longest + 1], none[8];
    const int k = ct_scan_prefix(&designations, prefix);
    prefix[k] = '\0';
    if (k > 0) {
        int nothing;
        if (conv->methods->reset != NULL)
            conv->methods->reset(conv);
        prefix_count = convert_all(r, conv, prefix, k, none, 0, &nothing);
    }
    if (conv->methods->reset != NULL)
        conv->methods->reset(conv);
    const int counted = convert_all(r, conv, text, length, out, room, units) - prefix_count;
    return counted > 0 ? counted : 0;
}

static const char *const target_types[] = {"multiByte", "wideChar", "utf8String"};

/* The converter that reads stretches for libX11, apart from the text's own,
   so that that one goes on undisturbed. */
static XlcConv libx11_mirror(struct reader *r)
{
    if (r->mirror == NULL)
        r->mirror = libx11_open_converter()(r->lcd, "compoundText", r->lcd, target_types[r->target]);
    return r->mirror;
}

/* Whether libX11 takes the designation D (N bytes) as one: it writes
   nothing for it.  libX11 copies as text what it does not parse (ESC $ G,
   ESC $ - G): put before a stretch, that would be read again as text. */
static int libx11_takes(struct reader *r, const unsigned char *d, int n)
{
    for (int i = 0; i < r->designations_known; i++)
        if (r->designations[i].length == n && memcmp(r->designations[i].bytes, d, (size_t)n) == 0)
            return r->designations[i].taken;
    unsigned char text[5], out[64];
    memcpy(text, d, (size_t)n);
    text[n] = '\0';
    int units;
    XlcConv mirror = libx11_mirror(r);
    if (mirror->methods->reset != NULL)
        mirror->methods->reset(mirror);
    convert_all(r, mirror, text, n, out, (int)(sizeof out / sizeof(wchar_t)), &units);
    const int taken = units == 0;
    if (r->designations_known < (int)(sizeof r->designations / sizeof *r->designations)) {
        struct known_designation *k = &r->designations[r->designations_known++];
        memcpy(k->bytes, d, (size_t)n);
        k->length = (unsigned char)n;
        k->taken = (unsigned char)taken;
    }
    return taken;
}

/* libX11's reading, the designations in force put before the stretch as
   far as libX11 takes them. */
static int libx11_read(struct reader *r, const struct ct_scan *at, const unsigned char *p, int n, unsigned char *out,
                       int room, int *units)
{
    if (libx11_mirror(r) == NULL) {
        *units = 0;
        return n;
    }
    struct ct_scan st = *at;
    for (int g = 0; g < 2; g++)
        if (st.designation_length[g] > 0 && !libx11_takes(r, st.designation[g], st.designation_length[g]))
            st.designation_length[g] = 0;
    return read_as_new_text(r, r->mirror, &st, p, n, out, room, units);
}

/* What the module's decoder, the system's conversion from UTF-8 and
   libX11's multiByte to wideChar need; false when they cannot be had. */
static int open_module_path(struct reader *r)
{
    if (r->module == NULL) {
        XLCd big5 = module_readers_locale();
        if (big5 == NULL || (r->module = libx11_open_converter()(big5, "compoundText", big5, "utf8String")) == NULL)
            return 0;
    }
    if (r->target != to_utf8 && r->from_utf8 == (iconv_t)-1 &&
        (r->from_utf8 = open_system_conversion(code_set_of(r), "UTF-8")) == (iconv_t)-1)
        return 0;
    if (r->target == to_wide && r->to_wide == NULL &&
        (r->to_wide = libx11_open_converter()(r->lcd, "multiByte", r->lcd, "wideChar")) == NULL)
        return 0;
    return 1;
}

/* UTF-8 text U (N bytes) into the locale's code set at OUT (at most ROOM
   bytes); adds to *LACKING each character the code set does not have and
   returns the bytes written. */
static int multibyte_of(struct reader *r, const unsigned char *u, size_t n, unsigned char *out, size_t room,
                        int *lacking)
{
    char *in = (char *)u, *o = (char *)out;
    size_t left = room;
    iconv(r->from_utf8, NULL, NULL, NULL, NULL);
    while (n > 0) {
        if (iconv(r->from_utf8, &in, &n, &o, &left) != (size_t)-1 || errno != EILSEQ)
            break;
        /* A character the code set lacks: its lead byte says its length. */
        const int announced = utf8_length((unsigned char)*in);
        const size_t length = announced < 1 ? 1 : (size_t)announced < n ? (size_t)announced : n;
        in += length;
        n -= length;
        ++*lacking;
    }
    return (int)(o - (char *)out);
}

/* The module's reading: into UTF-8, then into the reader's target. */
static int module_read(struct reader *r, const struct ct_scan *at, const unsigned char *p, int n, unsigned char *out,
                       int room, int *units)
{
    /* Without its scratch the module reads nothing, and loses all. */
    *units = 0;
    const int utf8_room = 3 * n + 16;
    if (!grow(&r->utf8, (size_t)utf8_room))
        return n;
    int utf8_units;
    int skipped = read_as_new_text(r, r->module, at, p, n, r->utf8.bytes, utf8_room, &utf8_units);
    if (r->target == to_utf8) {
        memcpy(out, r->utf8.bytes, (size_t)utf8_units);
        *units = utf8_units;
        return skipped;
    }
    const size_t multibyte_room = (size_t)utf8_units * 4 + 16;
    unsigned char *mb = r->target == to_wide ? (grow(&r->multibyte, multibyte_room) ? r->multibyte.bytes : NULL) : out;
    if (mb == NULL)
        return n;
    const int mb_units = multibyte_of(r, r->utf8.bytes, (size_t)utf8_units, mb,
                                      r->target == to_wide ? multibyte_room : (size_t)room, &skipped);
    if (r->target == to_multibyte) {
        *units = mb_units;
        return skipped;
    }
    if (r->to_wide->methods->reset != NULL)
        r->to_wide->methods->reset(r->to_wide);
    skipped += convert_all(r, r->to_wide, mb, mb_units, out, room, units);
    return skipped;
}

/* ---------------------------------------------------------------------------
   What a reading keeps

   Two readings are compared by their characters: UTF-8 decoded, the
   locale's code set through the system's conversion to UCS-4, wide
   characters as they are.  A byte that forms no character (libX11 cuts a
   character where its room ends) is none. */

static size_t characters_of(struct reader *r, const unsigned char *out, int units, struct scratch *s)
{
    const size_t n = (size_t)units * (size_t)r->unit;
    if (!grow(s, (n + 1) * sizeof(uint32_t)))
        return 0;
    uint32_t *c = (uint32_t *)s->bytes;
    size_t count = 0;
    if (r->target == to_wide) {
        for (int i = 0; i < units; i++)
            c[count++] = (uint32_t)((const wchar_t *)out)[i];
        return count;
    }
    if (r->target == to_multibyte && r->to_ucs4 == (iconv_t)-1)
        r->to_ucs4 = open_system_conversion("UCS-4LE", code_set_of(r));
    char *in = (char *)out;
    size_t left = n;
    while (left > 0) {
        uint32_t code = 0x110000u + (unsigned char)*in;  /* no character */
        size_t taken = 1;
        if (r->target == to_multibyte && r->to_ucs4 != (iconv_t)-1) {
            /* One character at a time, shown no more than the longest
               character: the C library's conversion from UTF-8 looks at
               all the input it is given, whatever the room. */
            const size_t shown = left < 8 ? left : 8;
            char *o = (char *)&code, *i = in;
            size_t o_left = sizeof code, i_left = shown;
            iconv(r->to_ucs4, NULL, NULL, NULL, NULL);
            iconv(r->to_ucs4, &i, &i_left, &o, &o_left);
            if (o_left == 0)
                taken = shown - i_left;
            else
                code = 0x110000u + (unsigned char)*in;
        } else if (r->target == to_utf8) {
            int start;
            const int length = utf8_well_formed((const unsigned char *)in, (int)left, &start);
            if (length > 0)
                code = utf8_code_point((const unsigned char *)in, length), taken = (size_t)length;
        }
        if (code < 0x110000u)
            c[count++] = code;
        in += taken;
        left -= taken;
    }
    return count;
}

/* Whether the reading B, which counted B_COUNTED, is better than the
   reading A, which counted A_COUNTED: it keeps every character A keeps,
   in order, and more of them, or counts fewer. */
static int reads_more(struct reader *r, const unsigned char *a, int a_units, int a_counted, const unsigned char *b,
                      int b_units, int b_counted)
{
    const size_t na = characters_of(r, a, a_units, &r->chars[0]);
    const size_t nb = characters_of(r, b, b_units, &r->chars[1]);
    const uint32_t *ca = (const uint32_t *)r->chars[0].bytes, *cb = (const uint32_t *)r->chars[1].bytes;
    size_t i = 0;
    for (size_t k = 0; k < nb && i < na; k++)
        if (cb[k] == ca[i])
            i++;
    return i == na && (nb > na || b_counted < a_counted);
}

/* ---------------------------------------------------------------------------
   Reading a text run by run */

static int is_94x94(unsigned char set) { return set < ct_set_count && ct_set_rows[set].kind == CT_94X94; }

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
        return is_94x94(s->set[t->kind == CT_TEXT_GR]);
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
        if (!(t.kind == CT_EUC_FORM || (t.kind == CT_DESIGNATION && is_94x94(t.set)) ||
              ((t.kind == CT_TEXT_GL || t.kind == CT_TEXT_GR) && is_94x94(s->set[t.kind == CT_TEXT_GR]))))
            break;
    }
    return taken;
}

/* Whether a text holds anything the module reads. */
static int holds_module_runs(struct ct_scan s, const unsigned char *p, int n)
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

/* Where a reading run by run writes: the caller's area (or, for a count,
   one of the reader's own), the room left, what was counted. */
struct output {
    unsigned char *at;
    int room;
    int counted;
};

/* Puts UNITS units from SRC into the output, when they fit. */
static int put_units(struct reader *r, struct output *o, const unsigned char *src, int units)
{
    if (units > o->room)
        return 0;
    memmove(o->at, src, (size_t)units * (size_t)r->unit);
    o->at += (size_t)units * (size_t)r->unit;
    o->room -= units;
    return 1;
}

/* The room any reading of N bytes of Compound Text can need. */
static int ample(const struct reader *r, int n) { return n * r->expansion + 16; }

/* Reads the stretch [P, P + N) in the state AT with libX11 and, where it
   is a run the module reads, with the module as well, and writes the
   reading that keeps most; false, with nothing written, when it does not
   fit.  A stretch that starts inside an extended segment is given a
   header of its own length. */
static int read_stretch(struct reader *r, const struct ct_scan *at, const unsigned char *p, int n, int module_run,
                        struct output *o)
{
    struct ct_scan st = *at;
    if (st.segment != ct_set_none && n < st.segment_left)
        st.segment_left = n;
    /* A stretch that is no run holds no character of a 94 by 94 set, so
       such a set's designation is left out before it: libX11 loses the
       text after a designation of a set it does not know. */
    for (int g = 0; g < 2 && !module_run; g++)
        if (is_94x94(st.set[g]))
            st.designation_length[g] = 0;
    const int room = ample(r, n);
    if (!grow(&r->run, (size_t)room * (size_t)r->unit))
        return 0;
    int units;
    int counted = libx11_read(r, &st, p, n, r->run.bytes, room, &units);
    const unsigned char *chosen = r->run.bytes;
    if (module_run && counted > 0 && open_module_path(r) && grow(&r->other, (size_t)room * (size_t)r->unit)) {
        int module_units;
        const int module_counted = module_read(r, &st, p, n, r->other.bytes, room, &module_units);
        /* Where the module reads more, what it could not read is counted
           no more than what libX11 could not. */
        if (reads_more(r, r->run.bytes, units, counted, r->other.bytes, module_units, module_counted)) {
            chosen = r->other.bytes;
            units = module_units;
            counted = module_counted < counted ? module_counted : counted;
        }
    }
    if (!put_units(r, o, chosen, units))
        return 0;
    o->counted += counted;
    return 1;
}

/* ---------------------------------------------------------------------------
   Where a piece may end

   libX11 reads a text in pieces as it reads it in one call only where it
   holds nothing of the text between them, and reads it as the tokenizer
   does.  Measured: the first byte of a pair that ends a segment stays
   pending in libX11 across every escape after it, until a later segment
   of the encoding completes it; a header whose name an escape cuts is a
   segment to libX11 that swallows the escape; the sets a locale does not
   hold, the C1 bytes and control sequences it reads in its own ways.  So
   pieces end only while everything since the text began is what libX11
   reads as the tokenizer does, character by character: ASCII in G0 and
   Latin-1 in G1 (as a text starts, or designated again), controls,
   segments of the encodings the module reads holding whole characters,
   UTF-8 segments holding whole characters.  From the first token of any
   other kind the rest of the text is one piece. */


/* The bytes of the pairs of a segment's encoding: its leads, and its
   high trails from TRAIL on besides the low ones. */
struct pair_bytes {
    unsigned char lead_lo, lead_hi, trail;
#ifdef VOZID5_SSE2
    /* The same, as ranges of blocks. */
    struct range16 lead, low_trail, high_trail;
#endif
};

static struct pair_bytes pair_bytes_of(unsigned char set)
{
    const struct ct_pair_bytes p = ct_segment_pairs(set);
    struct pair_bytes b = {.lead_lo = p.lead_first, .lead_hi = p.lead_last, .trail = p.high_trail_first};
#ifdef VOZID5_SSE2
    b.lead = range16_of(b.lead_lo, b.lead_hi);
    b.low_trail = range16_of(low_trail_first, low_trail_last);
    b.high_trail = range16_of(b.trail, high_trail_last);
#endif
    return b;
}

static int is_pair(const struct pair_bytes *b, unsigned char lead, unsigned char trail)
{
    const struct ct_pair_bytes p = {b->lead_lo, b->lead_hi, b->trail};
    return ct_is_pair(p, lead, trail);
}

#ifdef VOZID5_SSE2
/* Whether the sixteen bytes V, from BEFORE on, are pairs of the encoding
   B, one after the other. */
static inline int pairs_at(const struct pair_bytes *b, block16 v, int before)
{
    const unsigned leads = mask16(within16(v, b->lead)),
                   trails = mask16(or16(within16(v, b->low_trail), within16(v, b->high_trail))),
                   lead_places = (0x5555u << before) & 0xFFFFu, trail_places = (0xAAAAu << before) & 0xFFFFu;
    return (leads & lead_places) == lead_places && (trails & trail_places) == trail_places;
}
#endif

/* Whether the N bytes at P, the text of a segment of the encoding B, are
   whole characters: ASCII, and pairs of a lead and a trail byte.  The
   HEAD bytes before P, its header, may be read too. */
static inline int whole_segment_characters(const struct pair_bytes *b, const unsigned char *p, int n, int head)
{
    int i = 0;
    (void)head;
#ifdef VOZID5_SSE2
    /* Pairs alone, sixteen bytes at a time: leads at even places, trails
       at odd ones, the last sixteen ending where the text does (what of
       them comes before is the header, or was looked at already); a text
       with ASCII among its pairs byte by byte. */
    if (n % 2 == 0) {
        for (; n - i > 16; i += 16)
            if (!pairs_at(b, load16(p + i), 0))
                break;
        const int before = 16 - (n - i);
        if (n - i <= 16 && before <= head + i && pairs_at(b, load16(p + n - 16), before))
            return 1;
    }
#endif
    while (i < n) {
        if (is_ascii(p[i])) {
            if (is_c0(p[i]))
                return 0;
            i++;
            continue;
        }
        if (n - i < 2 || !is_pair(b, p[i], p[i + 1]))
            return 0;
        i += 2;
    }
    return 1;
}

/* Whether the N bytes at P, the text of a UTF-8 segment, are whole
   characters. */
static int whole_utf8_characters(const unsigned char *p, int n)
{
    for (int i = 0, start; i < n;) {
        const int length = utf8_well_formed(p + i, n - i, &start);
        if (length == 0)
            return 0;
        i += length;
    }
    return 1;
}

/* Whether libX11 reads the token T, in the state S before it, as the
   tokenizer does (the text of a segment or a UTF-8 segment, and the text
   between escapes, are looked at where they are passed over). */
static int read_alike_by_libx11(const struct ct_scan *s, const struct ct_token *t)
{
    switch (t->kind) {
    case CT_TEXT_GL:
        return s->set[0] == ct_set_ascii;
    case CT_TEXT_GR:
        return s->set[1] == ct_set_latin1;
    case CT_CONTROL:
    case CT_UTF8_BEGIN:
    case CT_UTF8_END:
        return 1;
    case CT_DESIGNATION:
        return t->set == (t->g == 0 ? ct_set_ascii : ct_set_latin1);
    case CT_SEGMENT_HEADER:
        return t->set != ct_set_unknown && !t->cut;
    default:
        return 0;
    }
}

/* Where the first ESC at or after I and before END is, or END; with C1
   not null, *C1 set where a C1 byte comes before it.  Escapes come every
   few bytes in the text stock libX11 writes: the first bytes are looked
   at sixteen at a time here, the rest by the C library. */
static inline int next_esc(const unsigned char *p, int i, int end, int *c1)
{
#ifdef VOZID5_SSE2
    const block16 esc = splat16(ESC);
    const struct range16 c1s = range16_of(c1_first, c1_last);
    for (int k = 0; k < 4 && end - i >= 16; k++, i += 16) {
        const block16 v = load16(p + i);
        const unsigned found = mask16(equal16(v, esc));
        if (c1 != NULL && (mask16(within16(v, c1s)) & (found != 0 ? (found & -found) - 1 : 0xFFFFu)) != 0)
            *c1 = 1;
        if (found != 0)
            return i + __builtin_ctz(found);
    }
#endif
    const unsigned char *e = i < end ? memchr(p + i, ESC, (size_t)(end - i)) : NULL;
    const int at = e != NULL ? (int)(e - p) : end;
    if (c1 == NULL)
        return at;
#ifdef VOZID5_SSE2
    for (; at - i >= 16 && *c1 == 0; i += 16)
        if (mask16(within16(load16(p + i), c1s)) != 0)
            *c1 = 1;
#endif
    for (; i < at && *c1 == 0; i++)
        if (is_c1(p[i]))
            *c1 = 1;
    return at;
}

/* Passes over what changes nothing in the state S, outside every segment
   and UTF-8 segment, from I on: text, an escape that designates again what
   is in force, a segment whole before CONSUMED that a kept header opens.
   Stops at CONSUMED, at an escape it does not pass, at the first escape at
   *CUT_FROM or after, and where the text left may not hold a kept escape;
   returns where.  While pieces may end (*CUT_FROM not INT_MAX), what it
   passes over that libX11 may read otherwise than the tokenizer ends them
   (see below). */
static int pass_unchanging(const struct ct_scan *s, const unsigned char *p, int i, int consumed, int n,
                           int *cut_from)
{
    /* The designations in force, as the first bytes of an escape; where
       none is, a word no escape has, its first byte being ESC. */
    uint32_t in_force[2], mask[2];
    int length[2];
    for (int g = 0; g < 2; g++) {
        length[g] = s->designation_length[g];
        in_force[g] = 0;
        memcpy(&in_force[g], s->designation[g], (size_t)(length[g] < 4 ? length[g] : 4));
        mask[g] = length[g] == 0 || length[g] >= 4 ? 0xFFFFFFFFu : (1u << (8 * length[g])) - 1;
    }
    /* Where the escapes it looks at end: the cut, or the last that has
       text enough after it. */
    const int last_looked_at = n - kept_escape_longest + 1;
    int cutting = *cut_from != INT_MAX, stop = cutting && *cut_from < last_looked_at ? *cut_from : last_looked_at;
    const struct kept_escape *last = NULL;
    struct pair_bytes pairs;
    unsigned char pairs_of = ct_set_none;
    while (i < consumed) {
        if (p[i] != ESC) {
            int c1 = 0;
            i = next_esc(p, i, consumed, cutting ? &c1 : NULL);
            if (c1) {
                cutting = 0;
                stop = last_looked_at;
            }
            if (i == consumed)
                break;
        }
        if (i >= stop)
            break;
        uint32_t head;
        memcpy(&head, p + i, sizeof head);
        if (((head ^ in_force[0]) & mask[0]) == 0) {
            i += length[0];
            continue;
        }
        if (((head ^ in_force[1]) & mask[1]) == 0) {
            i += length[1];
            continue;
        }
        uint64_t w[3];
        memcpy(w, p + i, sizeof w);
        /* The header met last first, most texts having segments of one
           encoding. */
        int whole = last != NULL ? whole_segment(last, p + i, n - i, w) : 0;
        if (whole == 0) {
            int text_length;
            const struct kept_escape *e = kept_header(p + i, n - i, w, &text_length);
            if (e == NULL)
                break;
            last = e;
            whole = e->length + text_length;
        }
        if (whole > consumed - i)
            break;
        if (cutting) {
            if (last->token.set != pairs_of) {
                pairs = pair_bytes_of(last->token.set);
                pairs_of = last->token.set;
            }
            if (!whole_segment_characters(&pairs, p + i + last->length, whole - last->length, last->length)) {
                cutting = 0;
                stop = last_looked_at;
            }
        }
        i += whole;
        /* Stock libX11 designates ASCII again after every segment. */
        if (i < stop && i < consumed && p[i] == ESC) {
            memcpy(&head, p + i, sizeof head);
            if (((head ^ in_force[0]) & mask[0]) == 0)
                i += length[0];
        }
    }
    if (!cutting)
        *cut_from = INT_MAX;
    return i < consumed ? i : consumed;
}

/* Carries the state S over the first CONSUMED of the N bytes at P, or,
   from CUT_FROM bytes on, up to the first escape sequence that begins
   outside every segment, while everything since P is what libX11 reads as
   the tokenizer does; returns the bytes it went over.  Only escape
   sequences and segments change the state, so the walk goes from ESC to
   ESC, over a segment's text by its length. */
static int walk_to(struct ct_scan *s, const unsigned char *p, int consumed, int n, int cut_from)
{
    int i = 0;
    while (i < consumed) {
        const int plain = s->segment == ct_set_none && !s->in_utf8;
        if (plain) {
            i = pass_unchanging(s, p, i, consumed, n, &cut_from);
            if (i >= consumed)
                return consumed;
            if (i >= cut_from)
                return i;
        } else if (s->segment == ct_set_none && p[i] != ESC) {
            /* A UTF-8 segment's text, up to the escape that ends it. */
            const unsigned char *esc = memchr(p + i, ESC, (size_t)(consumed - i));
            const int end = esc != NULL ? (int)(esc - p) : consumed;
            if (cut_from != INT_MAX && !whole_utf8_characters(p + i, end - i))
                cut_from = INT_MAX;
            if ((i = end) == consumed)
                return consumed;
        }
        /* One token: the kept one, or the tokenizer's. */
        struct ct_token t;
        int found = 0;
        if (plain && n - i >= 3) {
            uint64_t w[3];
            escape_words(p + i, n - i, w);
            int text_length;
            const struct kept_escape *e = kept_header(p + i, n - i, w, &text_length);
            if (e == NULL && is_kept(kept_place(p + i), p + i, n - i, w, &text_length))
                e = kept_place(p + i);
            if (e != NULL) {
                t = e->token;
                t.text_length = text_length;
                found = 1;
            }
        }
        if (!found) {
            t = ct_next(s, p + i, n - i, consumed - i);
            if (plain && n - i >= 3)
                keep_escape(p + i, n - i, &t);
        }
        if (cut_from != INT_MAX && !read_alike_by_libx11(s, &t))
            cut_from = INT_MAX;
        /* A segment whole here, header and text, leaves the state as it
           was. */
        if (t.kind == CT_SEGMENT_HEADER && t.length + t.text_length <= consumed - i) {
            const struct pair_bytes pairs = pair_bytes_of(t.set);
            if (cut_from != INT_MAX && !whole_segment_characters(&pairs, p + i + t.length, t.text_length, t.length))
                cut_from = INT_MAX;
            i += t.length + t.text_length;
            continue;
        }
        const int taken = t.length < consumed - i ? t.length : consumed - i;
        ct_accept(s, &t, p + i, taken);
        i += taken;
        if (taken == 0 && t.kind != CT_UTF8_END)
            break;
    }
    return i < consumed ? i : consumed;
}

static void walk(struct ct_scan *s, const unsigned char *p, int consumed, int n)
{
    walk_to(s, p, consumed, n, INT_MAX);
}

/* Carries S over the piece of the N bytes at P that libX11 is given by
   itself: LEAST bytes at least, then up to the first escape sequence that
   begins outside every segment, or, after what libX11 may read otherwise
   than the tokenizer, to the end.  Returns its length. */
static int next_piece(struct ct_scan *s, const unsigned char *p, int n, int least)
{
    return walk_to(s, p, n, n, least);
}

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
        return t.length > 0 ? t.length : 1;
    }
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

/* Reads the stretch [P, P + N) in the state *S: whole where it fits, else
   in halves of halves as far as the room goes, down to single steps.
   Returns the bytes taken, with *S carried past them. */
static int read_as_far_as_it_fits(struct reader *r, struct ct_scan *s, const unsigned char *p, int n, int visible,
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
        if (read_stretch(r, s, p + i, length, module_run, o)) {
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
   by run, as far as the room of O goes: what comes between the module's
   runs goes to libX11 whole, each run to the reader that keeps most of it.
   Returns the bytes taken, with *S carried past them. */
static int read_runs(struct reader *r, struct ct_scan *sp, const unsigned char *p, int n, int visible,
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
            const int took = read_as_far_as_it_fits(r, &ps, p + piece, i - piece, visible - piece, 0, o);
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
        const int took = read_as_far_as_it_fits(r, &s, p + i, length, visible - i, 1, o);
        i += took;
        piece = i;
        piece_state = s;
        if (took < length)
            break;
    }
    *sp = s;
    return i;
}

/* Reads the text at *FROM in the state r->scan run by run, as far as the
   room goes: a step that does not fit stops the call before it, and the
   input left is counted, as the module's decoders count it; a call given
   no room at all consumes that input too.  The four values are written
   back. */
static int read_by_runs(struct reader *r, XPointer *from, int *from_left, unsigned char *out, int *to_left)
{
    const unsigned char *p = (const unsigned char *)*from;
    const int n = *from_left;
    /* A byte of Compound Text gives at most one wide character, and
       libX11's own text-property readers, which size their buffer by that,
       give a wide room four times too large: no more is written than the
       text can give. */
    const int room = r->target == to_wide && *to_left > n + 1 ? n + 1 : *to_left;
    struct output o = {out, room, 0};
    struct ct_scan s = r->scan;
    /* The text is read in windows about as long as the room is, so that a
       call costs what it writes, not what is left of the text. */
    const int window = room < INT_MAX - 16 ? room + 16 : INT_MAX;
    int i = 0;
    while (i < n) {
        const int w = stretch_of(&s, p + i, n - i, n - i, window);
        const int took = read_runs(r, &s, p + i, w, n - i, &o);
        i += took;
        if (took < w)
            break;
    }
    const int left = n - i;
    if (left > 0 && *to_left <= 0)
        i = n;  /* no room at all: the text ends here */
    r->scan = s;
    *from = (XPointer)(p + i);
    *from_left = n - i;
    *to_left -= room - o.room;
    return o.counted + left;
}

/* ---------------------------------------------------------------------------
   The converter */

/* libX11's own reading first: where it reads the text whole, its result
   stands as it is.  Where it counts what it lost and the text holds
   something the module reads, the text is read again run by run, and that
   reading taken only where it keeps every character libX11's kept and
   counts fewer. */
static int read_libx11_first(struct reader *r, XPointer *from, int *from_left, XPointer *to, int *to_left,
                             XPointer *args, int num_args)
{
    const struct ct_scan at = r->scan;
    const unsigned char *in = (const unsigned char *)*from;
    unsigned char *out = (unsigned char *)*to;
    const int in_left = *from_left, room = *to_left;
    const int result = r->libx11->methods->convert(r->libx11, from, from_left, to, to_left, args, num_args);
    mend_wide_state(r, result);
    if (result < 0)
        return result;
    /* The state of the text goes on with what libX11 took, for a call that
       continues it. */
    walk(&r->scan, in, (int)((const unsigned char *)*from - in), in_left);
    /* What libX11 read whole, with room to spare, stands; so does its
       reading of a text it was found to read best, call after call. */
    if ((result == 0 && *to_left > 0) || room <= 0 || in + in_left == r->libx11_stands_to)
        return result;
    r->libx11_stands_to = in + in_left;
    if (!holds_module_runs(at, in, in_left))
        return result;
    /* libX11's reading of the whole text: what it wrote here or, where it
       ran out of room (it drops what does not fit, and counts it nowhere),
       its reading with room enough. */
    const int units = room - *to_left;
    int whole_units = units, lost = result;
    const int whole_room = ample(r, in_left);
    if (*to_left <= 0) {
        if (!grow(&r->whole, (size_t)whole_room * (size_t)r->unit))
            return result;
        lost = libx11_read(r, &at, in, in_left, r->whole.bytes, whole_room, &whole_units);
    } else {
        if (!grow(&r->whole, (size_t)units * (size_t)r->unit + 1))
            return result;
        memcpy(r->whole.bytes, out, (size_t)units * (size_t)r->unit);
    }
    if (lost == 0)
        return result;

    /* The text read run by run, with room enough, decides: taken where it
       keeps every character of libX11's reading, in order, and more, or
       counts fewer, and counts no more. */
    const struct ct_scan libx11_scan = r->scan;
    if (!grow(&r->by_runs_reading, (size_t)whole_room * (size_t)r->unit))
        return result;
    r->scan = at;
    XPointer again = (XPointer)in;
    int again_left = in_left, again_room = whole_room;
    const int by_runs = read_by_runs(r, &again, &again_left, r->by_runs_reading.bytes, &again_room);
    const int by_runs_units = whole_room - again_room;
    if (again_left > 0 || by_runs > lost ||
        !reads_more(r, r->whole.bytes, whole_units, lost, r->by_runs_reading.bytes, by_runs_units, by_runs)) {
        r->scan = libx11_scan;
        return result;
    }
    /* From here on the text is read run by run: here as far as the room
       goes; a stop for want of room goes on at the next call, which
       libX11's reading, dropping what did not fit, could not. */
    r->by_runs = 1;
    r->libx11_stands_to = NULL;
    if (by_runs_units <= room) {
        memcpy(out, r->by_runs_reading.bytes, (size_t)by_runs_units * (size_t)r->unit);
        *from = again;
        *from_left = 0;
        *to = (XPointer)(out + (size_t)by_runs_units * (size_t)r->unit);
        *to_left = room - by_runs_units;
        return by_runs;
    }
    r->scan = at;
    *from = (XPointer)in;
    *from_left = in_left;
    int left = room;
    const int partial = read_by_runs(r, from, from_left, out, &left);
    *to = (XPointer)(out + (size_t)(room - left) * (size_t)r->unit);
    *to_left = left;
    return partial;
}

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
    if (!holds_module_runs(*at, p, n))
        return counted;
    const int again_room = ample(r, n);
    if (!grow(&r->by_runs_reading, (size_t)again_room * (size_t)r->unit))
        return counted;
    const struct ct_scan text_scan = r->scan;
    r->scan = *at;
    XPointer again = (XPointer)p;
    int again_left = n, left = again_room;
    const int by_runs = read_by_runs(r, &again, &again_left, r->by_runs_reading.bytes, &left);
    r->scan = text_scan;
    const int units = again_room - left;
    if (again_left > 0 || by_runs > counted || units > room ||
        !reads_more(r, out, room - *to_left, counted, r->by_runs_reading.bytes, units, by_runs))
        return counted;
    memcpy(out, r->by_runs_reading.bytes, (size_t)units * (size_t)r->unit);
    *to_left = room - units;
    return by_runs;
}

/* libX11's own reading first, of a long text piece by piece, while the
   room left holds anything the next piece can become; the rest, if any,
   in one call, as read_libx11_first reads a text. */
static int read_in_pieces(struct reader *r, XPointer *from, int *from_left, XPointer *to, int *to_left,
                          XPointer *args, int num_args)
{
    const unsigned char *p = (const unsigned char *)*from;
    unsigned char *out = (unsigned char *)*to;
    const int n = *from_left;
    int i = 0, left = *to_left, counted = 0;
    size_t written = 0; /* bytes */
    struct ct_scan s = r->scan;
    while (i < n) {
        const struct ct_scan start = s;
        const int length = next_piece(&s, p + i, n - i, piece_bytes);
        if (left < ample(r, length)) {
            s = start;
            break;
        }
        XPointer f = (XPointer)(p + i), t = (XPointer)(out + written);
        int f_left = length, t_left = left;
        int result = r->libx11->methods->convert(r->libx11, &f, &f_left, &t, &t_left, args, num_args);
        mend_wide_state(r, result);
        const int taken = length - f_left;
        if (result < 0 || f_left > 0) {
            /* libX11 stopped inside the piece: the text goes on from there
               in one call, as it would have, or ends where libX11 failed. */
            s = start;
            walk(&s, p + i, taken, n - i);
            written = (size_t)((unsigned char *)t - out);
            left = t_left;
            i += taken;
            if (result < 0) {
                r->scan = s;
                *from = (XPointer)(p + i);
                *from_left = n - i;
                *to = t;
                *to_left = left;
                return result;
            }
            counted += result;
            break;
        }
        if (result > 0)
            result = read_piece_again(r, &start, p + i, length, out + written, left, &t_left, result);
        counted += result;
        written += (size_t)(left - t_left) * (size_t)r->unit;
        left = t_left;
        i += length;
    }
    r->scan = s;
    *from = (XPointer)(p + i);
    *from_left = n - i;
    *to = (XPointer)(out + written);
    *to_left = left;
    if (i == n)
        return counted;
    const int rest = read_libx11_first(r, from, from_left, to, to_left, args, num_args);
    return rest < 0 ? rest : counted + rest;
}

/* A request to count (a null *to): the text is read run by run into the
   reader's own area, of the same room, and only the room goes down. */
static int count_by_runs(struct reader *r, XPointer *from, int *from_left, int *to_left)
{
    const int room = *to_left < ample(r, *from_left) ? *to_left : ample(r, *from_left);
    if (!grow(&r->whole, (size_t)(room > 0 ? room : 1) * (size_t)r->unit))
        return -1;
    int left = room;
    const int result = read_by_runs(r, from, from_left, r->whole.bytes, &left);
    *to_left -= room - left;
    return result;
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
    if (!r->by_runs)
        return from_start && *from_left > piece_bytes && *to_left >= ample(r, piece_bytes)
                   ? read_in_pieces(r, from, from_left, to, to_left, args, num_args)
                   : read_libx11_first(r, from, from_left, to, to_left, args, num_args);
    unsigned char *out = (unsigned char *)*to;
    int room = *to_left;
    const int result = read_by_runs(r, from, from_left, out, &room);
    *to = (XPointer)(out + (size_t)(*to_left - room) * (size_t)r->unit);
    *to_left = room;
    return result;
}

static const XlcConvMethodsRec reader_methods = {close_reader, convert_reader, reset_reader};

static XlcConv open_reader(XLCd lcd, enum target target, XlcConv libx11)
{
    /* Made for every text a client reads, libX11's text-property readers
       opening a converter for each: from the allocator's cache of small
       blocks, which calloc passes by. */
    struct reader *r = malloc(sizeof *r);
    if (r == NULL)
        return NULL;
    /* A byte of Compound Text gives at most one wide character, and at most
       as many bytes as the longest character of the code set (or of
       UTF-8). */
    const int longest = lcd->core->pub.mb_cur_max > 4 ? lcd->core->pub.mb_cur_max : 4;
    *r = (struct reader){
        .conv = {.methods = &reader_methods, .state = (XPointer)r},
        .lcd = lcd,
        .target = target,
        .unit = target == to_wide ? (int)sizeof(wchar_t) : 1,
        .expansion = target == to_wide ? 1 : longest,
        .libx11 = libx11,
        .from_utf8 = (iconv_t)-1,
        .to_ucs4 = (iconv_t)-1,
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
