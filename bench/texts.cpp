// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "texts.h"

#include <errno.h>
#include <iconv.h>

#include "bridge.h"
#include "procedures.h"

namespace vozid5::bench {

const std::vector<bytes> &big5_characters()
{
    static const std::vector<bytes> chars = [] {
        std::vector<bytes> all;
        for (int lead = 0; lead < 256; lead++)
            for (int trail = 0; trail < 256; trail++) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                if (isbig5(pair))
                    all.emplace_back(reinterpret_cast<const char *>(pair), 2);
            }
        return all;
    }();
    return chars;
}

const std::vector<bytes> &mapped_big5_characters()
{
    static const std::vector<bytes> chars = [] {
        std::vector<bytes> mapped;
        iconv_t cd = iconv_open("EUC-TW", "BIG5");
        for (const bytes &c : big5_characters()) {
            char out[8];
            char *i = const_cast<char *>(c.data()), *o = out;
            size_t il = 2, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &i, &il, &o, &ol) != size_t(-1))
                mapped.push_back(c);
        }
        iconv_close(cd);
        return mapped;
    }();
    return chars;
}

bytes realistic_text(size_t size)
{
    const std::vector<bytes> &chars = mapped_big5_characters();
    static const char *words[] = {"the", "X", "window", "Big5", "title", "2026", "ok", "compound"};
    bytes t;
    size_t c = 0, w = 0, run = 1;
    auto add = [&](const bytes &piece) {
        if (t.size() + piece.size() > size)
            return false;
        t += piece;
        return true;
    };
    while (t.size() < size) {
        for (size_t k = 0; k < run; k++)
            if (!add(chars[c++ % chars.size()]))
                return t + bytes(size - t.size(), ' ');
        run = run % 12 + 1;
        add(" ");
        add(words[w++ % 8]);
        add(w % 9 == 0 ? "\n" : " ");
    }
    return t;
}

bytes ascii_text(size_t size)
{
    bytes t;
    while (t.size() < size)
        t += "The quick brown fox jumps over the lazy dog 0123456789.\n";
    t.resize(size);
    return t;
}

bytes chinese_text(size_t size)
{
    const std::vector<bytes> &chars = mapped_big5_characters();
    bytes t;
    for (size_t c = 0; t.size() + 2 <= size; c++)
        t += chars[c % chars.size()];
    return t;
}

bytes alternating_text(size_t size)
{
    const std::vector<bytes> &chars = mapped_big5_characters();
    bytes t;
    for (size_t c = 0; t.size() + 3 <= size; c++) {
        t += char('a' + c % 26);
        t += chars[c % chars.size()];
    }
    return t;
}

bytes every_character_text()
{
    bytes t;
    for (const bytes &c : big5_characters())
        t += c;
    return t;
}

bytes prefix_of(const bytes &big5, size_t size)
{
    size_t end = 0;
    while (end < big5.size()) {
        const size_t next = end + (is_high(static_cast<unsigned char>(big5[end])) && end + 1 < big5.size() ? 2 : 1);
        if (next > size)
            break;
        end = next;
    }
    return big5.substr(0, end);
}

size_t characters_of(const bytes &big5)
{
    size_t n = 0;
    for (size_t i = 0; i < big5.size(); n++)
        i += i + 1 < big5.size() && isbig5(reinterpret_cast<const unsigned char *>(big5.data()) + i) ? 2 : 1;
    return n;
}

bytes iconv_all(const char *to, const char *from, const bytes &in)
{
    iconv_t cd = iconv_open(to, from);
    bytes out(in.size() * 4 + 16, '\0');
    char *i = const_cast<char *>(in.data()), *o = out.data();
    size_t il = in.size(), ol = out.size();
    while (il > 0 && iconv(cd, &i, &il, &o, &ol) == size_t(-1) && errno != E2BIG) {
        const size_t skip = is_high(static_cast<unsigned char>(*i)) && il >= 2 ? 2 : 1;
        i += skip, il -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

std::vector<wchar_t> wide_of(const bytes &big5)
{
    std::vector<wchar_t> w;
    w.reserve(big5.size());
    const auto *p = reinterpret_cast<const unsigned char *>(big5.data());
    for (size_t i = 0; i < big5.size();) {
        const size_t length = i + 1 < big5.size() && isbig5(p + i) ? 2 : 1;
        wchar_t wc;
        mbstate_t state{};
        if (mbrtowc(&wc, reinterpret_cast<const char *>(p + i), length, &state) == length || (p[i] == 0 && length == 1))
            w.push_back(p[i] == 0 ? L'\0' : wc);
        i += length;
    }
    return w;
}

}  // namespace vozid5::bench
