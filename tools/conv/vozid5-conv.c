/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* vozid5-conv: runs one of the Big5 locale's conversions through the real
   libX11 on a file or standard input, in bounded memory.

     vozid5-conv [-r] FROM TO [FILE]

   FROM and TO are libX11's type names: multiByte (Big5 text), wideChar,
   charSet, char, compoundText.  Big5 text comes and goes as bytes; wide
   characters are read from and written as Big5 text through the C
   library; charset segments are written one a line, as the charset's name,
   the bytes in hex and the text.  -r writes Compound Text with its escape
   sequences spelled out.  Input that cannot be converted is reported on
   standard error with its count and its byte offsets (for Compound Text
   input, the byte range that held it); the exit status is 0 when
   everything converted, 1 when something did not, 2 on errors.

   The module is reached the way a client reaches it: through the registrar
   (run as vozid5-run vozid5-conv ...) or a libX11 that loads it. */
#define _GNU_SOURCE
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "xlc_client.h"

enum { chunk_size = 64 * 1024, max_chunk = 4 * 1024 * 1024 };

static const char *from_type, *to_type;
static int readable, wide_in, wide_out, segments_out, ct_in, ct_out;
static XlcConv conv;
static long long unconvertible, reported;
static FILE *out;

static int is_lead(unsigned char b) { return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9); }

/* Where a chunk of input may be cut so that no character and no escape
   sequence is split: before the last ESC for Compound Text, after the
   last whole character for Big5 text. */
static size_t safe_cut(const unsigned char *b, size_t n, int at_end)
{
    if (at_end)
        return n;
    if (ct_in) {
        for (size_t i = n; i > 0; i--)
            if (b[i - 1] == 0x1B)
                return i - 1;
        return 0;
    }
    size_t i = 0, cut = 0;
    while (i < n) {
        size_t len = is_lead(b[i]) ? 2 : 1;
        if (i + len > n)
            break;
        i += len;
        cut = i;
    }
    return cut;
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
    if (segments_out) {
        fprintf(out, "%-14s", charset ? charset->name : "(none)");
        for (size_t i = 0; i < n; i++)
            fprintf(out, " %02X", (unsigned char)o[i]);
        fprintf(out, "\t");
        for (size_t i = 0; i < n; i++)
            fputc(o[i] == '\n' ? ' ' : o[i], out);
        fputc('\n', out);
    } else if (wide_out) {
        const wchar_t *w = (const wchar_t *)o;
        for (size_t i = 0; i < n / sizeof(wchar_t); i++) {
            char mb[MB_LEN_MAX];
            mbstate_t state = {0};
            size_t k = wcrtomb(mb, w[i], &state);
            fwrite(mb, 1, k == (size_t)-1 ? 0 : k, out);
        }
    } else if (ct_out && readable) {
        write_readable_ct((const unsigned char *)o, n);
    } else {
        fwrite(o, 1, n, out);
    }
}

/* Converts one piece of input, all of it, and returns its unconvertible
   count. */
static int convert_piece(const char *in, int in_bytes)
{
    static wchar_t buffer[2 * max_chunk];  /* room for what any piece yields */
    const int unit = wide_in ? (int)sizeof(wchar_t) : 1;
    const int units = in_bytes / unit;
    XPointer from = (XPointer)in;
    int from_left = units, count = 0;
    while (from_left > 0) {
        XPointer to = (XPointer)buffer;
        int to_left = (int)(wide_out ? sizeof buffer / sizeof *buffer : sizeof buffer);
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
        write_output((const char *)buffer, (size_t)(to - (XPointer)buffer), charset);
        /* A segment converter leaves the next run for the next call;
           the others take everything, given the room. */
        count += r;
    }
    return count;
}

/* The unconvertible characters of a piece of Big5 text or wide text, one
   by one, by offset (at most 100 are listed). */
