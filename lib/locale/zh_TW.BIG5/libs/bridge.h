// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The bridge to the system's conversions, and the memos of its answers.
//
// Every character of another set reaches Big5 or UTF-8 through the
// system's conversion from that set's encoding (the code_set column of the
// table of sets), one character at a time, and the answer is kept in a
// memo of the set, one entry per character, so that a character costs one
// conversion per load.  The encoders' direction, Big5 and UTF-8 into CNS
// 11643, is kept the same way.
#ifndef VOZID5_BRIDGE_H
#define VOZID5_BRIDGE_H

#include <atomic>
#include <type_traits>

#include "bytes.h"
#include "ct_sets.h"

namespace vozid5 {

// What the system's conversion stored for one character: `length` bytes,
// none when it has no equivalent.
struct answer {
    byte bytes[8];
    int length;
};

// What a memo keeps of one of the system's answers: a word, 0 until the
// system has been asked, whose layout each kind of answer gives; the
// system is given `Longest` bytes of room for an answer, whose length the
// word holds in `LengthBits` bits from bit `LengthAt`.
template <class Word, int Longest, int LengthAt, int LengthBits>
class kept_answer {
public:
    using word = Word;
    static constexpr int longest = Longest;
    constexpr kept_answer() = default;
    constexpr explicit kept_answer(word bits) : bits_(bits) {}
    word bits() const { return bits_; }
    bool asked() const { return bits_ != 0; }
    int length() const { return field(LengthAt, LengthBits); }

protected:
    static constexpr word asked_bit = word{1} << (8 * sizeof(word) - 1);
    // Byte i of the word (the first lowest), and the n bits from bit `at`.
    byte byte_at(int i) const { return static_cast<byte>(bits_ >> (8 * i)); }
    // Bytes 0 and 1 as one word to store.
    uint16_t low_pair() const
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return static_cast<uint16_t>(bits_);
#else
        return word_of(byte_at(0), byte_at(1));
#endif
    }
    int field(int at, int n) const { return static_cast<int>(bits_ >> at & ((word{1} << n) - 1)); }
    word bits_ = 0;
};

// The EUC-TW form of a character as the memo keeps it: what the encoders
// write, the two GR bytes that carry the character in Compound Text
// (bytes 0 and 1, as they are stored) and its CNS 11643 plane (bits 16 to
// 19); then the bytes the system gave (bytes 4 to 7, their length in bits
// 24 to 26).  Bit 31 marks it asked.  The form of a UTF-8 character also
// says whether the character has been read back from it (bit 27, also set
// for a form of no plane Compound Text carries) and whether it came back
// the same (bit 23), so that the plane field and that bit together say at
// once whether an encoder may write it.
class euc_form : public kept_answer<uint64_t, 4, 24, 3> {
public:
    using kept_answer::kept_answer;
    static constexpr int no_plane = 0;        // nothing a reader could take
    static constexpr int beyond_planes = 15;  // a form of a plane past 3
    static constexpr word asked_mark = word{1} << 31;
    static constexpr word read_back_mark = word{1} << 27, same_mark = word{1} << 23;
    static euc_form of(const answer &a);

    byte at(int i) const { return byte_at(4 + i); }
    int plane() const { return byte_at(2) & 0x0F; }
    bool read_back() const { return (bits_ & read_back_mark) != 0; }
    bool reads_back() const { return (bits_ & same_mark) != 0; }
    euc_form marked(bool same) const { return euc_form(bits_ | read_back_mark | (same ? same_mark : 0)); }
    byte c1() const { return byte_at(0); }
    byte c2() const { return byte_at(1); }
    // The two GR bytes as one word to store.
    uint16_t pair() const { return low_pair(); }
};

