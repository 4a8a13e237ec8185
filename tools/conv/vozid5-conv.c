/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* vozid5-conv: runs one of the Big5 locale's conversions through the real
   libX11 on files or standard input, in bounded memory, as iconv(1) runs
   the C library's.

     vozid5-conv [OPTION...] FROM TO [FILE...]
     vozid5-conv [OPTION...] -f FROM -t TO [FILE...]

   FROM and TO are libX11's type names (any case): multiByte (Big5 text),
   wideChar, charSet, char, compoundText, utf8String; or iconv's names of
   the same (BIG5, UTF-8, COMPOUND_TEXT, WCHAR_T ...).  Big5 and UTF-8 text
   come and go as bytes; wide characters are read from and written as Big5
   text through the C library; charset segments are written one a line, as
   the charset's name, the bytes in hex and the text.  -r writes Compound
   Text in the notation of ct_notation.h.  Input that cannot be converted
   is reported on standard error by its offset, the first few places one a
   line, then how many more, then the count of characters; -c leaves it out
   silently, -s says nothing of it but still fails.

   The input goes to the converter in windows of at most `window` bytes,
   each cut where no character, escape sequence or segment is split.  A
   window of Compound Text is converted from the initial state, preceded by
   the designations in force where it was cut.  The places of unconvertible
   input are found on a second converter of the same pair, by converting
   halves of a window until each unconvertible character stands alone, so
   that the first converter goes on with the text undisturbed.

   The conversions run in the Big5 locale's character type, which the wide
   characters are read and written in; the messages keep the user's locale.

   The module is reached the way a client reaches it: through the registrar
   (run as vozid5-run vozid5-conv ...) or a libX11 that loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <libgen.h>
#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include "bytes.h"
#include "conversions.h"
#include "ct_notation.h"
#include "ct_tokens.h"
#include "messages.h"
#include "windows.h"
#include "xlc_client.h"

static const char program[] = "vozid5-conv";

enum {
    window = 64 * 1024,  /* input bytes per conversion call, at most */
    prefix_room = ct_prefix_longest, /* room for the designations put before a window */
    shown_places = 10,   /* unconvertible places listed before "and N more" */
    /* Output per input byte, at most: Compound Text from Big5 text that
       alternates ASCII and Chinese needs 10 bytes per 3; a wide character
       gives at most 2 bytes of Big5 and a designation. */
    out_per_byte = 8,
};

/* What the input and the output are, chosen once from the types. */
static int readable, omit, silent, wide_in, wide_out, segments_out, ct_in, ct_out;
/* A character of byte input: its length at b, and the length its first
   byte announces (which may run past the bytes held). */
static size_t (*unit_at)(const unsigned char *b, size_t n);
static size_t (*announced_at)(unsigned char first);
static XlcConv conv;     /* the conversion of the text */
static XlcConv locator;  /* the same pair, for finding unconvertible places */
static locale_t big5_ctype;
static FILE *out;
static const char *out_name;   /* null for standard output */
static struct ct_notation notation;
static char *out_buffer;       /* what one call writes */
static size_t out_buffer_size;

/* The unconvertible places found, and how many of them were listed. */
static long long places_found, places_shown;

/* A message on standard error, in the user's locale whatever locale the
   conversion runs in: the program's name, the input's when there is one,
   the message, and the description of `error` when it is not 0. */
static void vsay(const char *input_name, int error, const char *format, va_list ap)
{
    locale_t before = uselocale(LC_GLOBAL_LOCALE);
    fprintf(stderr, "%s: ", program);
    if (input_name != NULL)
        fprintf(stderr, "%s: ", input_name);
    vfprintf(stderr, _(format), ap);
    if (error != 0)
        fprintf(stderr, ": %s", strerror(error));
    fputc('\n', stderr);
    uselocale(before);
}

static void say(int error, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsay(NULL, error, format, ap);
    va_end(ap);
}

/* What is wrong at a place of the input. */
enum place_kind { unconvertible_byte, unconvertible_character, not_big5_byte };

static void say_in(const char *input_name, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsay(input_name, 0, format, ap);
    va_end(ap);
}

/* A place of input_name (null for standard input) where something could
   not be converted: `offset` in bytes, or in characters for wide
   characters. */
