// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "texts.h"

#include <errno.h>
#include <iconv.h>
#include <stdint.h>

#include "bridge.h"
#include "procedures.h"

namespace vozid5::bench {

// Builds the benchmark's input texts and cuts, counts and converts them. Two tables of Big5 pairs
// underlie the rest: the second is the first filtered through the system's iconv. Generators draw
// pairs or words until a byte size is reached, each from its own random_source with its own seed,
// so a text does not depend on which others were made before it. The functions that take a
// finished text walk it from its start, because a byte's role depends on the one before it.
const std::vector<bytes> &big5_characters()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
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
            // The call moves both pointers and counts both lengths down, so they are set afresh
            // for each pair.
            size_t il = 2, ol = sizeof out;
            // Puts the converter back in its initial state, so that a pair that failed cannot
            // affect the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &i, &il, &o, &ol) != size_t(-1))
                mapped.push_back(c);
        }
        iconv_close(cd);
        return mapped;
    }();
    return chars;
}

namespace {

// splitmix64: the same numbers on every machine and with every standard
// library, which std::uniform_int_distribution does not promise.
class random_source {
public:
    explicit random_source(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // From 0 to n - 1.
    size_t below(size_t n) { return size_t(next() >> 11) % n; }

private:
    // Each draw advances this, so one draw added or moved in a generator changes everything after
    // it.
    uint64_t state_;
};

const char *const ascii_words[] = {"the", "X", "window", "Big5", "title", "2026", "ok", "compound", "text",
                                   "of", "a", "server", "font", "is", "selection", "menu", "file", "-f",
                                   "(default)", "%s", "user", "and", "to", "error:"};
// In Latin-1.
const char *const latin1_words[] = {"caf\xe9", "na\xefve", "\xdc" "bergr\xf6\xdf" "e", "se\xf1or", "fa\xe7" "ade",
                                    "sm\xf8rrebr\xf8" "d", "d\xe9j\xe0", "\xc5ngstr\xf6m", "gar\xe7on",
                                    "\xa9 2026", "\xbd", "\xbfqu\xe9?", "cr\xe8me br\xfbl\xe9" "e"};

// N is deduced from the array, so the index stays in range when words are added to a list.
template <size_t N>
const char *pick(random_source &r, const char *const (&words)[N])
{
    return words[r.below(N)];
}

// Appends `piece` when it fits in `size`.
bool append(bytes &t, const bytes &piece, size_t size)
{
    // All or nothing: a piece that does not fit leaves `t` as it was, so no pair is ever halved.
    if (t.size() + piece.size() > size)
        return false;
    t += piece;
    return true;
}

// A space, or now and then a line feed.
const char *separator(random_source &r) { return r.below(9) == 0 ? "\n" : " "; }

}  // namespace

// The result is exactly `size` bytes: the first piece that does not fit ends the text, and spaces
// fill what is left.
bytes synthetic_text(size_t size)
{
    const std::vector<bytes> &chars = mapped_big5_characters();
    random_source r(0x5eed0001);
    bytes t;
    while (t.size() < size) {
        const size_t run = 1 + r.below(12);
        for (size_t k = 0; k < run; k++)
            if (!append(t, chars[r.below(chars.size())], size))
                return t + bytes(size - t.size(), ' ');
        const size_t words = 1 + r.below(3);
        for (size_t k = 0; k < words; k++)
            if (!append(t, " ", size) || !append(t, pick(r, ascii_words), size))
                return t + bytes(size - t.size(), ' ');
        // The result can be ignored: one byte fails to fit only when the text is already full, and
        // then the loop ends.
        append(t, separator(r), size);
    }
    return t;
}

bytes ascii_text(size_t size)
{
    random_source r(0x5eed0002);
    bytes t;
    while (append(t, pick(r, ascii_words), size) && append(t, separator(r), size)) {
    }
    return t + bytes(size - t.size(), ' ');
}

bytes chinese_text(size_t size)
{
    const std::vector<bytes> &chars = mapped_big5_characters();
    random_source r(0x5eed0003);
    bytes t;
    // Pairs only and no padding, so an odd size comes out one byte short: 5 gives 4 bytes.
    while (append(t, chars[r.below(chars.size())], size)) {
    }
    return t;
}

bytes alternating_text(size_t size)
{
    const std::vector<bytes> &chars = mapped_big5_characters();
    random_source r(0x5eed0004);
    bytes t;
    // Each round adds one letter and one pair, 3 bytes, and a remainder is left off: size 10 gives
    // 9 bytes.
    while (t.size() + 3 <= size) {
        t += char('a' + r.below(26));
        t += chars[r.below(chars.size())];
    }
    return t;
}

bytes latin1_text(size_t size)
{
    random_source r(0x5eed0005);
    bytes t;
    while (append(t, r.below(3) == 0 ? pick(r, ascii_words) : pick(r, latin1_words), size) &&
           append(t, separator(r), size)) {
    }
    return t + bytes(size - t.size(), ' ');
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
        // A high byte takes its follower along whether or not the two form a Big5 character; one
        // at the very end stands alone. With two pairs and size 3, `end` reaches 2, the next step
        // would be 4, and 2 bytes are returned.
        const size_t next = end + (is_high(static_cast<unsigned char>(big5[end])) && end + 1 < big5.size() ? 2 : 1);
        if (next > size)
            break;
        end = next;
    }
    return big5.substr(0, end);
}

