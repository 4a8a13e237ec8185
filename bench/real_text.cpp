// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Makes the benchmark's real texts in Big5 from what Debian's packages
// install: the Traditional Chinese translations of message catalogs (their
// zh_TW .mo files), one message to a line, or texts in UTF-8 such as
// manual pages (gzip-compressed when their names end in .gz), each whole.
//
//   vozid5-real-text OUTPUT FILE...
//
// A file whose name ends in .mo is read as a catalog.  A character that
// Big5 lacks is left out, and counted on standard error.
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// A catalog: a magic number, a revision, the number of messages, and the
// offsets of two tables (original strings, translations) of (length,
// offset) pairs; written in the byte order of the machine that made it.
struct catalog {
    std::string data;
    bool swapped = false;

    uint32_t word(size_t at) const
    {
        if (at + 4 > data.size())
            return 0;
        uint32_t w;
        memcpy(&w, data.data() + at, 4);
        return swapped ? __builtin_bswap32(w) : w;
    }
};

constexpr uint32_t catalog_magic = 0x950412DE;

// Appends `utf8` to `big5`, converted, leaving out what Big5 lacks; returns
// the number of characters left out.
long append_big5(iconv_t cd, const std::string &utf8, std::string &big5)
{
    long left_out = 0;
    char *in = const_cast<char *>(utf8.data());
    size_t in_left = utf8.size();
    while (in_left > 0) {
        char buffer[4096];
        char *out = buffer;
        size_t out_left = sizeof buffer;
        const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
        big5.append(buffer, size_t(out - buffer));
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        // One UTF-8 character Big5 has not (or a broken byte): skip it.
        left_out++;
        do {
            in++, in_left--;
        } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return left_out;
}

bool ends_with(const std::string &s, const char *end)
{
    const size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// A file's bytes, through gzip when it is compressed.
bool read_file(const std::string &path, std::string &data)
{
    if (!ends_with(path, ".gz")) {
        std::ifstream file(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(file), {});
        return file.is_open();
    }
    const std::string command = "gzip -dc '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        data.append(buffer, n);
    return pclose(pipe) == 0;
}

// The translations of a catalog, one message to a line; false when the
// file is no catalog.
bool append_catalog(iconv_t cd, const std::string &data, std::string &text, long &messages, long &left_out)
{
    catalog c{data};
    c.swapped = c.word(0) != catalog_magic;
    if (c.word(0) != catalog_magic)
        return false;
    const uint32_t count = c.word(8), originals = c.word(12), translations = c.word(16);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t original_length = c.word(originals + 8 * i);
        const uint32_t length = c.word(translations + 8 * i), at = c.word(translations + 8 * i + 4);
        // The empty original is the catalog's header, not a message.
        if (original_length == 0 || length == 0 || size_t(at) + length > c.data.size())
            continue;
        // Plural forms follow one another, each ended by a NUL.
        std::string message = c.data.substr(at, length);
        for (char &ch : message)
            if (ch == '\0')
                ch = '\n';
        left_out += append_big5(cd, message, text);
        text += '\n';
        messages++;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTPUT FILE...\n", argv[0]);
        return 2;
    }
    iconv_t cd = iconv_open("BIG5", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        perror("iconv_open UTF-8 to BIG5");
        return 1;
    }
    std::string text;
    long messages = 0, left_out = 0;
    for (int a = 2; a < argc; a++) {
        std::string data;
        if (!read_file(argv[a], data)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[a]);
            return 1;
        }
        if (!ends_with(argv[a], ".mo")) {
            left_out += append_big5(cd, data, text);
        } else if (!append_catalog(cd, data, text, messages, left_out)) {
            fprintf(stderr, "%s: %s is no message catalog\n", argv[0], argv[a]);
            return 1;
        }
    }
    iconv_close(cd);
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    if (!out) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    fprintf(stderr, "%s: %d files, %ld messages, %zu bytes of Big5, %ld characters without a Big5 form left out\n",
            argv[1], argc - 2, messages, text.size(), left_out);
    return 0;
}