static void place(const char *input_name, enum place_kind kind, long long offset)
{
    static const char *const formats[] = {
        [unconvertible_byte] = N_("unconvertible at byte %lld"),
        [unconvertible_character] = N_("unconvertible at character %lld"),
        [not_big5_byte] = N_("not Big5 text at byte %lld"),
    };
    places_found++;
    if (silent || places_shown >= shown_places)
        return;
    places_shown++;
    say_in(input_name, formats[kind], offset);
}

static void write_failed(void)
{
    say(errno ? errno : EIO, N_("cannot write to %s"), out_name ? out_name : _("standard output"));
    exit(1);
}

/* The length a UTF-8 lead byte announces; 1 for a byte that leads none. */
static size_t utf8_announced(unsigned char b)
{
    const int length = utf8_length(b);
    return length > 0 ? (size_t)length : 1;
}

/* The length of the UTF-8 unit at b: a lead byte and the continuation
   bytes that follow it, as many as it announces, or one byte. */
static size_t utf8_unit(const unsigned char *b, size_t n)
{
    const size_t want = utf8_announced(b[0]);
    size_t k = 1;
    while (k < want && k < n && is_utf8_continuation(b[k]))
        k++;
    return k;
}

static size_t big5_announced(unsigned char b) { return is_big5_lead(b) ? 2 : 1; }

/* The length of the Big5 text unit at b: a lead byte and the byte after
   it, or one byte. */
static size_t big5_unit(const unsigned char *b, size_t n) { return n >= 2 && is_big5_lead(b[0]) ? 2 : 1; }

/* ---------------------------------------------------------------------------
   Output */

static void put_bytes(const void *p, size_t n)
{
    if (n > 0 && fwrite(p, 1, n, out) != n)
        write_failed();
}

/* Wide characters as Big5 text, through a small area: the conversion runs
   in the Big5 character type. */
static void put_wide(const wchar_t *w, size_t count)
{
    char area[4096];
    size_t held = 0;
    for (size_t i = 0; i < count; i++) {
        if (held > sizeof area - MB_LEN_MAX) {
            put_bytes(area, held);
            held = 0;
        }
        mbstate_t state = {0};
        const size_t k = wcrtomb(area + held, w[i], &state);
        held += k == (size_t)-1 ? 0 : k;
    }
    put_bytes(area, held);
}

static void write_output(const char *o, size_t n, XlcCharSet charset)
{
    if (segments_out) {
        fprintf(out, "%-14s", charset ? charset->name : "(none)");
        for (size_t i = 0; i < n; i++)
            fprintf(out, " %02X", (unsigned char)o[i]);
        fputc('\t', out);
        for (size_t i = 0; i < n; i++)
            fputc(o[i] == '\n' ? ' ' : o[i], out);
        fputc('\n', out);
    } else if (wide_out) {
        put_wide((const wchar_t *)o, n / sizeof(wchar_t));
    } else if (ct_out && readable) {
        ct_notation_write(&notation, (const unsigned char *)o, n);
    } else {
        put_bytes(o, n);
    }
    if (ferror(out))
        write_failed();
}

/* ---------------------------------------------------------------------------
   Conversion */

/* Converts a piece of input on converter c, all of it, and returns its
   unconvertible count as the converter gives it.  in_bytes is a whole
   number of units (bytes, or wide characters). */
static long long convert_piece(XlcConv c, const char *in, size_t in_bytes)
{
    const int unit = wide_in ? (int)sizeof(wchar_t) : 1;
    const int units = (int)(in_bytes / (size_t)unit);
    XPointer from = (XPointer)in;
    int from_left = units;
    long long count = 0;
    while (from_left > 0) {
        XPointer to = (XPointer)out_buffer;
        int to_left = (int)(wide_out ? out_buffer_size / sizeof(wchar_t) : out_buffer_size);
        XlcCharSet charset = NULL;
        XPointer args[1] = {(XPointer)&charset};
        const int before = from_left;
        const int r = _XlcConvert(c, &from, &from_left, &to, &to_left, args, 1);
        if (r < 0 || from_left == before) {
            /* Nothing taken: the next unit cannot be converted at all. */
            from = (XPointer)in + (units - before + 1) * unit;
            from_left = before - 1;
            count++;
            continue;
        }
        if (c == conv)
            write_output(out_buffer, (size_t)(to - (XPointer)out_buffer), charset);
        /* A segment converter leaves the next run for the next call; the
           others take everything, given the room. */
        count += r;
    }
    return count;
}

