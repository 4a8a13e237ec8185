// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "reading.h"

#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include <vector>

namespace vozid5::bench {
namespace {

constexpr char32_t unreadable = 0xFFFD;

// The system's reading of one character in `from`, 0 when it has none.
char32_t code_of(iconv_t cd, const unsigned char *form, size_t n)
{
    unsigned char out[8];
    char *i = reinterpret_cast<char *>(const_cast<unsigned char *>(form)), *o = reinterpret_cast<char *>(out);
    size_t il = n, ol = sizeof out;
    // Puts the descriptor back in its initial state, so that an earlier failed call leaves no
    // trace in this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly one UTF-32 unit must have come out, which leaves 8 - 4 = 4 bytes of room. A form
    // that gives two code points leaves 0 and counts as having no reading.
    if (iconv(cd, &i, &il, &o, &ol) == size_t(-1) || ol != sizeof out - 4)
        return 0;
    // The low byte comes first: 2D 4E 00 00 is U+4E2D. The top byte is widened to unsigned before
    // its shift, which would otherwise reach the sign bit of an int.
    return char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
}

// Big5 pairs by their two bytes, CNS 11643 characters of planes 1 to 3 by
// plane and the low seven bits of each byte, each read once by iconv.
struct tables {
    std::vector<char32_t> big5, cns;
    // Both vectors start as zeros, and 0 means no reading, so slots that the loops do not reach
    // need no marking. 3 << 14 gives each plane 128 × 128 slots.
    tables() : big5(0x10000), cns(3 << 14)
    {
        iconv_t from_big5 = iconv_open("UTF-32LE", "BIG5"), from_euc = iconv_open("UTF-32LE", "EUC-TW");
        for (size_t pair = 0x8140; pair < 0x10000; pair++) {
            const unsigned char b[2] = {static_cast<unsigned char>(pair >> 8), static_cast<unsigned char>(pair)};
            big5[pair] = code_of(from_big5, b, 2);
        }
        for (int plane = 1; plane <= 3; plane++)
            for (int c1 = 0xA1; c1 <= 0xFE; c1++)
                for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
                    const unsigned char e[4] = {0x8E, static_cast<unsigned char>(0xA0 + plane),
                                                static_cast<unsigned char>(c1), static_cast<unsigned char>(c2)};
                    // Plane 1 is asked for in its two-byte form, hence e + 2; planes 2 and 3 need
                    // the 8E and A0 + plane bytes in front.
                    cns[cns_at(plane, e[2], e[3])] = plane == 1 ? code_of(from_euc, e + 2, 2) : code_of(from_euc, e, 4);
                }
        iconv_close(from_big5);
        iconv_close(from_euc);
    }
    // Masking to seven bits gives the GL and GR forms of a character the same slot. Plane 2 with
    // A1 A1 is 1 << 14 | 0x21 << 7 | 0x21 = 16384 + 4224 + 33 = 20641. The plane must be 1 to 3,
    // or the index falls outside `cns`.
    static size_t cns_at(int plane, unsigned char c1, unsigned char c2)
    {
        return size_t(plane - 1) << 14 | size_t(c1 & 0x7F) << 7 | (c2 & 0x7F);
    }
};

const tables &the_tables()
{
    // Built at the first use, then shared by the readers below for the life of the process.
    static const tables t;
    return t;
}

char32_t or_unreadable(char32_t c) { return c != 0 ? c : unreadable; }

// A byte from 80 up takes the next byte with it whatever that is, so a pair without a reading
// costs one U+FFFD and two bytes. A4 A4 41 reads as U+4E2D and then A; a high byte alone at the
// end reads as one U+FFFD.
void read_big5(const unsigned char *p, size_t n, code_points &out)
{
    const tables &t = the_tables();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += char32_t(p[i++]);
        } else if (i + 1 < n) {
            out += or_unreadable(t.big5[size_t(p[i]) << 8 | p[i + 1]]);
            i += 2;
        } else {
            out += unreadable;
            i++;
        }
    }
}

// Takes the pairs with or without their high bits. An odd last byte becomes one U+FFFD: 5 bytes
// give two characters and one such mark.
void read_cns_pairs(int plane, const unsigned char *p, size_t n, code_points &out)
{
    const tables &t = the_tables();
    for (size_t i = 0; i + 1 < n; i += 2)
        out += or_unreadable(t.cns[tables::cns_at(plane, p[i] | 0x80, p[i + 1] | 0x80)]);
    if (n % 2 != 0)
        out += unreadable;
}

