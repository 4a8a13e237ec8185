// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Re-encodes a Unicode (ISO 10646) BDF font into one of the charsets the
// Chinese locales' font sets ask for, through the system's own conversion:
// each glyph goes to the code that iconv gives its character in Big5, or in
// CNS 11643 plane 1 or 2 (from EUC-TW).  Glyphs without such a code are
// dropped.
//   bdf-reencode big5|cns1|cns2 < UNICODE.bdf > FONT.bdf
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string utf8_of(unsigned cp)
{
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | cp >> 6), s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | cp >> 12), s += char(0x80 | (cp >> 6 & 0x3F)), s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | cp >> 18), s += char(0x80 | (cp >> 12 & 0x3F));
        s += char(0x80 | (cp >> 6 & 0x3F)), s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string convert(iconv_t cd, const std::string &in)
{
    char out[8];
    char *i = const_cast<char *>(in.data()), *o = out;
    size_t il = in.size(), ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &i, &il, &o, &ol) == size_t(-1) || il != 0)
        return {};
    return std::string(out, o);
}

// The glyph's code in the target charset, or -1.
long code_in(const std::string &mode, iconv_t cd, unsigned cp)
{
    const std::string b = convert(cd, utf8_of(cp));
    auto u = [&](size_t k) { return static_cast<unsigned char>(b[k]); };
    if (mode == "big5")
        return b.size() == 2 && u(0) >= 0xA1 ? long(u(0)) << 8 | u(1) : -1;
    if (mode == "cns1")
        return b.size() == 2 && u(0) >= 0xA1 ? long(u(0) & 0x7F) << 8 | (u(1) & 0x7F) : -1;
    return b.size() == 4 && u(0) == 0x8E && u(1) == 0xA2 ? long(u(2) & 0x7F) << 8 | (u(3) & 0x7F) : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "big5" && mode != "cns1" && mode != "cns2") {
        fprintf(stderr, "usage: bdf-reencode big5|cns1|cns2 < UNICODE.bdf > FONT.bdf\n");
        return 2;
    }
    iconv_t cd = iconv_open(mode == "big5" ? "BIG5" : "EUC-TW", "UTF-8");
    if (cd == iconv_t(-1)) {
        perror("iconv_open");
        return 1;
    }
    const char *registry = mode == "big5" ? "BIG5" : "CNS11643.1986";
    const char *encoding = mode == "big5" ? "0" : mode == "cns1" ? "1" : "2";

    std::vector<std::string> header;
    std::map<long, std::string> glyphs;  // by new code, the first glyph kept
    std::string line, glyph;
    long code = -1;
    bool in_glyph = false;
    while (std::getline(std::cin, line)) {
        if (line.rfind("STARTCHAR", 0) == 0) {
            in_glyph = true, glyph.clear(), code = -1;
        }
        if (!in_glyph) {
            if (line.rfind("CHARS ", 0) != 0 && line.rfind("ENDFONT", 0) != 0)
                header.push_back(line);
            continue;
        }
        if (line.rfind("ENCODING ", 0) == 0) {
            const long cp = strtol(line.c_str() + 9, nullptr, 10);
            code = cp > 0 ? code_in(mode, cd, unsigned(cp)) : -1;
            line = "ENCODING " + std::to_string(code);
        }
        glyph += line + "\n";
        if (line.rfind("ENDCHAR", 0) == 0) {
            in_glyph = false;
            if (code >= 0 && !glyphs.count(code))
                glyphs[code] = glyph;
        }
    }
    for (std::string h : header) {
        if (h.rfind("FONT ", 0) == 0) {
            // The XLFD's last two fields are the charset's registry and encoding.
            const size_t last = h.rfind('-'), before = h.rfind('-', last - 1);
            h = h.substr(0, before + 1) + registry + "-" + encoding;
        } else if (h.rfind("CHARSET_REGISTRY", 0) == 0) {
            h = std::string("CHARSET_REGISTRY \"") + registry + "\"";
        } else if (h.rfind("CHARSET_ENCODING", 0) == 0) {
            h = std::string("CHARSET_ENCODING \"") + encoding + "\"";
        }
        std::cout << h << "\n";
    }
    std::cout << "CHARS " << glyphs.size() << "\n";
    for (const auto &[c, g] : glyphs)
        std::cout << g;
    std::cout << "ENDFONT\n";
    iconv_close(cd);
    return 0;
}