/* The locating converter's count for a piece, from its initial state. */
static long long count_alone(const char *in, size_t n)
{
    _XlcResetConverter(locator);
    return convert_piece(locator, in, n);
}

/* Lists the unconvertible characters of a piece of Big5 or UTF-8 text, or
   of wide characters, by offset, halving the piece until each stands
   alone.  `count` is the piece's own count. */
static void locate(const char *input_name, const char *in, size_t n, long long base, long long count)
{
    if (count <= 0 || n == 0)
        return;
    const size_t unit = wide_in ? sizeof(wchar_t) : unit_at((const unsigned char *)in, n);
    if (unit >= n) {
        place(input_name, wide_in ? unconvertible_character : unconvertible_byte, base);
        return;
    }
    size_t mid = 0;
    if (wide_in)
        mid = n / sizeof(wchar_t) / 2 * sizeof(wchar_t);
    else
        while (mid < n / 2)
            mid += unit_at((const unsigned char *)in + mid, n - mid);
    if (mid == 0 || mid >= n)
        mid = unit;
    const long long left = count_alone(in, mid);
    const long long right = count_alone(in + mid, n - mid);
    if (left <= 0 && right <= 0) {
        /* Unconvertible only as a whole: the piece is the place. */
        place(input_name, wide_in ? unconvertible_character : unconvertible_byte, base);
        return;
    }
    locate(input_name, in, mid, base, left);
    locate(input_name, in + mid, n - mid, base + (long long)(wide_in ? mid / sizeof(wchar_t) : mid), right);
}

/* The locating converter's count for a piece of Compound Text that begins
   in state s: from the initial state, after the designations of s, whose
   own count (an unknown designation counts) is taken off. */
static long long count_ct_alone(const unsigned char *b, size_t n, const struct ct_scan *s)
{
    static char piece[prefix_room + window];
    const size_t p = ct_prefix(s, (unsigned char *)piece);
    memcpy(piece + p, b, n);
    const long long prefix_count = p > 0 ? count_alone(piece, p) : 0;
    return count_alone(piece, p + n) - prefix_count;
}

/* Lists the unconvertible characters of a piece of Compound Text that
   begins in state s, halving it where Compound Text may be cut. */
static void locate_ct(const char *input_name, const unsigned char *b, size_t n, long long base,
                      const struct ct_scan *s, long long count)
{
    if (count <= 0 || n == 0)
        return;
    struct ct_scan at_mid = *s;
    size_t mid = n > 1 ? ct_last_boundary(b, n / 2 > 0 ? n / 2 : 1, s, &at_mid) : 0;
    if (mid == 0 && n > 1)
        mid = ct_last_boundary(b, n - 1, s, &at_mid);
    if (mid == 0 || mid >= n) {
        place(input_name, unconvertible_byte, base);
        return;
    }
    const long long left = count_ct_alone(b, mid, s);
    const long long right = count_ct_alone(b + mid, n - mid, &at_mid);
    if (left <= 0 && right <= 0) {
        place(input_name, unconvertible_byte, base);
        return;
    }
    locate_ct(input_name, b, mid, base, s, left);
    locate_ct(input_name, b + mid, n - mid, base + (long long)mid, &at_mid, right);
}

/* The input buffer: the window, after room for the designations that go
   before it. */
static unsigned char storage[prefix_room + window];
static unsigned char *const data = storage + prefix_room;
static wchar_t wide[window];

/* Where a window of byte input ends short of `held`: after the last whole
   character, unless the input ends there. */
static size_t cut_bytes(size_t held, int at_end)
{
    if (at_end)
        return held;
    size_t i = 0;
    while (i < held) {
        const size_t len = announced_at(data[i]);
        if (i + len > held)
            break;
        i += len;
    }
    return i;
}

