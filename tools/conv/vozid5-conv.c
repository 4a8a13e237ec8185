/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* vozid5-conv: runs one of the Big5 locale's conversions through the real
   libX11 on files or standard input, in bounded memory, as iconv(1) runs
   the C library's.

     vozid5-conv [-r] [-o OUTPUT] FROM TO [FILE...]

   FROM and TO are libX11's type names: multiByte (Big5 text), wideChar,
   charSet, char, compoundText.  Big5 text comes and goes as bytes; wide
   characters are read from and written as Big5 text through the C
   library; charset segments are written one a line, as the charset's name,
   the bytes in hex and the text.  -r writes Compound Text with its escape
   sequences spelled out.  Input that cannot be converted is reported on
   standard error by its offset (for Compound Text input, the byte range
   that held it), the first few places one a line, then how many more, then
   the count.

   The input goes to the converter in windows of at most `window` bytes,
   each cut where no character, escape sequence or segment is split.  The
   Compound Text converters start every call with Compound Text's initial
   designations, so a window of Compound Text is preceded by the
   designations in force where it was cut.

   The module is reached the way a client reaches it: through the registrar
   (run as vozid5-run vozid5-conv ...) or a libX11 that loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "ct_tokens.h"
#include "windows.h"
#include "xlc_client.h"

/* Puts a converter back to its initial state, as libX11 does before each
   text it converts. */
void _XlcResetConverter(XlcConv conv);

#ifndef VOZID5_VERSION
#define VOZID5_VERSION "unknown"
#endif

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

static int readable, wide_in, wide_out, segments_out, ct_in, ct_out;
static XlcConv conv;
static FILE *out;
static const char *out_name = "standard output";
static int discard;            /* while locating: convert, write nothing */
static char *out_buffer;       /* what one call writes */
static size_t out_buffer_size;

/* The places reported so far, and those counted past the cap. */
static long long places_shown, places_more, unconvertible;

static void place(const char *input_name, const char *fmt, long long a, long long b)
{
    if (places_shown >= shown_places) {
        places_more++;
        return;
    }
    places_shown++;
    fprintf(stderr, "%s: ", program);
    if (input_name)
        fprintf(stderr, "%s: ", input_name);
    fprintf(stderr, fmt, a, b);
    fputc('\n', stderr);
}

static void write_failed(void)
{
    fprintf(stderr, "%s: cannot write to %s: %s\n", program, out_name, strerror(errno ? errno : EIO));
    exit(1);
}

static int is_lead(unsigned char b) { return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9); }

/* The length of the Big5 text unit at b: a lead byte and the byte after
   it, or one byte. */
static size_t big5_unit(const unsigned char *b, size_t n) { return n >= 2 && is_lead(b[0]) ? 2 : 1; }

/* ---------------------------------------------------------------------------
   Output */

static void put_bytes(const void *p, size_t n)
{
    if (n > 0 && fwrite(p, 1, n, out) != n)
        write_failed();
}

static void write_readable_ct(const unsigned char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (b[i] == 0x1B) {
            fputs("<ESC", out);
            size_t j = i + 1;
            while (j < n && b[j] >= 0x20 && b[j] <= 0x2F)
                fprintf(out, " %c", b[j++]);
            if (j < n)
                fprintf(out, " %c", b[j]);
            fputs(">", out);
            i = j;
        } else if (b[i] >= 0x80 || (b[i] < 0x20 && b[i] != '\n' && b[i] != '\t')) {
            fprintf(out, "[%02X]", b[i]);
        } else {
            fputc(b[i], out);
        }
    }
}

static void write_output(const char *o, size_t n, XlcCharSet charset)
{
    if (discard)
        return;
    if (segments_out) {
        fprintf(out, "%-14s", charset ? charset->name : "(none)");
        for (size_t i = 0; i < n; i++)
            fprintf(out, " %02X", (unsigned char)o[i]);
        fputc('\t', out);
        for (size_t i = 0; i < n; i++)
            fputc(o[i] == '\n' ? ' ' : o[i], out);
        fputc('\n', out);
    } else if (wide_out) {
        const wchar_t *w = (const wchar_t *)o;
        for (size_t i = 0; i < n / sizeof(wchar_t); i++) {
            char mb[MB_LEN_MAX];
            mbstate_t state = {0};
            size_t k = wcrtomb(mb, w[i], &state);
            put_bytes(mb, k == (size_t)-1 ? 0 : k);
        }
    } else if (ct_out && readable) {
        write_readable_ct((const unsigned char *)o, n);
    } else {
        put_bytes(o, n);
    }
    if (ferror(out))
        write_failed();
}