void read_euc_tw(const unsigned char *p, size_t n, code_points &out)
{
    const tables &t = the_tables();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            // The four-byte form comes first; its lead 8E lies below A1, so it cannot be mistaken
            // for the start of a pair. `i + 3 < n` keeps the lookup inside the text.
            out += char32_t(p[i++]);
        } else if (p[i] == 0x8E && i + 3 < n && (p[i + 1] == 0xA2 || p[i + 1] == 0xA3)) {
            out += or_unreadable(t.cns[tables::cns_at(p[i + 1] - 0xA0, p[i + 2], p[i + 3])]);
            i += 4;
        } else if (i + 1 < n && p[i] >= 0xA1 && p[i + 1] >= 0xA1) {
            out += or_unreadable(t.cns[tables::cns_at(1, p[i], p[i + 1])]);
            i += 2;
        } else {
            out += unreadable;
            i++;
        }
    }
}

// One UTF-8 character at p; its length goes to *n (1 for a broken byte).
char32_t decode_utf8(const unsigned char *p, size_t left, size_t *n)
{
    const unsigned char lead = p[0];
    // Length 0 marks bytes that cannot begin a character: 80 to BF continue one, and C0 and C1
    // could only spell ASCII in two bytes.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // The lead's own payload bits, to which each further byte adds six. E4 B8 AD starts as 4,
    // becomes 0x138, then 0x4E2D.
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // A bad lead, or a character cut off by the end of the text, uses up one byte. The length
    // handed back is at least 1 on every path, which keeps the callers' loops moving.
    if (length == 0 || length > left) {
        *n = 1;
        return unreadable;
    }
    for (size_t i = 1; i < length; i++) {
        // Stops before the byte that does not continue the character, so that byte is decoded
        // afresh: E4 B8 41 gives one U+FFFD with a length of 2, then A.
        if ((p[i] & 0xC0) != 0x80) {
            *n = i;
            return unreadable;
        }
        c = c << 6 | (p[i] & 0x3F);
    }
    *n = length;
    return c;
}

void read_utf8(const unsigned char *p, size_t n, code_points &out)
{
    for (size_t i = 0; i < n;) {
        size_t length;
        out += decode_utf8(p + i, n - i, &length);
        i += length;
    }
}

// An encoding other than big5 and euc_tw is read as UTF-8.
void read_multibyte(encoding e, const bytes &b, code_points &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.data());
    if (e == encoding::big5)
        read_big5(p, b.size(), out);
    else if (e == encoding::euc_tw)
        read_euc_tw(p, b.size(), out);
    else
        read_utf8(p, b.size(), out);
}

bool begins(const char *s, const char *prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// A run of a charset, by the charset's name: Latin-1 in GL or GR, Big5,
// a CNS 11643 plane.
void read_run(XlcCharSet charset, const bytes &b, code_points &out)
{
    const char *name = charset != nullptr && charset->name != nullptr ? charset->name : "";
    const auto *p = reinterpret_cast<const unsigned char *>(b.data());
    if (begins(name, "ISO8859-1")) {
        // A GR run may come with its high bits clear, so they are set here: 69 and E9 in such a
        // run both read as U+00E9.
        const bool gr = strstr(name, ":GR") != nullptr;
        for (unsigned char c : b)
            out += char32_t(gr ? c | 0x80 : c);
    } else if (begins(name, "BIG5-0")) {
        read_big5(p, b.size(), out);
    } else if (begins(name, "CNS11643") && strchr(name, '-') != nullptr) {
        // The plane is the digit after the first hyphen in the charset's name.
        read_cns_pairs(strchr(name, '-')[1] - '0', p, b.size(), out);
    } else {
        // One mark per byte keeps an unknown run visible to compare instead of dropping it.
        out.append(b.size(), unreadable);
    }
}

}  // namespace