/* Converts one input stream.  False when it could not be read. */
static int convert_stream(FILE *in, const char *input_name)
{
    const char *shown_name = input_name;  /* null for standard input */
    size_t held = 0;
    long long offset = 0, characters = 0;
    int at_end = 0;
    struct ct_scan ct = ct_scan_start(), ct_next = ct_scan_start();
    mbstate_t state = {0};
    _XlcResetConverter(conv);
    for (;;) {
        while (!at_end && held < window) {
            const size_t got = fread(data + held, 1, window - held, in);
            held += got;
            if (got == 0 || feof(in) || ferror(in))
                at_end = 1;
        }
        if (ferror(in)) {
            say(errno ? errno : EIO, N_("cannot read %s"), input_name ? input_name : _("standard input"));
            return 0;
        }
        if (held == 0)
            break;

        size_t cut = held;
        if (ct_in) {
            cut = ct_last_boundary(data, held, &ct, &ct_next);
            if (at_end || cut == 0) {
                cut = held;  /* the rest, or a window that nothing ends */
                ct_next = ct;
            }
        } else {
            cut = cut_bytes(held, at_end);
        }

        if (ct_in) {
            /* From the initial state, with the designations in force where
               the window begins, whose own count is taken off. */
            unsigned char prefix[prefix_room];
            const size_t p = ct_prefix(&ct, prefix);
            memcpy(data - p, prefix, p);
            const long long prefix_count = p > 0 ? count_alone((const char *)prefix, p) : 0;
            _XlcResetConverter(conv);
            const long long count = convert_piece(conv, (const char *)data - p, cut + p) - prefix_count;
            if (!omit)
                locate_ct(shown_name, data, cut, offset, &ct, count);
            ct = ct_next;
        } else if (wide_in) {
            /* Big5 text to wide characters, each byte the C library
               refuses an unconvertible character of its own. */
            size_t n = 0;
            for (size_t i = 0; i < cut;) {
                size_t k = mbrtowc(&wide[n], (const char *)data + i, cut - i, &state);
                if (k == (size_t)-1 || k == (size_t)-2) {
                    memset(&state, 0, sizeof state);
                    if (!omit)
                        place(shown_name, not_big5_byte, offset + (long long)i);
                    i++;
                    continue;
                }
                i += k == 0 ? 1 : k, n++;
            }
            const long long count = convert_piece(conv, (const char *)wide, n * sizeof(wchar_t));
            if (!omit)
                locate(shown_name, (const char *)wide, n * sizeof(wchar_t), characters, count);
            characters += (long long)n;
        } else {
            const long long count = convert_piece(conv, (const char *)data, cut);
            if (!omit)
                locate(shown_name, (const char *)data, cut, offset, count);
        }
        memmove(data, data + cut, held - cut);
        held -= cut;
        offset += (long long)cut;
    }
    return 1;
}

/* ---------------------------------------------------------------------------
   The command */

/* libX11's types, each with iconv's names of the same, which users of
   iconv type (the Big5 locale's multibyte text is BIG5). */
static const struct type {
    const char *name, *what;
    int output_only;
    const char *iconv_names[3];
} types[] = {
    {"multiByte", N_("Big5 text"), 0, {"BIG5", "BIG5-TW"}},
    {"wideChar", N_("wide characters, read and written as Big5 text"), 0, {"WCHAR_T"}},
    {"charSet", N_("charset segments: read as their bytes, written one a line\n"
                   "                (charset, bytes in hex, text)"), 0, {NULL}},
    {"char", N_("one character a line, as charSet (output only)"), 1, {NULL}},
    {"compoundText", N_("Compound Text"), 0, {"COMPOUND_TEXT", "COMPOUND-TEXT"}},
    {"utf8String", N_("UTF-8 text"), 0, {"UTF-8"}},
};

/* The module's conversions, from the one list of them. */
#define VOZID5_LISTED(procedure, from, to) {from, to},
static const struct {
    const char *from, *to;
} module_conversions[] = {VOZID5_CONVERSIONS(VOZID5_LISTED)};
#undef VOZID5_LISTED

static void usage(void)
{
    printf(_("Usage: %s [OPTION...] FROM TO [FILE...]\n"
             "  or:  %s [OPTION...] -f FROM -t TO [FILE...]\n"
             "Convert text with one of the zh_TW.BIG5 locale's conversions, through libX11.\n"),
           program, program);
    fputs(_("\n"
            "  -f, --from-code=TYPE  the type of the input\n"
            "  -t, --to-code=TYPE    the type of the output\n"
            "  -o, --output=FILE     write the output to FILE instead of standard output;\n"
            "                        FILE may be one of the inputs\n"
            "  -c                    leave out what cannot be converted, silently\n"
            "  -s, --silent          say nothing of what cannot be converted (the exit\n"
            "                        status still tells)\n"
            "  -r, --readable        write Compound Text with its escape sequences spelled out\n"
            "  -l, --list            list the module's conversions and exit\n"
            "  -h, --help            print this help and exit\n"
            "      --version         print the version and exit\n"
            "\n"
            "FROM and TO are libX11's types, or iconv's names of them, in any case:\n"),
          stdout);
    for (size_t i = 0; i < sizeof types / sizeof *types; i++) {
        printf("  %-13s %s", types[i].name, _(types[i].what));
        for (size_t k = 0; types[i].iconv_names[k] != NULL; k++)
            printf("%s%s", k == 0 ? " (" : ", ", types[i].iconv_names[k]);
        puts(types[i].iconv_names[0] != NULL ? ")" : "");
    }
    fputs(_("\n"
            "With no FILE, or when FILE is -, read standard input.  With a libX11 that\n"
            "cannot load locale modules (Debian's), run it as vozid5-run vozid5-conv ....\n"
            "\n"
            "Exit status: 0 if all input was converted (or left out with -c); 1 if some of\n"
            "it could not be, or an input could not be read or the output not written;\n"
            "2 on a usage error or when the conversion cannot be had.\n"),
          stdout);
    print_bug_address(stdout);
}