/* ---------------------------------------------------------------------------
   Conversion */

/* Converts a piece of input, all of it, and returns its unconvertible
   count.  in_bytes is a whole number of units (bytes, or wide
   characters). */
static long long convert_piece(const char *in, size_t in_bytes)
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
        const int r = _XlcConvert(conv, &from, &from_left, &to, &to_left, args, 1);
        if (r < 0 || from_left == before) {
            /* Nothing taken: the next unit cannot be converted at all. */
            from = (XPointer)in + (units - before + 1) * unit;
            from_left = before - 1;
            count++;
            continue;
        }
        write_output(out_buffer, (size_t)(to - (XPointer)out_buffer), charset);
        /* A segment converter leaves the next run for the next call; the
           others take everything, given the room. */
        count += r;
    }
    return count;
}

/* Lists the unconvertible units of a piece of Big5 text or of wide
   characters by offset, halving the piece until each unconvertible unit
   stands alone.  `count` is the piece's own count. */
static void locate(const char *input_name, const char *in, size_t n, long long base, long long count)
{
    if (count <= 0 || n == 0)
        return;
    const size_t unit = wide_in ? sizeof(wchar_t) : big5_unit((const unsigned char *)in, n);
    if (unit >= n) {
        if (wide_in)
            place(input_name, "unconvertible at character %lld", base, 0);
        else
            place(input_name, "unconvertible at byte %lld", base, 0);
        return;
    }
    size_t mid = 0;
    if (wide_in)
        mid = n / sizeof(wchar_t) / 2 * sizeof(wchar_t);
    else
        while (mid < n / 2)
            mid += big5_unit((const unsigned char *)in + mid, n - mid);
    if (mid == 0 || mid >= n)
        mid = unit;
    discard++;
    const long long left = convert_piece(in, mid);
    const long long right = convert_piece(in + mid, n - mid);
    discard--;
    locate(input_name, in, mid, base, left);
    locate(input_name, in + mid, n - mid, base + (long long)(wide_in ? mid / sizeof(wchar_t) : mid), right);
}

/* The input buffer: the window, after room for the designations that go
   before it. */
static unsigned char storage[prefix_room + window];
static unsigned char *const data = storage + prefix_room;
static wchar_t wide[window];

/* Converts one input stream.  False when it could not be read. */
static int convert_stream(FILE *in, const char *input_name)
{
    const char *shown_name = input_name;  /* null for standard input */
    size_t held = 0;
    long long offset = 0, characters = 0;
    int at_end = 0;
    struct ct_scan ct = ct_scan_start(), ct_after = ct_scan_start();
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
            fprintf(stderr, "%s: cannot read %s: %s\n", program, input_name ? input_name : "standard input",
                    strerror(errno ? errno : EIO));
            return 0;
        }
        if (held == 0)
            break;

        size_t cut = held;
        if (ct_in) {
            cut = ct_last_boundary(data, held, &ct, &ct_after);
            if (at_end || cut == 0) {
                cut = held;  /* the rest, or a window that nothing ends */
                ct_after = ct;
            }
        } else if (!at_end) {
            /* After the last whole Big5 character. */
            size_t i = 0;
            while (i < held) {
                const size_t len = is_lead(data[i]) ? 2 : 1;
                if (i + len > held)
                    break;
                i += len;
            }
            cut = i;
        }

        long long count;
        if (ct_in) {
            /* The designations in force where the window begins, whose
               own count (an unknown designation counts) is taken off. */
            unsigned char prefix[prefix_room];
            const size_t p = ct_prefix(&ct, prefix);
            memcpy(data - p, prefix, p);
            long long prefix_count = 0;
            if (p > 0) {
                discard++;
                prefix_count = convert_piece((const char *)prefix, p);
                discard--;
            }
            count = convert_piece((const char *)data - p, cut + p) - prefix_count;
            if (count > 0)
                place(shown_name, "unconvertible in bytes %lld to %lld", offset, offset + (long long)cut - 1);
            ct = ct_after;
        } else if (wide_in) {
            /* Big5 text to wide characters, each byte the C library
               refuses counted as unconvertible. */
            size_t n = 0;
            count = 0;
            for (size_t i = 0; i < cut;) {
                size_t k = mbrtowc(&wide[n], (const char *)data + i, cut - i, &state);
                if (k == (size_t)-1 || k == (size_t)-2) {
                    memset(&state, 0, sizeof state);
                    place(shown_name, "not Big5 text at byte %lld", offset + (long long)i, 0);
                    count++, i++;
                    continue;
                }
                i += k == 0 ? 1 : k, n++;
            }
            const long long skipped = convert_piece((const char *)wide, n * sizeof(wchar_t));
            locate(shown_name, (const char *)wide, n * sizeof(wchar_t), characters, skipped);
            count += skipped;
            characters += (long long)n;
        } else {
            count = convert_piece((const char *)data, cut);
            locate(shown_name, (const char *)data, cut, offset, count);
        }
        unconvertible += count;
        memmove(data, data + cut, held - cut);
        held -= cut;
        offset += (long long)cut;
    }
    return 1;
}