std::vector<bytes> pieces_of(const bytes &big5, size_t size)
{
    std::vector<bytes> pieces;
    for (size_t at = 0; at < big5.size();) {
        // One byte more than the piece, so that a pair cut at its end is seen.
        bytes piece = prefix_of(big5.substr(at, size + 1), size);
        // Nothing comes back when the first character is larger than `size`; taking one byte keeps
        // `at` moving, so the loop ends.
        if (piece.empty())
            piece = big5.substr(at, 1);
        // Has to come before the move below, which leaves the piece's size unspecified.
        at += piece.size();
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

size_t characters_of(const bytes &big5)
{
    size_t n = 0;
    // The bound is tested first because isbig5 is given a pair to look at. An ASCII letter, a pair
    // and another letter count as 3.
    for (size_t i = 0; i < big5.size(); n++)
        i += i + 1 < big5.size() && isbig5(reinterpret_cast<const unsigned char *>(big5.data()) + i) ? 2 : 1;
    return n;
}

double chinese_share(const bytes &big5)
{
    size_t in_pairs = 0;
    for (size_t i = 0; i < big5.size();) {
        const bool pair = i + 1 < big5.size() && isbig5(reinterpret_cast<const unsigned char *>(big5.data()) + i);
        in_pairs += pair ? 2 : 0;
        i += pair ? 2 : 1;
    }
    // The empty text is answered apart, to avoid 0/0. One ASCII byte and two pairs give 4/5, or
    // 0.8.
    return big5.empty() ? 0 : double(in_pairs) / double(big5.size());
}

bytes iconv_all(const char *to, const char *from, const bytes &in)
{
    iconv_t cd = iconv_open(to, from);
    bytes out(in.size() * 4 + 16, '\0');
    char *i = const_cast<char *>(in.data()), *o = out.data();
    size_t il = in.size(), ol = out.size();
    // On failure iconv leaves `i` at the character it could not convert, with everything before it
    // already written, so the loop skips that one and resumes. A full output area ends the loop
    // instead.
    while (il > 0 && iconv(cd, &i, &il, &o, &ol) == size_t(-1) && errno != E2BIG) {
        const size_t skip = is_high(static_cast<unsigned char>(*i)) && il >= 2 ? 2 : 1;
        i += skip, il -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    // `ol` is the room left unused, so this trims the text to what was written.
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
        // A fresh state for each character keeps a failed one from affecting the next.
        mbstate_t state{};
        // mbrtowc returns 0 for a null byte, not its length, hence the second test. Its error
        // results are huge values that never equal `length`, so those characters drop out.
        if (mbrtowc(&wc, reinterpret_cast<const char *>(p + i), length, &state) == length || (p[i] == 0 && length == 1))
            w.push_back(p[i] == 0 ? L'\0' : wc);
        i += length;
    }
    return w;
}

}  // namespace vozid5::bench