// An answer in Big5 as the memo keeps it: its first two bytes (bytes 0
// and 1, the answer's length in bits 16 to 18), and whether it is one Big5
// character (bit 20).
class big5_form : public kept_answer<uint32_t, 4, 16, 3> {
public:
    using kept_answer::kept_answer;
    static big5_form of(const answer &a);
    byte lead() const { return byte_at(0); }
    byte trail() const { return byte_at(1); }
    bool is_char() const { return field(20, 1) != 0; }
    // The two bytes as one word to store.
    uint16_t pair() const { return low_pair(); }
};

// An answer in UTF-8 as the memo keeps it: the bytes of one character, or
// of a character and its combining mark (bytes 0 to 6, their number in
// bits 56 to 59), none when the system has no equivalent.
class utf8_form : public kept_answer<uint64_t, 7, 56, 4> {
public:
    using kept_answer::kept_answer;
    static utf8_form of(const answer &a);
    byte at(int i) const { return byte_at(i); }
    // Stores the bytes at `out`, which has room for 8 at least: bytes past
    // the answer's are room not yet written.
    void store_in_8(byte *out) const
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        __builtin_memcpy(out, &bits_, 8);
#else
        for (int i = 0; i < 8; i++)
            out[i] = byte_at(i);
#endif
    }
};

// A memo: one answer per character, 0 until the system has been asked,
// filled under the lock that serialises every use of a descriptor and
// read without a lock.  Blocks of entries are marked as they fill, so that
// forgetting clears only what was filled.  A set whose answers in a form
// are not kept has a memo of no entries.
constexpr size_t memo_block = 1024;
template <class Form, size_t N>
struct memo {
    std::atomic<typename Form::word> entries[N];
    bool filled[(N + memo_block - 1) / memo_block];

    static constexpr size_t size = N;
    Form at(size_t i) const { return Form(entries[i].load(std::memory_order_acquire)); }
    // For a converter's loop, which uses the entry's bits and nothing that
    // was written before them.
    VOZID5_INLINE Form peek(size_t i) const { return Form(entries[i].load(std::memory_order_relaxed)); }
};
template <class Form>
struct memo<Form, 0> {
    static constexpr size_t size = 0;
};

// How one character of a set is handed to the system, and where its
// answers are kept in the set's memos: the form column of the table.
enum class form_kind : unsigned char {
    none,         // needs no conversion
    gr96_byte,    // one GR byte, by the byte
    euc_tw_pair,  // a CNS 11643 pair, as EUC-TW writes it (SS2 and a plane byte before planes 2 and 3)
    gr_pair,      // a pair of GR bytes, by row and cell
    big5_half,    // a pair of one of emacs's halves of Big5: the Big5 character it numbers
    big5_pair,    // a Big5 pair
    gbk_pair,     // a GBK pair, by its lead and its trail from 0x40 on
    hkscs_pair,   // a Big5-HKSCS pair, by its lead and its place among Big5's trails
    code_point,   // a UTF-8 character, by its code point within the Basic Multilingual Plane
};

