/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Two readings of a stretch of Compound Text, and what a reading keeps.

   libX11 reads a stretch as a new text, with the designations in force put
   before it as far as it takes them; the module reads it into UTF-8, and
   from there the system's conversion takes it into the locale's code set,
   or libX11's own converter into its wide characters.  Two readings are
   compared by their characters.

   libX11 makes the wide characters of most locales but the UTF-8 ones
   (zh_TW.eucTW among them: its locale description says use_stdc_env) with
   the C library's mbtowc, whose hidden state every thread of the process
   shares: a thread's conversion that another thread's disturbs loses its
   text or aborts.  Beyond the call the program makes, the readings never
   have libX11 make such wide characters: in those locales they read into
   multibyte text and make its wide characters themselves, with mbrtowc
   and a state of their own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <wchar.h>

#include "bytes.h"
#include "conversions.h"
#include "module.h"
#include "readings.h"

const char *const target_types[3] = {"multiByte", "wideChar", "utf8String"};

/* A procedure of libX11's own: past the registrar in the program's order,
   or through the handle of a libX11 loaded with dlopen, outside the
   global scope.  Null until it can be found. */
static void *libx11_procedure(void **kept, const char *name)
{
    void *p = __atomic_load_n(kept, __ATOMIC_ACQUIRE);
    if (p == NULL) {
        p = dlsym(RTLD_NEXT, name);
        if (p == NULL) {
            void *libx11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
            if (libx11 != NULL) {
                p = dlsym(libx11, name);
                dlclose(libx11);
            }
        }
        if (p != NULL)
            __atomic_store_n(kept, p, __ATOMIC_RELEASE);
    }
    return p;
}

open_converter_proc libx11_open_converter(void)
{
    static void *kept;
    return (open_converter_proc)libx11_procedure(&kept, "_XlcOpenConverter");
}

/* What the locale description says of CLASS in the category XLC_XLOCALE. */
typedef void (*get_resource_proc)(XLCd lcd, const char *category, const char *class, char ***value, int *count);
static const char *locale_resource(XLCd lcd, const char *class)
{
    static void *kept;
    const get_resource_proc get = (get_resource_proc)libx11_procedure(&kept, "_XlcGetResource");
    char **value = NULL;
    int count = 0;
    if (get != NULL)
        get(lcd, "XLC_XLOCALE", class, &value, &count);
    return count > 0 && value != NULL ? value[0] : NULL;
}

/* Whether the C library makes the locale's wide characters for libX11. */
static int wide_by_c_library(struct readings *g)
{
    if (g->wide_maker == wide_maker_unknown) {
        const char *stdc = locale_resource(g->into.lcd, "use_stdc_env");
        g->wide_maker = stdc != NULL && strcasecmp(stdc, "True") == 0 ? wide_by_the_c_library : wide_by_libx11;
    }
    return g->into.target == to_wide && g->wide_maker == wide_by_the_c_library;
}

void open_readings(struct readings *g, const struct into *into)
{
    *g = (struct readings){.into = *into, .from_utf8 = (iconv_t)-1, .to_ucs4 = (iconv_t)-1};
}

void close_readings(struct readings *g)
{
    XlcConv converters[] = {g->mirror, g->module, g->to_wide};
    for (size_t i = 0; i < sizeof converters / sizeof *converters; i++)
        if (converters[i] != NULL)
            converters[i]->methods->close(converters[i]);
    if (g->from_utf8 != (iconv_t)-1)
        close_system_conversion(g->from_utf8);
    if (g->to_ucs4 != (iconv_t)-1)
        close_system_conversion(g->to_ucs4);
    free_scratch(&g->joined);
    free_scratch(&g->utf8);
    free_scratch(&g->multibyte);
    free_scratch(&g->chars[0]);
    free_scratch(&g->chars[1]);
}

/* The name the system's conversion knows the locale's multibyte code set
   by: the locale data's own, or else the C library's for the locale of
   that name (libX11 names EUC-TW "eucTW"). */