/* ---------------------------------------------------------------------------
   The command */

static const struct {
    const char *name, *what;
} types[] = {
    {"multiByte", "Big5 text"},
    {"wideChar", "wide characters, read and written as Big5 text"},
    {"charSet", "charset segments, one a line: charset, bytes in hex, text"},
    {"char", "one character a line, as charSet (output only)"},
    {"compoundText", "Compound Text"},
};

static void usage(FILE *f)
{
    fprintf(f,
            "Usage: %s [OPTION...] FROM TO [FILE...]\n"
            "Convert text with one of the zh_TW.BIG5 locale's conversions, through libX11.\n"
            "\n"
            "  -o, --output=FILE  write the output to FILE instead of standard output\n"
            "  -r, --readable     write Compound Text with its escape sequences spelled out\n"
            "      --help         print this help and exit\n"
            "      --version      print the version and exit\n"
            "\n"
            "FROM and TO are libX11's types:\n",
            program);
    for (size_t i = 0; i < sizeof types / sizeof *types; i++)
        fprintf(f, "  %-13s %s\n", types[i].name, types[i].what);
    fprintf(f,
            "\n"
            "With no FILE, or when FILE is -, read standard input.  With a libX11 that\n"
            "cannot load locale modules (Debian's), run it as vozid5-run vozid5-conv ....\n"
            "\n"
            "Exit status: 0 if all input was converted; 1 if some of it could not be, or\n"
            "an input could not be read or the output not written; 2 on a usage error or\n"
            "when the conversion cannot be had.\n");
}

static int known_type(const char *name)
{
    for (size_t i = 0; i < sizeof types / sizeof *types; i++)
        if (strcmp(name, types[i].name) == 0)
            return 1;
    return 0;
}

/* Whether a converter's procedure is the module's. */
static int from_module(XlcConv c)
{
    Dl_info where;
    return c != NULL && dladdr((void *)c->methods->convert, &where) != 0 && where.dli_fname != NULL &&
           strstr(where.dli_fname, "vozid5.so.2") != NULL;
}