// Walks the bytes with three pieces of state: the sets in g0 and g1, and whether a UTF-8 stretch
// is open. Known escape sequences change the state and write nothing; other bytes are read through
// it. An extended segment is read whole and leaves the state as it was.
code_points read_compound_text(const bytes &ct)
{
    // What G0 and G1 hold: ASCII or Latin-1's right half, a CNS 11643 plane,
    // or a set this reader does not know.
    enum : int { ascii = 0, latin1 = 0, unknown = -1 };
    int g0 = ascii, g1 = latin1;
    bool in_utf8 = false;
    code_points out;
    const auto *p = reinterpret_cast<const unsigned char *>(ct.data());
    const size_t n = ct.size();
    auto plane_of = [](unsigned char final) { return final >= 'G' && final <= 'I' ? final - 'F' : unknown; };
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b == 0x1B) {
            size_t end = i + 1;
            // Intermediate bytes run from 20 to 2F, and the first byte past them is the final one:
            // ESC $ ) G splits into "$)" and G.
            while (end < n && p[end] >= 0x20 && p[end] <= 0x2F)
                end++;
            // A sequence cut off by the end leaves nothing more to read, so one mark stands for
            // it.
            if (end >= n) {
                out += unreadable;
                break;
            }
            const unsigned char final = p[end];
            const std::string mid(reinterpret_cast<const char *>(p + i + 1), end - i - 1);
            if (mid == "%/" && end + 2 < n) {
                // An extended segment: two length bytes, its encoding's
                // name, STX, then its bytes.
                const size_t length = size_t(p[end + 1] & 0x7F) * 128 + (p[end + 2] & 0x7F);
                // `stop` is held to the end of the text, in case the length claims more than is
                // there.
                const size_t start = end + 3, stop = std::min(n, start + length);
                size_t name_end = start;
                while (name_end < stop && p[name_end] != 0x02)
                    name_end++;
                const std::string name(reinterpret_cast<const char *>(p + start), name_end - start);
                // The + 1 passes the STX. Without an STX name_end equals `stop`, and the min then
                // leaves the data empty instead of starting beyond it.
                const bytes data(reinterpret_cast<const char *>(p) + std::min(stop, name_end + 1),
                                 stop - std::min(stop, name_end + 1));
                if (strcasecmp(name.c_str(), "big5-0") == 0)
                    read_big5(reinterpret_cast<const unsigned char *>(data.data()), data.size(), out);
                else
                    out.append(data.size(), unreadable);
                i = stop;
                continue;
            }
            // ESC % G opens the UTF-8 stretch; another final byte, such as the @ of ESC % @,
            // closes it.
            if (mid == "%")
                in_utf8 = final == 'G';
            else if (mid == "(")
                g0 = final == 'B' ? ascii : unknown;
            else if (mid == "-")
                g1 = final == 'A' ? latin1 : unknown;
            else if (mid == "$(" || mid == "$")
                g0 = plane_of(final);
            else if (mid == "$)")
                g1 = plane_of(final);
            else
                out += unreadable;
            i = end + 1;
            continue;
        }
        if (in_utf8) {
            size_t length;
            out += decode_utf8(p + i, n - i, &length);
            i += length;
        } else if (b < 0x20 || b == 0x7F || (b < 0x80 && (g0 == ascii || b == 0x20))) {
            out += char32_t(b);
            i++;
        } else if (b < 0x80 || b >= 0xA0) {
            const int set = b < 0x80 ? g0 : g1;
            // `ascii` and `latin1` are both 0, so a set above 0 is a CNS 11643 plane, and -1 falls
            // through to the unreadable case.
            if (set == latin1 && b >= 0xA0) {
                out += char32_t(b);
                i++;
            } else if (set > 0 && i + 1 < n) {
                read_cns_pairs(set, p + i, 2, out);
                i += 2;
            } else {
                out += unreadable;
                i++;
            }
        } else {
            out += unreadable;  // a C1 control
            i++;
        }
    }
    return out;
}

code_points read_form(const side &s, const char *type, const form &f)
{
    code_points out;
    if (is_type(type, "charSet") || is_type(type, "char")) {
        for (const segment &run : f.segments)
            read_run(run.charset, run.text, out);
    } else if (is_wide(type) && s.library_wide) {
        const auto *w = reinterpret_cast<const wchar_t *>(f.data.data());
        for (int i = 0; i < f.units(); i++)
            out += char32_t(w[i]);
    } else if (is_wide(type)) {
        // When no converter opens, the reading stays empty.
        if (XlcConv c = open(s, "wideChar", "multiByte"))
            read_multibyte(s.multibyte, collect(c, f, "wideChar", "multiByte").data, out);
    } else if (is_type(type, "compoundText")) {
        out = read_compound_text(f.data);
    } else if (is_type(type, "utf8String")) {
        read_utf8(reinterpret_cast<const unsigned char *>(f.data.data()), f.data.size(), out);
    } else {
        read_multibyte(s.multibyte, f.data, out);
    }
    return out;
}

