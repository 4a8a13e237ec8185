// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What the module's source files share.  Everything here is hidden inside
// the shared object except the declarations marked VOZID5_EXPORT.
#ifndef VOZID5_INTERNAL_H
#define VOZID5_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "xlc_host.h"

#define VOZID5_EXPORT __attribute__((visibility("default")))

namespace vozid5 {

constexpr bool in_range(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

// A Big5 lead byte: 0xA1 to 0xC6 or 0xC9 to 0xF9.  0xC7 and 0xC8 lead no
// character of the set this module converts.
constexpr bool is_big5_lead(unsigned char b)
{
    return in_range(b, 0xA1, 0xC6) || in_range(b, 0xC9, 0xF9);
}

// A Big5 trail byte: 0x40 to 0x7E or 0xA1 to 0xFE, and after the lead 0xC6
// only 0x40 to 0x7E (the upper half of row 0xC6 is not part of the set).
constexpr bool is_big5_trail(unsigned char lead, unsigned char trail)
{
    return in_range(trail, 0x40, 0x7E) ||
           (lead != 0xC6 && in_range(trail, 0xA1, 0xFE));
}

// The same test by table, for the converters' loops: a lead byte's class
// (1 for a lead, 2 for the lead 0xC6) and a trail byte's (3 for 0x40 to
// 0x7E, valid after any lead; 1 for 0xA1 to 0xFE) share a bit exactly when
// the pair is a Big5 character.
struct big5_byte_classes {
    unsigned char lead[256];
    unsigned char trail[256];
    constexpr big5_byte_classes() : lead{}, trail{}
    {
        for (int b = 0; b < 256; b++) {
            const auto c = static_cast<unsigned char>(b);
            lead[b] = c == 0xC6 ? 2 : is_big5_lead(c) ? 1 : 0;
            trail[b] = in_range(c, 0x40, 0x7E) ? 3 : in_range(c, 0xA1, 0xFE) ? 1 : 0;
        }
    }
};
inline constexpr big5_byte_classes big5_classes{};

constexpr bool is_big5_pair(unsigned char lead, unsigned char trail)
{
    return (big5_classes.lead[lead] & big5_classes.trail[trail]) != 0;
}

constexpr bool is_ascii(unsigned char b) { return b < 0x80; }

// Stores `n` bytes at `out` and moves it past them.  A caller that gives
// no output area (a null *to) learns the length of the output: nothing is
// stored and `out` stays null, while the room is counted as usual.
inline void store(unsigned char *&out, const unsigned char *bytes, int n)
{
    if (out == nullptr)
        return;
    for (int i = 0; i < n; i++)
        out[i] = bytes[i];
    out += n;
}

// 1 when a Big5 character starts at s, else 0.  The second byte is read
// only when the first is a lead byte, so s may point at the last byte of
// an input whose last byte is no lead byte.
int isbig5(const unsigned char *s);

// Opens both conversion descriptors afresh, closing the ones they replace,
// clears every answer kept from the ones replaced, and reports on standard
// error each direction that could not be opened.
void reopen_descriptors();

// What the system's conversion stored for one character: `length` bytes,
// none when it has no equivalent.
struct answer {
    unsigned char bytes[4];
    int length;
};

// The bridge's memo of answers, an entry per character, read without a
// lock: 0 until the conversion has been asked, then the answer's bytes in
// bits 0 to 31 (first byte lowest), its length in bits 32 to 34, and bit
// 63 set.  Bits 40 to 59 hold what the converters take from the answer, so
// that they need not take it apart per character: for a Big5 character's
// EUC-TW form its CNS 11643 plane (bits 40 to 43; 0 when it has none, or no
// form a reader could take) and the two GR bytes of its Compound Text
// (bits 44 to 51 and 52 to 59); for an answer in Big5 whether it is Big5
// text.
using memo_entry = std::atomic<uint64_t>;
constexpr uint64_t memo_asked = uint64_t{1} << 63;
constexpr uint64_t memo_outside_planes = 0xF;     // a form beyond plane 3
constexpr uint64_t memo_big5_pair = uint64_t{1} << 40;
constexpr uint64_t memo_ascii_byte = uint64_t{1} << 41;
extern memo_entry euc_forms[256 * 256];   // Big5 pairs, by lead << 8 | trail
extern memo_entry cns_big5[3 * 94 * 94];  // CNS 11643 planes 1 to 3, by plane, row, cell

inline answer unpack(uint64_t e)
{
    answer a;
    a.length = static_cast<int>(e >> 32 & 0x7);
    for (int i = 0; i < 4; i++)
        a.bytes[i] = static_cast<unsigned char>(e >> (8 * i));
    return a;
}

// What the memo does not hold yet: asked of the system, and kept.
uint64_t ask_euc_of_big5(unsigned char lead, unsigned char trail);
uint64_t ask_big5_of_cns(int plane, unsigned char c1, unsigned char c2);

// The memo entry of a Big5 character's EUC-TW form: b1 b2 for plane 1,
// 8E A2 b1 b2 and 8E A3 b1 b2 for planes 2 and 3.
inline uint64_t euc_entry_of_big5(unsigned char lead, unsigned char trail)
{
    const uint64_t e = euc_forms[lead << 8 | trail].load(std::memory_order_acquire);
    return e != 0 ? e : ask_euc_of_big5(lead, trail);
}

// Where a CNS 11643 plane 1, 2 or 3 character, given as the two GR bytes
// that both Compound Text and EUC-TW carry it in, stands in the tables kept
// for those planes (by plane, row and cell); cns_unindexed for anything
// else.
constexpr size_t cns_unindexed = static_cast<size_t>(-1);
constexpr size_t cns_index(int plane, unsigned char c1, unsigned char c2)
{
    if (plane < 1 || plane > 3 || !in_range(c1, 0xA1, 0xFE) || !in_range(c2, 0xA1, 0xFE))
        return cns_unindexed;
    return static_cast<size_t>(plane - 1) * 94 * 94 + static_cast<size_t>(c1 - 0xA1) * 94 +
           static_cast<size_t>(c2 - 0xA1);
}

// The memo entry of the Big5 character of a CNS 11643 character.
inline uint64_t big5_entry_of_cns(int plane, unsigned char c1, unsigned char c2)
{
    const size_t i = cns_index(plane, c1, c2);
    if (i != cns_unindexed) {
        const uint64_t e = cns_big5[i].load(std::memory_order_acquire);
        if (e != 0)
            return e;
    }
    return ask_big5_of_cns(plane, c1, c2);
}

// What the decoders take from the entries of CNS 11643 characters, kept
// apart in two bytes per character so that the table stays in the cache
// while long texts stream through: the Big5 pair (first byte lowest) when
// the answer is one, else 0, as is every entry not yet asked.
extern std::atomic<uint16_t> cns_pairs[3 * 94 * 94];

// The Big5 pair of a CNS 11643 character of planes 1 to 3, or 0 when the
// answer is none.
inline uint16_t big5_pair_of_cns(int plane, unsigned char c1, unsigned char c2)
{
    const size_t i = cns_index(plane, c1, c2);
    if (i != cns_unindexed) {
        const uint16_t pair = cns_pairs[i].load(std::memory_order_relaxed);
        if (pair != 0)
            return pair;
    }
    const uint64_t e = ask_big5_of_cns(plane, c1, c2);
    return (e & memo_big5_pair) ? static_cast<uint16_t>(e & 0xFFFF) : 0;
}

inline answer euc_of_big5(unsigned char lead, unsigned char trail) { return unpack(euc_entry_of_big5(lead, trail)); }
inline answer big5_of_cns(int plane, unsigned char c1, unsigned char c2)
{
    return unpack(big5_entry_of_cns(plane, c1, c2));
}

// The other character sets read from Compound Text into Big5 through the
// system's conversion.
enum class foreign_set : unsigned char { gb2312, jisx0208, ksc5601, latin1, utf8, gbk };
// The Big5 form (a pair, or one ASCII byte) of one character of `set`: a
// 94 by 94 set's character given by its two GR bytes (c1 << 8 | c2), a
// character of Latin-1's right half by its byte, a UTF-8 character by its
// code point, a two-byte GBK character by its bytes (lead << 8 | trail).
answer big5_of_foreign(foreign_set set, uint32_t code);

// The same bridge with a caller's result area, as the conversion itself
// reports: each returns the room left of 4 bytes, so 4 when nothing was
// stored, and leaves the area untouched then.  big5_to_euc's area holds 4
// bytes; euc_to_big5's holds the 2 bytes of a Big5 character, and `length`
// is that of the EUC-TW form, 2 or 4.
int big5_to_euc(const unsigned char *big5, unsigned char *euc);
int euc_to_big5(const unsigned char *euc, unsigned char *big5, size_t length);

// How the converters judge one wide character: by its multibyte form in
// the current locale, through wcrtomb with a state of the call's own.
enum class char_class : unsigned char { other, ascii, big5 };
struct wide_form {
    char_class cls;
    unsigned char bytes[2];  // one ASCII byte, or a Big5 pair
};
wide_form form_of_wide(wchar_t wc);

// The forms of a stretch of wide characters in order, the same answers as
// form_of_wide's, asked of the system a chunk at a time.  `limit` bounds
// the characters judged ahead of need, so that a call with little room
// asks little more than it uses.  With `by_runs` a chunk ends where the
// characters seem to change between ASCII and the rest (the system's
// answers still decide), for a caller that stops at the end of a run.
class wide_forms {
public:
    wide_forms(const wchar_t *in, int left, int limit, bool by_runs)
        : in_(in), left_(left), limit_(limit < 1 ? 1 : limit), by_runs_(by_runs) {}

    // The form of the next wide character; the caller knows there is one.
    wide_form next()
    {
        if (at_ == count_)
            fill();
        return forms_[at_++];
    }

private:
    void fill();

    static constexpr int chunk = 128;
    const wchar_t *in_;
    int left_;
    int limit_;
    bool by_runs_;
    int want_ = 1;
    int count_ = 0;
    int at_ = 0;
    wide_form forms_[chunk];
};

using convert_proc = int (*)(XlcConv conv, XPointer *from, int *from_left,
                             XPointer *to, int *to_left, XPointer *args,
                             int num_args);

// Runs a procedure that writes Big5 bytes into a buffer of its own and
// hands the caller the wide characters of what it wrote (see ctext.cpp).
int to_wide_through(convert_proc inner, XlcConv conv, XPointer *from,
                    int *from_left, XPointer *to, int *to_left, XPointer *args,
                    int num_args);

int big5_cstombs(XlcConv conv, XPointer *from, int *from_left, XPointer *to,
                 int *to_left, XPointer *args, int num_args) noexcept;
int big5_cstowcs(XlcConv conv, XPointer *from, int *from_left, XPointer *to,
                 int *to_left, XPointer *args, int num_args) noexcept;

}  // namespace vozid5

extern "C" {

VOZID5_EXPORT XLCd _VavIzu5Ravize(const char *name) noexcept;

VOZID5_EXPORT int big5_mbstocs(XlcConv conv, XPointer *from, int *from_left,
                               XPointer *to, int *to_left, XPointer *args,
                               int num_args) noexcept;
VOZID5_EXPORT int big5_mbtocs(XlcConv conv, XPointer *from, int *from_left,
                              XPointer *to, int *to_left, XPointer *args,
                              int num_args) noexcept;
VOZID5_EXPORT int big5_wcstocs(XlcConv conv, XPointer *from, int *from_left,
                               XPointer *to, int *to_left, XPointer *args,
                               int num_args) noexcept;
VOZID5_EXPORT int big5_mbstocts(XlcConv conv, XPointer *from, int *from_left,
                                XPointer *to, int *to_left, XPointer *args,
                                int num_args) noexcept;
VOZID5_EXPORT int big5_wcstocts(XlcConv conv, XPointer *from, int *from_left,
                                XPointer *to, int *to_left, XPointer *args,
                                int num_args) noexcept;
VOZID5_EXPORT int big5_ctstombs(XlcConv conv, XPointer *from, int *from_left,
                                XPointer *to, int *to_left, XPointer *args,
                                int num_args) noexcept;
VOZID5_EXPORT int big5_ctstowcs(XlcConv conv, XPointer *from, int *from_left,
                                XPointer *to, int *to_left, XPointer *args,
                                int num_args) noexcept;

// The plane front ends of the bridge: the CNS 11643 plane 1, 2 or 3
// character given by the pair c1 c2 (as Compound Text and EUC-TW carry it)
// stored as its two Big5 bytes into `big5`, which is left as it was when
// the pair has no Big5 character.
VOZID5_EXPORT void euc_to_big_5_1(char c1, char c2, char *big5) noexcept;
VOZID5_EXPORT void euc_to_big_5_2(char c1, char c2, char *big5) noexcept;
VOZID5_EXPORT void euc_to_big_5_3(char c1, char c2, char *big5) noexcept;

}  // extern "C"

#endif