static void list_conversions(void)
{
    for (size_t i = 0; i < sizeof module_conversions / sizeof *module_conversions; i++)
        printf("%s %s\n", module_conversions[i].from, module_conversions[i].to);
}

/* The type named, by libX11's name or iconv's, in any case, or null. */
static const struct type *type_named(const char *name)
{
    for (size_t i = 0; i < sizeof types / sizeof *types; i++) {
        if (strcasecmp(name, types[i].name) == 0)
            return &types[i];
        for (size_t k = 0; types[i].iconv_names[k] != NULL; k++)
            if (strcasecmp(name, types[i].iconv_names[k]) == 0)
                return &types[i];
    }
    return NULL;
}

static int usage_error(void)
{
    locale_t before = uselocale(LC_GLOBAL_LOCALE);
    fprintf(stderr, _("Try '%s --help' for more information."), program);
    fputc('\n', stderr);
    uselocale(before);
    return 2;
}

/* An option as the user wrote it: a long one without its argument, or a
   short one alone. */
static const char *option_as_written(const char *arg, int short_name)
{
    static char name[64];
    if (strncmp(arg, "--", 2) == 0)
        snprintf(name, sizeof name, "%.*s", (int)strcspn(arg, "="), arg);
    else
        snprintf(name, sizeof name, "-%c", short_name);
    return name;
}

/* Whether a converter's procedure is the module's. */
static int from_module(XlcConv c)
{
    Dl_info where;
    return c != NULL && dladdr((void *)c->methods->convert, &where) != 0 && where.dli_fname != NULL &&
           strstr(where.dli_fname, "vozid5.so.2") != NULL;
}