static void report_offsets(const char *in, int in_bytes, long long base)
{
    const int unit = wide_in ? (int)sizeof(wchar_t) : 1;
    FILE *saved = out;
    out = fopen("/dev/null", "w");
    for (int i = 0; i < in_bytes && reported < 100;) {
        int len = unit;
        if (!wide_in && is_lead((unsigned char)in[i]) && i + 1 < in_bytes)
            len = 2;
        if (convert_piece(in + i, len) > 0) {
            fprintf(stderr, "unconvertible at %s %lld\n", wide_in ? "character" : "byte", base + i / unit);
            reported++;
        }
        i += len;
    }
    fclose(out);
    out = saved;
}

int main(int argc, char **argv)
{
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "-r") == 0)
        readable = 1, arg++;
    if (argc - arg < 2 || argc - arg > 3) {
        fprintf(stderr, "usage: vozid5-conv [-r] FROM TO [FILE]\n"
                        "  types: multiByte wideChar charSet char compoundText\n");
        return 2;
    }
    from_type = argv[arg];
    to_type = argv[arg + 1];
    FILE *in = argc - arg == 3 ? fopen(argv[arg + 2], "rb") : stdin;
    if (in == NULL) {
        perror(argv[arg + 2]);
        return 2;
    }
    if (setlocale(LC_ALL, "zh_TW.BIG5") == NULL) {
        fprintf(stderr, "the glibc locale zh_TW.BIG5 is missing: run vozid5-check\n");
        return 2;
    }
    XLCd lcd = _XOpenLC("zh_TW.BIG5");
    conv = lcd ? _XlcOpenConverter(lcd, from_type, lcd, to_type) : NULL;
    if (conv == NULL) {
        fprintf(stderr, "libX11 has no %s to %s conversion in zh_TW.BIG5\n", from_type, to_type);
        return 2;
    }
    wide_in = strcmp(from_type, "wideChar") == 0;
    wide_out = strcmp(to_type, "wideChar") == 0;
    ct_in = strcmp(from_type, "compoundText") == 0;
    ct_out = strcmp(to_type, "compoundText") == 0;
    segments_out = strcmp(to_type, "charSet") == 0 || strcmp(to_type, "char") == 0;
    out = stdout;

    static unsigned char data[max_chunk];
    static wchar_t wide[max_chunk];
    size_t held = 0;
    long long offset = 0;
    int at_end = 0;
    mbstate_t state = {0};
    while (!at_end || held > 0) {
        if (!at_end && held < chunk_size) {
            size_t got = fread(data + held, 1, chunk_size, in);
            held += got;
            at_end = got == 0;
            if (!at_end && held < max_chunk)
                continue;
        }
        size_t cut = safe_cut(data, held, at_end || held >= max_chunk - chunk_size);
        if (cut == 0 && !at_end && held < max_chunk - chunk_size)
            continue;
        if (cut == 0)
            cut = held;
        int count;
        if (wide_in) {
            /* Big5 text to wide characters, each byte the C library
               refuses counted as unconvertible. */
            size_t n = 0;
            count = 0;
            for (size_t i = 0; i < cut;) {
                size_t k = mbrtowc(&wide[n], (const char *)data + i, cut - i, &state);
                if (k == (size_t)-1 || k == (size_t)-2) {
                    memset(&state, 0, sizeof state);
                    fprintf(stderr, "not Big5 text at byte %lld\n", offset + (long long)i);
                    count++, i++;
                    continue;
                }
                i += k == 0 ? 1 : k, n++;
            }
            const int skipped = convert_piece((const char *)wide, (int)(n * sizeof(wchar_t)));
            if (skipped > 0)
                report_offsets((const char *)wide, (int)(n * sizeof(wchar_t)), 0);
            count += skipped;
        } else {
            count = convert_piece((const char *)data, (int)cut);
            if (count > 0 && ct_in)
                fprintf(stderr, "%d unconvertible in bytes %lld to %lld\n", count, offset,
                        offset + (long long)cut - 1);
            else if (count > 0)
                report_offsets((const char *)data, (int)cut, offset);
        }
        unconvertible += count;
        memmove(data, data + cut, held - cut);
        held -= cut;
        offset += (long long)cut;
    }
    fflush(out);
    _XlcCloseConverter(conv);
    if (unconvertible > 0) {
        fprintf(stderr, "%lld unconvertible\n", unconvertible);
        return 1;
    }
    return 0;
}