static const char *code_set_of(struct readings *g)
{
    if (g->code_set[0] != '\0')
        return g->code_set;
    const XLCd lcd = g->into.lcd;
    const char *codeset = lcd->core->pub.codeset;
    iconv_t cd = open_system_conversion(codeset, "UTF-8");
    if (cd != (iconv_t)-1) {
        close_system_conversion(cd);
        snprintf(g->code_set, sizeof g->code_set, "%s", codeset);
        return g->code_set;
    }
    /* The C library holds its locale lock while it makes a locale: under
       the lock of the conversions, which the fork handlers take. */
    lock_conversions();
    locale_t l = lcd->core->core.name != NULL ? newlocale(LC_CTYPE_MASK, lcd->core->core.name, (locale_t)0) : (locale_t)0;
    if (l != (locale_t)0) {
        snprintf(g->code_set, sizeof g->code_set, "%s", nl_langinfo_l(CODESET, l));
        freelocale(l);
    }
    unlock_conversions();
    return g->code_set;
}

/* ---------------------------------------------------------------------------
   Wide characters the C library makes */

/* The reading MB of multibyte text in the calling thread's locale, at
   TEXT, as the C library's wide characters at OUT (ROOM of them), made
   with a state of the readings' own: each byte that begins no character
   is lost besides what the reading lost. */
static struct reading wide_of_multibyte(const unsigned char *text, struct reading mb, unsigned char *out, int room)
{
    wchar_t *w = (wchar_t *)(void *)out;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    struct reading wide = {.lost = mb.lost};
    for (int i = 0; i < mb.units && wide.units < room;) {
        const size_t k = mbrtowc(&w[wide.units], (const char *)text + i, (size_t)(mb.units - i), &state);
        if (k == (size_t)-1 || k == (size_t)-2) {
            memset(&state, 0, sizeof state);
            wide.lost++;
            i++;
            continue;
        }
        i += k == 0 ? 1 : (int)k;
        wide.units++;
    }
    return wide;
}

/* ---------------------------------------------------------------------------
   libX11's reading */

/* CONV's reading of the N bytes at P into OUT (ROOM units), in one call:
   what it leaves of the input is lost too. */
static struct reading convert_all(XlcConv conv, const unsigned char *p, int n, unsigned char *out, int room)
{
    XPointer from = (XPointer)p, to = (XPointer)out;
    int from_left = n, to_left = room;
    const int result = conv->methods->convert(conv, &from, &from_left, &to, &to_left, NULL, 0);
    return (struct reading){result < 0 ? n : result + (from_left > 0 ? from_left : 0), room - to_left};
}

/* The stretch as a new text in the state AT: the designations (and the
   segment) in force, then the stretch, in one piece, since libX11's
   converters take an extended segment whole or not at all, and followed
   by a NUL, as libX11's own callers give a text: its Compound Text parser
   compares escape sequences past the end of a text cut inside one.  Null
   when there is no memory for it. */
static const unsigned char *as_new_text(struct readings *g, const struct ct_scan *at, const unsigned char *p, int n,
                                        int *length)
{
    unsigned char prefix[ct_prefix_longest];
    const int k = ct_scan_prefix(at, prefix);
    if (!grow(&g->joined, (size_t)(k + n) + 1))
        return NULL;
    memcpy(g->joined.bytes, prefix, (size_t)k);
    memcpy(g->joined.bytes + k, p, (size_t)n);
    g->joined.bytes[k + n] = '\0';
    *length = k + n;
    return g->joined.bytes;
}

/* Reads the stretch with CONV, from the start of a text; without the
   memory for it, nothing is read and all is lost.  What a reader counts of
   the designations put before it (libX11 counts those of sets it does not
   know) is not the stretch's: it is taken off. */
static struct reading read_as_new_text(struct readings *g, XlcConv conv, const struct ct_scan *at, const unsigned char *p,
                                       int n, unsigned char *out, int room)
{
    int length;
    const unsigned char *text = as_new_text(g, at, p, n, &length);
    if (text == NULL)
        return (struct reading){.lost = n};
    int prefix_lost = 0;
    struct ct_scan designations = *at;
    designations.segment = ct_set_none;
    unsigned char prefix[ct_prefix_longest + 1], none[8];
    const int k = ct_scan_prefix(&designations, prefix);
    prefix[k] = '\0';
    if (k > 0) {
        if (conv->methods->reset != NULL)
            conv->methods->reset(conv);
        prefix_lost = convert_all(conv, prefix, k, none, 0).lost;
    }
    if (conv->methods->reset != NULL)
        conv->methods->reset(conv);
    struct reading r = convert_all(conv, text, length, out, room);
    r.lost = r.lost > prefix_lost ? r.lost - prefix_lost : 0;
    return r;
}

/* The converter that reads stretches for libX11, apart from the text's own,
   so that that one goes on undisturbed. */