// The table's columns the bridge reads, by row.
struct set_answers {
    const char *code_set;
    ct_set answers;
    form_kind form;
};
#define VOZID5_SET_ANSWERS(row, kind, finals, into, written, name, code_set, answers, form, to_big5, to_utf8) \
    {code_set, ct_set_##answers, form_kind::form},
inline constexpr set_answers answers_of[ct_set_count] = {VOZID5_CT_SETS(VOZID5_SET_ANSWERS)};
#undef VOZID5_SET_ANSWERS

// Each set's memos of its answers in Big5 and in UTF-8: row##_big5, row##_utf8.
#define VOZID5_SET_MEMOS(row, kind, finals, into, written, name, code_set, answers, form, to_big5, to_utf8) \
    extern memo<big5_form, to_big5> row##_big5;                                                       \
    extern memo<utf8_form, to_utf8> row##_utf8;
VOZID5_CT_SETS(VOZID5_SET_MEMOS)
#undef VOZID5_SET_MEMOS

// The encoders' direction: every Big5 character's EUC-TW form, by its
// pair's key, and every UTF-8 character's within the Basic Multilingual
// Plane, by code point.
extern memo<euc_form, pair_count> euc_forms_of_big5;
extern memo<euc_form, 0x10000> euc_forms_of_utf8;

// What the memos do not hold yet: asked of the system, and kept.  A
// character at `index` unindexed is asked each time it is met.
big5_form ask_big5(ct_set row, size_t index, const byte *form, size_t length);
utf8_form ask_utf8(ct_set row, size_t index, const byte *form, size_t length);
euc_form ask_euc_form_of_big5(byte lead, byte trail);
// Ask, under one hold of the lock, for the answers the memos do not hold
// yet for the characters of `n` bytes of text, so that a text met first
// after a load costs its questions, and not a step of the converter's
// slower way for each of its characters as well: the EUC-TW forms and the
// UTF-8 of Big5 text, the Big5 and the checked EUC-TW forms of UTF-8 text.
void ask_ahead_euc_forms_of_big5(const byte *text, int n);
void ask_ahead_utf8_of_big5(const byte *text, int n);
void ask_ahead_big5_of_utf8(const byte *text, int n);
void ask_ahead_euc_forms_of_utf8(const byte *text, int n);
// How far ahead a converter's fast loop asks at a time.
constexpr int ask_ahead_bytes = 512;
// The EUC-TW form of a UTF-8 character, marked with whether the character
// reads back from it as itself (reads_back).
euc_form euc_form_of_utf8(const byte *bytes, int length, uint32_t code);

template <class Form>
Form ask(ct_set row, size_t index, const byte *form, size_t length)
{
    if constexpr (std::is_same_v<Form, big5_form>)
        return ask_big5(row, index, form, length);
    else
        return ask_utf8(row, index, form, length);
}

// ---------------------------------------------------------------------------
// The characters of the sets, by their bytes in Compound Text

// A CNS 11643 plane 1, 2 or 3 character, given as the two GR bytes that
// both Compound Text and EUC-TW carry it in: its place in the tables kept
// per character, by the low seven bits of each byte, 94 by 94 places of a
// plane in 128 by 128.  A decoder's loop looks up the pair at p with
// cns_key_at once it knows that both bytes are GR bytes: the places of the
// bytes 0xA0 and 0xFF (and of C1, 0x80 to 0x9F) are never filled.
VOZID5_INLINE constexpr size_t cns_key(int plane, byte c1, byte c2)
{
    if (plane < 1 || plane > 3 || !is_gr94(c1) || !is_gr94(c2))
        return unindexed;
    return static_cast<size_t>(plane - 1) << 14 | static_cast<size_t>(c1 & 0x7F) << 7 | (c2 & 0x7F);
}
VOZID5_INLINE bool both_high(const byte *p) { return (p[0] & p[1] & 0x80) != 0; }
VOZID5_INLINE size_t cns_key_at(int plane, const byte *p)
{
    return static_cast<size_t>(plane - 1) << 14 | static_cast<size_t>(p[0] & 0x7F) << 7 | (p[1] & 0x7F);
}

// Where a character of a 94 by 94 set stands, by row and cell, given as
// its two GR bytes.
constexpr size_t index_94x94(byte c1, byte c2)
{
    if (!is_gr94(c1) || !is_gr94(c2))
        return unindexed;
    return static_cast<size_t>(c1 - 0xA1) * 94 + static_cast<size_t>(c2 - 0xA1);
}

// A pair of one of emacs's halves of Big5, given as GR bytes, as the Big5
// code it stands for: the halves number Big5's codes, 157 to a lead byte,
// in 94 by 94 sets, the low half (part 0) with the leads 0xA1 to 0xC8, the
// high half (part 1) from lead 0xC9 on.  A place past the end of its half
// stands for nothing.
struct big5_pair {
    byte lead, trail;
};
constexpr big5_pair big5_of_half(int half, byte c1, byte c2)
{
    int i = (c1 - 0xA1) * 94 + (c2 - 0xA1);
    if (half == 1)
        i += (0xC9 - 0xA1) * 157;
    const int lead = 0xA1 + i / 157, r = i % 157;
    if (!is_gr94(c1) || !is_gr94(c2) || lead > (half == 0 ? 0xC8 : 0xF9))
        return {0, 0};
    return {static_cast<byte>(lead), static_cast<byte>(r < 0x3F ? 0x40 + r : 0x62 + r)};
}

// A character of a set as the system takes it: its bytes in the set's
// encoding, and its place in the set's memos.
struct system_form {
    byte bytes[4];
    size_t length;
    size_t index;
};
constexpr system_form system_form_of_pair(form_kind form, int part, byte c1, byte c2)
{
    switch (form) {
    case form_kind::euc_tw_pair:
        if (part == 0)
            return {{c1, c2}, 2, cns_key(1, c1, c2)};
        return {{SS2, static_cast<byte>(0xA1 + part), c1, c2}, 4, cns_key(part + 1, c1, c2)};
    case form_kind::gr_pair:
        return {{c1, c2}, 2, index_94x94(c1, c2)};
    case form_kind::big5_pair:
        return {{c1, c2}, 2, is_big5_code(c1, c2) ? pair_key(c1, c2) : unindexed};
    case form_kind::gbk_pair:
        return {{c1, c2}, 2, is_gbk_lead(c1) && is_gbk_trail(c2) ? size_t(c1 - gbk_lead_first) * gbk_trail_places + size_t(c2 - low_trail_first) : unindexed};
    case form_kind::hkscs_pair:
        return {{c1, c2},
                2,
                is_hkscs_lead(c1) && is_big5_code_trail(c2) ? size_t(c1 - hkscs_lead_first) * big5_trail_count + big5_classes.slot[c2]
                                                            : unindexed};
    default:
        return {{}, 0, unindexed};
    }
}

// A two-byte character of a set (a 94 by 94 set's pair as GR bytes, part
// naming which of the set's finals designated it; an extended segment's
// pair) in Form, asked of the memos and the system.
template <class Form>
Form of_pair_asked(ct_set row, int part, byte c1, byte c2)
{
    const set_answers &a = answers_of[row];
    if (a.form == form_kind::big5_half) {
        const big5_pair p = big5_of_half(part, c1, c2);
        return p.lead != 0 ? of_pair_asked<Form>(ct_set_big5_segment, 0, p.lead, p.trail) : Form();
    }
    const system_form f = system_form_of_pair(a.form, part, c1, c2);
    return f.length > 0 ? ask<Form>(a.answers, f.index, f.bytes, f.length) : Form();
}

// The same, with the CNS 11643 characters the decoders meet most read from
// the memo here.
template <class Form>
VOZID5_INLINE Form of_pair(ct_set row, int part, byte c1, byte c2)
{
    if constexpr (std::is_same_v<Form, big5_form>) {
        if (row == ct_set_cns) {
            const size_t i = cns_key(part + 1, c1, c2);
            if (i != unindexed) {
                const big5_form f = cns_big5.at(i);
                if (f.asked())
                    return f;
            }
        }
    }
    return of_pair_asked<Form>(row, part, c1, c2);
}

// A Big5 code in UTF-8, read from the memo here.
VOZID5_INLINE utf8_form utf8_of_big5(byte lead, byte trail)
{
    const byte pair[2] = {lead, trail};
    const size_t i = is_big5_code(lead, trail) ? pair_key(lead, trail) : unindexed;
    if (i != unindexed) {
        const utf8_form f = big5_segment_utf8.at(i);
        if (f.asked())
            return f;
    }
    return ask_utf8(ct_set_big5_segment, i, pair, 2);
}

// A byte of a 96-character set's right half in Big5.
inline big5_form big5_of_gr96(ct_set row, byte b)
{
    return is_gr96(b) ? ask_big5(answers_of[row].answers, size_t{b} - 0xA0, &b, 1) : big5_form();
}

// For the fast loops: the entry `i` of a memo, asked ahead with `ahead`
// from the text at `text` (`left` bytes left) when `kept` says the memo
// does not hold it yet.
template <class Form, size_t N, class Kept>
VOZID5_INLINE Form kept_ahead(const memo<Form, N> &m, size_t i, const byte *text, int left, void (*ahead)(const byte *, int),
                              Kept kept)
{
    Form f = m.peek(i);
    if (!kept(f)) {
        ahead(text, left < ask_ahead_bytes ? left : ask_ahead_bytes);
        f = m.peek(i);
    }
    return f;
}

// The Big5 form of a UTF-8 character of two or three bytes at `text`; the
// UTF-8 of the pair there (`left` at least 2); the checked EUC-TW form of
// the UTF-8 character there.
VOZID5_INLINE big5_form kept_big5_of_utf8(const byte *text, int left, uint32_t code)
{
    return kept_ahead(utf8_big5, code, text, left, ask_ahead_big5_of_utf8, [](big5_form f) { return f.asked(); });
}
VOZID5_INLINE utf8_form kept_utf8_of_big5(const byte *text, int left)
{
    // A pair of no code has an entry never filled, and nothing to ask.
    return kept_ahead(big5_segment_utf8, pair_key_at(text), text, left, ask_ahead_utf8_of_big5,
                      [text](utf8_form f) { return f.asked() || !is_big5_code(text[0], text[1]); });
}
VOZID5_INLINE euc_form kept_euc_form_of_utf8(const byte *text, int left, uint32_t code)
{
    return kept_ahead(euc_forms_of_utf8, code, text, left, ask_ahead_euc_forms_of_utf8,
                      [](euc_form f) { return f.read_back(); });
}

// A UTF-8 character, given by its bytes and code point, in Big5, read
// from the memo here.
VOZID5_INLINE big5_form big5_of_utf8(const byte *bytes, int length, uint32_t code)
{
    if (code < utf8_big5.size) {
        const big5_form f = utf8_big5.at(code);
        if (f.asked())
            return f;
    }
    return ask_big5(ct_set_utf8, code < utf8_big5.size ? code : unindexed, bytes, static_cast<size_t>(length));
}

// The EUC-TW form of a Big5 code (lead and trail of is_big5_code): b1 b2
// for plane 1, 8E A2 b1 b2 and 8E A3 b1 b2 for planes 2 and 3.
VOZID5_INLINE euc_form euc_form_of_big5(byte lead, byte trail)
{
    const euc_form f = euc_forms_of_big5.at(pair_key(lead, trail));
    return f.asked() ? f : ask_euc_form_of_big5(lead, trail);
}

// ---------------------------------------------------------------------------
// The descriptors

// The Big5 character of one EUC-TW form (`length` 2 or 4), stored in the
// caller's area of 2 bytes, as the plane front ends ask it: returns the
// room left of 4 bytes, so 4 when nothing was stored, and leaves the area
// untouched then.  (The other way, the encoders take euc_form_of_big5.)
int euc_to_big5(const byte *euc, byte *big5, size_t length);

// Closes every conversion descriptor and forgets every answer kept from
// them: each direction is opened afresh at the first conversion that needs
// it after this.  Where the direction from Big5 to EUC-TW or back cannot be
// opened, that conversion says so on standard error, once after each call
// of this.  The first call also makes the locks a converter may hold safe
// across fork: libX11's locale, converter and quark locks and the module's
// own are taken before a fork and given back after it (by the registrar's
// handlers where the registrar is in the process, else by the module's).
void renew_descriptors();

// The lock that serialises every opening and use of a descriptor and every
// change to the memos' bookkeeping.  Giving it back tells what could not be
// opened while it was held.
void lock_bridge();
void unlock_bridge();

}  // namespace vozid5

#endif