static int same_file(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/* Whether the output file is also one of the inputs (standard input
   included), so that opening it for writing would empty an input. */
static int output_is_an_input(const char *output, char **inputs, int count)
{
    struct stat o, i;
    if (stat(output, &o) != 0 || !S_ISREG(o.st_mode))
        return 0;
    if (count == 0 && fstat(STDIN_FILENO, &i) == 0 && same_file(&o, &i))
        return 1;
    for (int k = 0; k < count; k++) {
        const int is_stdin = strcmp(inputs[k], "-") == 0;
        if ((is_stdin ? fstat(STDIN_FILENO, &i) : stat(inputs[k], &i)) == 0 && same_file(&o, &i))
            return 1;
    }
    return 0;
}

/* The output, when it is also an input: written beside it, under a name of
   its own, and put in its place at the end. */
static char replaced[PATH_MAX], replacement[PATH_MAX + 32];

static FILE *open_replacement(const char *output)
{
    if (realpath(output, replaced) == NULL)
        return NULL;
    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%s", replaced);
    snprintf(replacement, sizeof replacement, "%s/.vozid5-conv.XXXXXX", dirname(dir));
    const int fd = mkstemp(replacement);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (stat(replaced, &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    return fdopen(fd, "wb");
}

/* What the command line asks for. */
struct request {
    const char *output;            /* -o, or null */
    const struct type *from, *to;
    char **inputs;
    int input_count;
};

enum { go_on = -1 };  /* parse_options: no exit status yet */

/* The options, into `r` and the flags they set: go_on, or the exit
   status of --help, --version, --list or a usage error. */
static int parse_options(int argc, char **argv, struct request *r, const char **from_name, const char **to_name)
{
    enum { opt_version = 256 };
    static const struct option options[] = {
        {"from-code", required_argument, NULL, 'f'},
        {"to-code", required_argument, NULL, 't'},
        {"output", required_argument, NULL, 'o'},
        {"readable", no_argument, NULL, 'r'},
        {"silent", no_argument, NULL, 's'},
        {"list", no_argument, NULL, 'l'},
        {"help", no_argument, NULL, 'h'},
        {"version", no_argument, NULL, opt_version},
        {NULL, 0, NULL, 0},
    };
    int c;
    opterr = 0;
    while ((c = getopt_long(argc, argv, ":f:t:o:csrlh", options, NULL)) != -1) {
        switch (c) {
        case 'f':
            *from_name = optarg;
            break;
        case 't':
            *to_name = optarg;
            break;
        case 'o':
            r->output = optarg;
            break;
        case 'c':
            omit = 1;
            break;
        case 's':
            silent = 1;
            break;
        case 'r':
            readable = 1;
            break;
        case 'l':
            list_conversions();
            return finish_stdout(program);
        case 'h':
            usage();
            return finish_stdout(program);
        case opt_version:
            return print_version(program);
        case ':':
            say(0, optopt == 'o' ? N_("option %s needs a file name") : N_("option %s needs a type"),
                option_as_written(argv[optind - 1], optopt));
            return usage_error();
        default:
            say(0, N_("unknown option %s"), optopt ? option_as_written("-", optopt) : option_as_written(argv[optind - 1], 0));
            return usage_error();
        }
    }
    return go_on;
}

/* FROM and TO, from -f and -t or as the first two operands, and the
   inputs after them: go_on, or the exit status of a usage error. */
static int parse_operands(int argc, char **argv, struct request *r, const char *from_name, const char *to_name)
{
    if (from_name != NULL || to_name != NULL) {
        if (from_name == NULL || to_name == NULL) {
            say(0, N_("-f FROM and -t TO go together"));
            return usage_error();
        }
    } else {
        if (argc - optind < 2) {
            say(0, N_("FROM and TO are needed"));
            return usage_error();
        }
        from_name = argv[optind++], to_name = argv[optind++];
    }
    r->from = type_named(from_name), r->to = type_named(to_name);
    if (r->from == NULL || r->from->output_only) {
        say(0, N_("unknown input type %s (types: multiByte wideChar charSet char compoundText utf8String;"
                  " char is for output only)"), from_name);
        return 2;
    }
    if (r->to == NULL) {
        say(0, N_("unknown output type %s (types: multiByte wideChar charSet char compoundText utf8String)"),
            to_name);
        return 2;
    }
    r->inputs = argv + optind;
    r->input_count = argc - optind;
    return go_on;
}

/* Warns when the module is not what serves the locale: either the
   procedure is its own, or libX11 built the conversion on the locale's
   converters, which are the module's when its Compound Text encoder is. */
static void warn_unless_module_serves(XLCd lcd)
{
    if (from_module(conv))
        return;
    XlcConv probe = _XlcOpenConverter(lcd, "multiByte", lcd, "compoundText");
    if (!from_module(probe))
        say(0, N_("warning: libX11's own converters serve zh_TW.BIG5, not the module's;"
                  " run it as vozid5-run %s (vozid5-check tells why)"), program);
    if (probe)
        _XlcCloseConverter(probe);
}

/* The conversion, run in the Big5 locale's character type from here on
   (the messages stay in the user's locale), and a second converter of
   the same pair for finding unconvertible places: 0, or the exit status
   when it cannot be had. */
static int open_conversion(const struct request *r)
{
    locale_t user = duplocale(LC_GLOBAL_LOCALE);
    big5_ctype = user != (locale_t)0 ? newlocale(LC_CTYPE_MASK, "zh_TW.BIG5", user) : (locale_t)0;
    if (big5_ctype == (locale_t)0) {
        say(0, N_("the glibc locale zh_TW.BIG5 is missing (run vozid5-check for the fix)"));
        return 2;
    }
    uselocale(big5_ctype);
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    conv = lcd ? _XlcOpenConverter(lcd, r->from->name, lcd, r->to->name) : NULL;
    locator = lcd ? _XlcOpenConverter(lcd, r->from->name, lcd, r->to->name) : NULL;
    if (conv == NULL || locator == NULL) {
        say(0, lcd ? N_("libX11 has no %s to %s conversion in zh_TW.BIG5")
                   : N_("libX11 has no %s to %s conversion in zh_TW.BIG5 (no locale data: run vozid5-check)"),
            r->from->name, r->to->name);
        return 2;
    }
    warn_unless_module_serves(lcd);
    return 0;
}

/* What the input and the output are, chosen once from the types, and the
   area one call writes into: 0, or the exit status. */
static int choose_forms(const struct request *r)
{
    wide_in = strcmp(r->from->name, "wideChar") == 0;
    wide_out = strcmp(r->to->name, "wideChar") == 0;
    ct_in = strcmp(r->from->name, "compoundText") == 0;
    ct_out = strcmp(r->to->name, "compoundText") == 0;
    segments_out = strcmp(r->to->name, "charSet") == 0 || strcmp(r->to->name, "char") == 0;
    const int utf8_in = strcmp(r->from->name, "utf8String") == 0;
    unit_at = utf8_in ? utf8_unit : big5_unit;
    announced_at = utf8_in ? utf8_announced : big5_announced;

    out_buffer_size = (size_t)out_per_byte * (window + prefix_room) * (wide_in ? sizeof(wchar_t) : 1);
    out_buffer = malloc(out_buffer_size);
    if (out_buffer == NULL) {
        say(0, N_("out of memory"));
        return 2;
    }
    return 0;
}

/* Standard output, the file of -o, or a file beside it when it is also an
   input: 0, or the exit status. */
static int open_output(const struct request *r)
{
    out = stdout;
    if (r->output != NULL && strcmp(r->output, "-") != 0) {
        out_name = r->output;
        out = output_is_an_input(r->output, r->inputs, r->input_count) ? open_replacement(r->output)
                                                                        : fopen(r->output, "wb");
        if (out == NULL) {
            say(errno, N_("cannot open %s"), r->output);
            return 1;
        }
    }
    notation.out = out;
    return 0;
}

/* Each input in turn, standard input when there are none: whether one of
   them could not be opened or read. */
static int convert_inputs(const struct request *r)
{
    if (r->input_count == 0)
        return !convert_stream(stdin, NULL);
    int failed = 0;
    for (int i = 0; i < r->input_count; i++) {
        const int is_stdin = strcmp(r->inputs[i], "-") == 0;
        FILE *in = is_stdin ? stdin : fopen(r->inputs[i], "rb");
        if (in == NULL) {
            say(errno, N_("cannot open %s"), r->inputs[i]);
            failed = 1;
            continue;
        }
        errno = 0;
        failed |= !convert_stream(in, is_stdin ? NULL : r->inputs[i]);
        if (!is_stdin)
            fclose(in);
        else
            clearerr(stdin);
    }
    return failed;
}

/* The output written out, and put in the place of the input it replaces:
   0, or the exit status. */
static int close_output(const struct request *r)
{
    if (ct_out && readable)
        ct_notation_end(&notation);
    if (fflush(out) != 0 || ferror(out) || (out != stdout && fclose(out) != 0)) {
        if (replacement[0] != '\0')
            unlink(replacement);
        write_failed();
    }
    if (replacement[0] != '\0' && rename(replacement, replaced) != 0) {
        say(errno, N_("cannot replace %s"), r->output);
        unlink(replacement);
        return 1;
    }
    return 0;
}

/* The count of unconvertible input, after the places listed: how many. */
static long long report_unconvertible(void)
{
    if (silent)
        return places_found;
    if (places_found > places_shown)
        say(0, N_("... and %lld more"), places_found - places_shown);
    if (places_found > 0)
        say(0, N_("%lld unconvertible"), places_found);
    return places_found;
}

int main(int argc, char **argv)
{
    open_messages();
    struct request r = {0};
    const char *from_name = NULL, *to_name = NULL;
    int status = parse_options(argc, argv, &r, &from_name, &to_name);
    if (status == go_on)
        status = parse_operands(argc, argv, &r, from_name, to_name);
    if (status != go_on)
        return status;
    if ((status = open_conversion(&r)) != 0 || (status = choose_forms(&r)) != 0 || (status = open_output(&r)) != 0)
        return status;
    const int failed = convert_inputs(&r);
    if ((status = close_output(&r)) != 0)
        return status;
    _XlcCloseConverter(conv);
    _XlcCloseConverter(locator);
    free(out_buffer);
    const long long unconvertible = report_unconvertible();
    return failed || unconvertible > 0 ? 1 : 0;
}