namespace {

// Whether the system has a CNS 11643 form, and a wide character in the
// current locale, for a code point: asked once each.
bool lacks(unsigned what, char32_t c)
{
    // -1 means not asked yet, 0 that the form exists, 1 that it is lacking. With both flags in
    // `what`, lacking either form is enough for true.
    static std::vector<signed char> cns(0x110000, -1), wide(0x110000, -1);
    if (c >= 0x110000)
        return true;
    if ((what & lacks_cns) != 0) {
        if (cns[c] < 0) {
            static iconv_t to_euc = iconv_open("EUC-TW", "UTF-32LE");
            // The fourth byte can be a plain 0 because c is below 0x110000 here.
            const unsigned char u[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                        static_cast<unsigned char>(c >> 16), 0};
            char out[8];
            char *i = reinterpret_cast<char *>(const_cast<unsigned char *>(u)), *o = out;
            size_t il = 4, ol = sizeof out;
            iconv(to_euc, nullptr, nullptr, nullptr, nullptr);
            cns[c] = iconv(to_euc, &i, &il, &o, &ol) == size_t(-1) ? 1 : 0;
        }
        if (cns[c] == 1)
            return true;
    }
    if ((what & lacks_wide) != 0) {
        if (wide[c] < 0) {
            char mb[MB_LEN_MAX];
            mbstate_t state{};
            // The answer belongs to the locale in force at the first question and is then kept, so
            // a later change of locale would not be noticed.
            wide[c] = wcrtomb(mb, wchar_t(c), &state) == size_t(-1) ? 1 : 0;
        }
        if (wide[c] == 1)
            return true;
    }
    return false;
}

std::string code_name(const code_points &t, size_t i)
{
    // compare asks for the character at an index that equals the size when one text has run out.
    if (i >= t.size())
        return "the end";
    char s[16];
    snprintf(s, sizeof s, "U+%04X", unsigned(t[i]));
    return s;
}

}  // namespace

unsigned lacking_on_way(const side &s, const conversion &c)
{
    if (!s.is_module)
        return lacks_nothing;  // libX11 writes Big5 itself (big5-0) and reads libX11's own wide characters
    unsigned way = lacks_nothing;
    if (is_type(c.to, "compoundText"))
        way |= lacks_cns;
    if (is_wide(c.to))
        way |= lacks_wide;
    return way;
}

// Walks both texts, i in the expected one and j in the other. Equal characters move both on; an
// expected character that is allowed to be lacking moves i alone; anything else is a difference,
// after which the texts are lined up again.
check compare(const code_points &expected, const code_points &got, unsigned allowed)
{
    // After a difference, the two are taken up again where a few
    // characters in a row agree, the nearest such place within a window.
    constexpr size_t window = 16, agreeing = 4;
    check r;
    r.expected = long(expected.size());
    const size_t e = expected.size(), g = got.size();
    auto agree_from = [&](size_t x, size_t y) {
        for (size_t k = 0; k < agreeing; k++) {
            // Running out together counts as agreement, so texts can also be lined up again within
            // the last few characters.
            if (x + k >= e || y + k >= g)
                return x + k >= e && y + k >= g;
            if (expected[x + k] != got[y + k])
                return false;
        }
        return true;
    };
    size_t i = 0, j = 0;
    while (i < e || j < g) {
        if (i < e && j < g && expected[i] == got[j]) {
            i++, j++;
            continue;
        }
        // Tested after equality, so a character that could have been lacking but was carried over
        // counts as the same, not as left out.
        if (i < e && allowed != lacks_nothing && lacks(allowed, expected[i])) {
            r.left_out++, i++;
            continue;
        }
        // The fallback when no place in the window agrees: pass one character on each side that
        // still has one. The loop therefore moves on at every turn.
        size_t skip_expected = i < e ? 1 : 0, skip_got = j < g ? 1 : 0;
        // d is the number of characters skipped on both sides together, so the cheapest fit wins.
        // For ABCDEFG against ABXCDEFG the texts part at 2; d = 1 with a = 0 and b = 1 finds CDEF
        // on both sides, which makes X one added character.
        for (size_t d = 1; d <= 2 * window; d++) {
            bool found = false;
            for (size_t a = 0; a <= d && !found; a++) {
                const size_t b = d - a;
                if (a <= window && b <= window && i + a <= e && j + b <= g && agree_from(i + a, j + b)) {
                    skip_expected = a, skip_got = b;
                    found = true;
                }
            }
            if (found)
                break;
        }
        if (r.first.empty())
            r.first = std::string(skip_got == 0 ? "missing" : skip_expected == 0 ? "added" : "changed") +
                      " at character " + std::to_string(i) + ": expected " + code_name(expected, i) + ", got " +
                      code_name(got, j);
        // A changed stretch counts by its longer side: two expected characters replaced by three
        // add 3.
        r.differ += long(std::max(skip_expected, skip_got));
        i += skip_expected, j += skip_got;
    }
    return r;
}

std::string describe(const check &c)
{
    if (!c.same())
        return "**" + std::to_string(c.differ) + " differ**";
    if (c.left_out > 0)
        return "same, " + std::to_string(c.left_out) + " left out";
    return "same";
}

}  // namespace vozid5::bench