static XlcConv libx11_mirror(struct readings *g)
{
    const char *type = wide_by_c_library(g) ? target_types[to_multibyte] : target_types[g->into.target];
    if (g->mirror == NULL)
        g->mirror = libx11_open_converter()(g->into.lcd, "compoundText", g->into.lcd, type);
    return g->mirror;
}

/* Whether libX11 takes the designation D (N bytes) as one: it writes
   nothing for it.  libX11 copies as text what it does not parse (ESC $ G,
   ESC $ - G): put before a stretch, that would be read again as text. */
static int libx11_takes(struct readings *g, const unsigned char *d, int n)
{
    for (int i = 0; i < g->designations_known; i++)
        if (g->designations[i].length == n && memcmp(g->designations[i].bytes, d, (size_t)n) == 0)
            return g->designations[i].taken;
    unsigned char text[5], out[64];
    memcpy(text, d, (size_t)n);
    text[n] = '\0';
    XlcConv mirror = libx11_mirror(g);
    if (mirror->methods->reset != NULL)
        mirror->methods->reset(mirror);
    const int taken = convert_all(mirror, text, n, out, (int)(sizeof out / sizeof(wchar_t))).units == 0;
    if (g->designations_known < (int)(sizeof g->designations / sizeof *g->designations)) {
        struct known_designation *k = &g->designations[g->designations_known++];
        memcpy(k->bytes, d, (size_t)n);
        k->length = (unsigned char)n;
        k->taken = (unsigned char)taken;
    }
    return taken;
}

struct reading libx11_read(struct readings *g, const struct ct_scan *at, const unsigned char *p, int n,
                           unsigned char *out, int room)
{
    if (libx11_mirror(g) == NULL)
        return (struct reading){.lost = n};
    struct ct_scan st = *at;
    for (int k = 0; k < 2; k++)
        if (st.designation_length[k] > 0 && !libx11_takes(g, st.designation[k], st.designation_length[k]))
            st.designation_length[k] = 0;
    if (!wide_by_c_library(g))
        return read_as_new_text(g, g->mirror, &st, p, n, out, room);
    /* Into multibyte text, and from there into the C library's wide
       characters. */
    const int multibyte_room = n * g->into.longest + 16;
    if (!grow(&g->multibyte, (size_t)multibyte_room))
        return (struct reading){.lost = n};
    const struct reading mb = read_as_new_text(g, g->mirror, &st, p, n, g->multibyte.bytes, multibyte_room);
    return wide_of_multibyte(g->multibyte.bytes, mb, out, room);
}

/* ---------------------------------------------------------------------------
   The module's reading */

int module_reads(struct readings *g)
{
    const enum target target = g->into.target;
    if (g->module == NULL) {
        XLCd big5 = module_readers_locale();
        if (big5 == NULL || (g->module = libx11_open_converter()(big5, "compoundText", big5, "utf8String")) == NULL)
            return 0;
    }
    if (target != to_utf8 && g->from_utf8 == (iconv_t)-1 &&
        (g->from_utf8 = open_system_conversion(code_set_of(g), "UTF-8")) == (iconv_t)-1)
        return 0;
    if (target == to_wide && !wide_by_c_library(g) && g->to_wide == NULL &&
        (g->to_wide = libx11_open_converter()(g->into.lcd, "multiByte", g->into.lcd, "wideChar")) == NULL)
        return 0;
    return 1;
}

/* The reading U of UTF-8 text, at TEXT, in the locale's code set at OUT
   (ROOM bytes): each character the code set lacks is lost besides what
   the reading lost. */
static struct reading multibyte_of(struct readings *g, const unsigned char *text, struct reading u, unsigned char *out,
                                   size_t room)
{
    char *in = (char *)text, *o = (char *)out;
    size_t n = (size_t)u.units, left = room;
    struct reading mb = {.lost = u.lost};
    iconv(g->from_utf8, NULL, NULL, NULL, NULL);
    while (n > 0) {
        if (iconv(g->from_utf8, &in, &n, &o, &left) != (size_t)-1 || errno != EILSEQ)
            break;
        /* A character the code set lacks: its lead byte says its length. */
        const int announced = utf8_length((unsigned char)*in);
        const size_t length = announced < 1 ? 1 : (size_t)announced < n ? (size_t)announced : n;
        in += length;
        n -= length;
        mb.lost++;
    }
    mb.units = (int)(o - (char *)out);
    return mb;
}