int main(int argc, char **argv)
{
    enum { opt_help = 256, opt_version };
    static const struct option options[] = {
        {"output", required_argument, NULL, 'o'},
        {"readable", no_argument, NULL, 'r'},
        {"help", no_argument, NULL, opt_help},
        {"version", no_argument, NULL, opt_version},
        {NULL, 0, NULL, 0},
    };
    const char *output = NULL;
    int c;
    opterr = 0;
    while ((c = getopt_long(argc, argv, "o:r", options, NULL)) != -1) {
        switch (c) {
        case 'o':
            output = optarg;
            break;
        case 'r':
            readable = 1;
            break;
        case opt_help:
            usage(stdout);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        case opt_version:
            printf("%s (vozid5) %s\n", program, VOZID5_VERSION);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        default:
            if (optopt == 'o')
                fprintf(stderr, "%s: option -o needs a file name\n", program);
            else if (optopt)
                fprintf(stderr, "%s: unknown option -%c\n", program, optopt);
            else
                fprintf(stderr, "%s: unknown option %s\n", program, argv[optind - 1]);
            fprintf(stderr, "Try '%s --help' for more information.\n", program);
            return 2;
        }
    }
    if (argc - optind < 2) {
        fprintf(stderr, "%s: FROM and TO are needed\n", program);
        fprintf(stderr, "Usage: %s [OPTION...] FROM TO [FILE...]; try '%s --help'\n", program, program);
        return 2;
    }
    const char *from_type = argv[optind], *to_type = argv[optind + 1];
    for (int i = 0; i < 2; i++) {
        const char *t = i == 0 ? from_type : to_type;
        if (!known_type(t) || (i == 0 && strcmp(t, "char") == 0)) {
            fprintf(stderr, "%s: unknown %s type %s (types: multiByte wideChar charSet char compoundText;"
                            " char is for output only)\n", program, i == 0 ? "input" : "output", t);
            return 2;
        }
    }
    /* The character type of the Big5 locale, through which wide characters
       are read and written; the messages stay the C locale's. */
    if (setlocale(LC_CTYPE, "zh_TW.BIG5") == NULL) {
        fprintf(stderr, "%s: the glibc locale zh_TW.BIG5 is missing (run vozid5-check for the fix)\n", program);
        return 2;
    }
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    conv = lcd ? _XlcOpenConverter(lcd, from_type, lcd, to_type) : NULL;
    if (conv == NULL) {
        fprintf(stderr, "%s: libX11 has no %s to %s conversion in zh_TW.BIG5%s\n", program, from_type, to_type,
                lcd ? "" : " (no locale data: run vozid5-check)");
        return 2;
    }
    /* Is the module what serves the locale?  Either the procedure is its
       own, or libX11 built the conversion on the locale's converters,
       which are the module's when its Compound Text encoder is. */
    if (!from_module(conv)) {
        XlcConv probe = _XlcOpenConverter(lcd, "multiByte", lcd, "compoundText");
        if (!from_module(probe))
            fprintf(stderr, "%s: warning: libX11's own converters serve zh_TW.BIG5, not the module's;"
                            " run it as vozid5-run %s (vozid5-check tells why)\n", program, program);
        if (probe)
            _XlcCloseConverter(probe);
    }
    wide_in = strcmp(from_type, "wideChar") == 0;
    wide_out = strcmp(to_type, "wideChar") == 0;
    ct_in = strcmp(from_type, "compoundText") == 0;
    ct_out = strcmp(to_type, "compoundText") == 0;
    segments_out = strcmp(to_type, "charSet") == 0 || strcmp(to_type, "char") == 0;

    out_buffer_size = (size_t)out_per_byte * (window + prefix_room) * (wide_in ? sizeof(wchar_t) : 1);
    out_buffer = malloc(out_buffer_size);
    if (out_buffer == NULL) {
        fprintf(stderr, "%s: out of memory\n", program);
        return 2;
    }
    out = stdout;
    if (output != NULL && strcmp(output, "-") != 0) {
        out = fopen(output, "wb");
        out_name = output;
        if (out == NULL) {
            fprintf(stderr, "%s: cannot open %s: %s\n", program, output, strerror(errno));
            return 1;
        }
    }

    int failed = 0;
    if (optind + 2 >= argc) {
        failed |= !convert_stream(stdin, NULL);
    } else {
        for (int i = optind + 2; i < argc; i++) {
            const int is_stdin = strcmp(argv[i], "-") == 0;
            FILE *in = is_stdin ? stdin : fopen(argv[i], "rb");
            if (in == NULL) {
                fprintf(stderr, "%s: cannot open %s: %s\n", program, argv[i], strerror(errno));
                failed = 1;
                continue;
            }
            errno = 0;
            failed |= !convert_stream(in, is_stdin ? NULL : argv[i]);
            if (!is_stdin)
                fclose(in);
            else
                clearerr(stdin);
        }
    }
    if (fflush(out) != 0 || ferror(out) || (out != stdout && fclose(out) != 0))
        write_failed();
    _XlcCloseConverter(conv);
    free(out_buffer);
    if (places_more > 0)
        fprintf(stderr, "%s: ... and %lld more\n", program, places_more);
    if (unconvertible > 0)
        fprintf(stderr, "%s: %lld unconvertible\n", program, unconvertible);
    return failed || unconvertible > 0 ? 1 : 0;
}
