/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
#define _GNU_SOURCE
#include "records.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host.h"

#ifndef VOZID5_LIBX11_BUILD_ID
#define VOZID5_LIBX11_BUILD_ID ""
#endif

/* Why this libX11's records do not fit, for vozid5-check; null when they
   do. */
__attribute__((visibility("default"))) const char *vozid5_registrar_records;
static char why[256];

/* ---------------------------------------------------------------------------
   The build ID of the object that holds libX11's procedures */

struct build_id_search {
    const void *base;
    char hex[2 * 64 + 1];
};

static void hex_of(const unsigned char *b, size_t n, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = digits[b[i] >> 4];
        out[2 * i + 1] = digits[b[i] & 0xF];
    }
    out[2 * n] = '\0';
}

/* Whether the object dl_iterate_phdr describes is the one mapped at
   `base`: its ELF header, the start of its first segment, is there. */
static int is_mapped_at(const struct dl_phdr_info *info, const void *base)
{
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0)
            return (const void *)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr) == base;
    return 0;
}

static int find_build_id(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    struct build_id_search *search = data;
    if (!is_mapped_at(info, search->base))
        return 0;
    /* The notes are mapped with the object. */
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_NOTE)
            continue;
        const unsigned char *p = (const unsigned char *)(info->dlpi_addr + ph->p_vaddr);
        const unsigned char *end = p + ph->p_memsz;
        while ((size_t)(end - p) >= sizeof(ElfW(Nhdr))) {
            const ElfW(Nhdr) *note = (const ElfW(Nhdr) *)(const void *)p;
            const size_t name_size = (note->n_namesz + 3) & ~3u, desc_size = (note->n_descsz + 3) & ~3u;
            const unsigned char *name = p + sizeof *note, *desc = name + name_size;
            if ((size_t)(end - name) < name_size + desc_size)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && memcmp(name, "GNU", 4) == 0 &&
                note->n_descsz <= 64) {
                hex_of(desc, note->n_descsz, search->hex);
                return 1;
            }
            p = desc + desc_size;
        }
    }
    return 1;  /* libX11, without a build ID */
}

/* ---------------------------------------------------------------------------
   Reading records that may not be what they are declared to be

   Every read of the probe goes through a pipe: writing from an address
   that is not readable fails with EFAULT instead of faulting, so a record
   laid out otherwise gives a wrong value, never a crash. */

static int probe_pipe[2] = {-1, -1};

static int copy_in(void *to, const void *from, size_t n)
{
    if (from == NULL)
        return 0;
    const ssize_t written = write(probe_pipe[1], from, n);
    if (written <= 0)
        return 0;
    return read(probe_pipe[0], to, (size_t)written) == written && (size_t)written == n;
}

/* Whether the string at `from` is exactly `expected`. */
static int string_is(const char *from, const char *expected)
{
    char copy[64];
    const size_t n = strlen(expected) + 1;
    return n <= sizeof copy && copy_in(copy, from, n) && memcmp(copy, expected, n) == 0;
}

/* Whether `from` points to a readable string of at most 63 bytes. */
static int is_string(const char *from)
{
    for (size_t i = 0; i < 64; i++) {
        char c;
        if (!copy_in(&c, from + i, 1))
            return 0;
        if (c == '\0')
            return 1;
    }
    return 0;
}

/* The C locale's data read as xlc_host.h declares it: what libX11's own
   locale description of the C locale says, field by field.  Null when
   it reads so, else what does not. */
static const char *misread_c_locale(XLCd lcd)
{
    XLCdRec rec;
    XLCdGenericCore core;
    if (!copy_in(&rec, lcd, sizeof rec) || !copy_in(&core, rec.core, sizeof core))
        return "the locale data record";
    if (!string_is(core.core.name, "C"))
        return "the core part (name)";
    if (!string_is(core.pub.siname, "C") || core.pub.codeset != NULL || !is_string(core.pub.encoding_name))
        return "the public part (names and code set)";
    if (core.pub.mb_cur_max != 1 || core.pub.is_state_depend != 0 || !is_string(core.pub.default_string))
        return "the public part (mb_cur_max, state, default string)";
    if (core.gen.codeset_num < 1 || core.gen.codeset_num > 64)
        return "the generic part (number of code sets)";
    CodeSet first;
    CodeSetRec codeset;
    XlcCharSet charset;
    XlcCharSetRec set;
    if (!copy_in(&first, core.gen.codeset_list, sizeof first) || !copy_in(&codeset, first, sizeof codeset) ||
        codeset.num_charsets < 1 || codeset.num_charsets > 64)
        return "the code set record";
    if (!copy_in(&charset, codeset.charset_list, sizeof charset) || !copy_in(&set, charset, sizeof set))
        return "the charset record";
    if (!string_is(set.name, "ISO8859-1:GL") || !string_is(set.encoding_name, "ISO8859-1") || set.char_size != 1 ||
        set.set_size != 94 || !is_string(set.ct_sequence))
        return "the charset record (ISO8859-1:GL)";
    return NULL;
}

/* Whether this login has been told of this libX11 already.  The first
   client that finds it leaves a note, named by its build ID, in the
   login's runtime directory and tells; the others find the note and stay
   quiet, so that the line reaches the user once a login instead of on
   the standard error of every client (vozid5-check says it whenever it is
   run).  Without a runtime directory, every client tells. */
static int told_before(const char *build_id)
{
    const char *dir = secure_getenv("XDG_RUNTIME_DIR");
    if (dir == NULL || dir[0] != '/')
        return 0;
    char note[PATH_MAX];
    if (snprintf(note, sizeof note, "%s/vozid5-records-%s", dir, build_id[0] ? build_id : "unknown") >=
        (int)sizeof note)
        return 0;
    const int fd = open(note, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    const ssize_t written = write(fd, why, strlen(why));
    (void)written;  /* the note is its name; its text is for the curious */
    close(fd);
    return 0;
}

int host_records_fit(void)
{
    Dl_info libx11;
    if (dladdr((void *)host.create_lc, &libx11) == 0 || libx11.dli_fname == NULL)
        libx11.dli_fname = "libX11", libx11.dli_fbase = NULL;
    struct build_id_search search = {.base = libx11.dli_fbase};
    dl_iterate_phdr(find_build_id, &search);
    if (VOZID5_LIBX11_BUILD_ID[0] != '\0' && strcmp(search.hex, VOZID5_LIBX11_BUILD_ID) == 0)
        return 1;

    /* Another libX11: its records are read as they are declared, from
       locale data of its own making. */
    const char *misread = "no locale data for the C locale";
    if (pipe2(probe_pipe, O_CLOEXEC) == 0) {
        XLCd lcd = host.create_lc("C", *host.generic_methods);
        if (lcd != NULL) {
            misread = misread_c_locale(lcd);
            host.destroy_lc(lcd);
        }
        close(probe_pipe[0]);
        close(probe_pipe[1]);
    } else {
        misread = "no pipe to read them through";
    }
    if (misread == NULL)
        return 1;
    snprintf(why, sizeof why, "%s does not lay out %s as the libX11 vozid5 was built for", libx11.dli_fname,
             misread);
    vozid5_registrar_records = why;
    if (!told_before(search.hex))
        fprintf(stderr, "vozid5: %s; the registrar steps aside, and Big5 clients get libX11's own locale "
                        "(vozid5-check says what to do)\n", why);
    return 0;
}