struct reading module_read(struct readings *g, const struct ct_scan *at, const unsigned char *p, int n,
                           unsigned char *out, int room)
{
    /* Without its scratch the module reads nothing, and loses all. */
    const struct reading nothing = {.lost = n};
    const enum target target = g->into.target;
    const int utf8_room = 3 * n + 16;
    if (!grow(&g->utf8, (size_t)utf8_room))
        return nothing;
    const struct reading u = read_as_new_text(g, g->module, at, p, n, g->utf8.bytes, utf8_room);
    if (target == to_utf8) {
        memcpy(out, g->utf8.bytes, (size_t)u.units);
        return u;
    }
    if (target == to_multibyte)
        return multibyte_of(g, g->utf8.bytes, u, out, (size_t)room);
    const size_t multibyte_room = (size_t)u.units * 4 + 16;
    if (!grow(&g->multibyte, multibyte_room))
        return nothing;
    const struct reading mb = multibyte_of(g, g->utf8.bytes, u, g->multibyte.bytes, multibyte_room);
    if (wide_by_c_library(g))
        return wide_of_multibyte(g->multibyte.bytes, mb, out, room);
    if (g->to_wide->methods->reset != NULL)
        g->to_wide->methods->reset(g->to_wide);
    struct reading wide = convert_all(g->to_wide, g->multibyte.bytes, mb.units, out, room);
    wide.lost += mb.lost;
    return wide;
}

/* ---------------------------------------------------------------------------
   What a reading keeps

   Two readings are compared by their characters: UTF-8 decoded, the
   locale's code set through the system's conversion to UCS-4, wide
   characters as they are.  A byte that forms no character (libX11 cuts a
   character where its room ends) is none. */

/* The first character of the N bytes of multibyte text at IN, through the
   system's conversion CD: its code, *TAKEN its bytes; a byte of no
   character gives none. */
enum { no_character = 0x110000 };
static uint32_t multibyte_character(iconv_t cd, char *in, size_t n, size_t *taken)
{
    uint32_t code = no_character;
    *taken = 1;
    if (cd == (iconv_t)-1)
        return code;
    /* Shown no more than the longest character: the C library's
       conversions look at all the input they are given, whatever the
       room. */
    const size_t shown = n < 8 ? n : 8;
    char *o = (char *)&code, *i = in;
    size_t o_left = sizeof code, i_left = shown;
    iconv(cd, NULL, NULL, NULL, NULL);
    iconv(cd, &i, &i_left, &o, &o_left);
    if (o_left != 0)
        return no_character;
    *taken = shown - i_left;
    return code;
}

static size_t characters_of(struct readings *g, const unsigned char *out, int units, struct scratch *s)
{
    const enum target target = g->into.target;
    const size_t n = (size_t)units * (size_t)g->into.unit;
    if (!grow(s, (n + 1) * sizeof(uint32_t)))
        return 0;
    uint32_t *c = (uint32_t *)s->bytes;
    size_t count = 0;
    if (target == to_wide) {
        for (int i = 0; i < units; i++)
            c[count++] = (uint32_t)((const wchar_t *)out)[i];
        return count;
    }
    if (target == to_multibyte && g->to_ucs4 == (iconv_t)-1)
        g->to_ucs4 = open_system_conversion("UCS-4LE", code_set_of(g));
    for (size_t i = 0; i < n;) {
        uint32_t code = no_character;
        size_t taken = 1;
        if (target == to_multibyte) {
            code = multibyte_character(g->to_ucs4, (char *)out + i, n - i, &taken);
        } else {
            int start;
            const int length = utf8_well_formed(out + i, (int)(n - i), &start, &code);
            if (length > 0)
                taken = (size_t)length;
        }
        if (code < no_character)
            c[count++] = code;
        i += taken;
    }
    return count;
}

int reads_more(struct readings *g, const unsigned char *a, struct reading ra, const unsigned char *b, struct reading rb)
{
    const size_t na = characters_of(g, a, ra.units, &g->chars[0]);
    const size_t nb = characters_of(g, b, rb.units, &g->chars[1]);
    const uint32_t *ca = (const uint32_t *)g->chars[0].bytes, *cb = (const uint32_t *)g->chars[1].bytes;
    size_t i = 0;
    for (size_t k = 0; k < nb && i < na; k++)
        if (cb[k] == ca[i])
            i++;
    return i == na && (nb > na || rb.lost < ra.lost);
}
