// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What the module's source files share: the byte ranges, the bridge to the
// system's conversions and its memo, the bridge to the C library's wide
// characters, the converter objects, and the one place where a convert
// procedure writes back what it did.  Everything here is hidden inside the
// shared object except the declarations marked VOZID5_EXPORT.
#ifndef VOZID5_INTERNAL_H
#define VOZID5_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <atomic>
#include <type_traits>

#include "xlc_host.h"

#define VOZID5_EXPORT __attribute__((visibility("default")))
// For the few small functions of the converters' inner loops.
#define VOZID5_INLINE __attribute__((always_inline)) inline

namespace vozid5 {

using byte = unsigned char;

// ---------------------------------------------------------------------------
// Byte ranges, each named once

constexpr bool in_range(byte b, byte lo, byte hi) { return b >= lo && b <= hi; }

constexpr byte STX = 0x02;
constexpr byte ESC = 0x1B;
constexpr byte SS2 = 0x8E;  // EUC-TW's single shift, before a plane byte

constexpr bool is_ascii(byte b) { return b < 0x80; }
// A byte with its top bit set: the right half of the code table, C1 included.
constexpr bool is_high(byte b) { return b >= 0x80; }
// A byte of a character of a 94-character or 94 by 94 set, in GL or GR.
constexpr bool is_gl94(byte b) { return in_range(b, 0x21, 0x7E); }
constexpr bool is_gr94(byte b) { return in_range(b, 0xA1, 0xFE); }
// A byte of a character of Latin-1's right half.
constexpr bool is_gr96(byte b) { return in_range(b, 0xA0, 0xFF); }
// EUC-TW's plane bytes after SS2: 0xA1 for plane 1 up to 0xB0 for plane 16.
constexpr bool is_euc_plane_byte(byte b) { return in_range(b, 0xA1, 0xB0); }

// A Big5 lead byte: 0xA1 to 0xC6 or 0xC9 to 0xF9.  0xC7 and 0xC8 lead no
// character of the set this module converts.
constexpr bool is_big5_lead(byte b) { return in_range(b, 0xA1, 0xC6) || in_range(b, 0xC9, 0xF9); }

// A Big5 trail byte: 0x40 to 0x7E or 0xA1 to 0xFE, and after the lead 0xC6
// only 0x40 to 0x7E (the upper half of row 0xC6 is not part of the set).
constexpr bool is_big5_trail(byte lead, byte trail)
{
    return in_range(trail, 0x40, 0x7E) || (lead != 0xC6 && in_range(trail, 0xA1, 0xFE));
}

// The same test by table, for the converters' loops: a lead byte's class
// (1 for a lead, 2 for the lead 0xC6) and a trail byte's (3 for 0x40 to
// 0x7E, valid after any lead; 1 for 0xA1 to 0xFE) share a bit exactly when
// the pair is a Big5 character.  A trail byte's slot is its place among
// the 157 trail bytes, for tables kept per Big5 character.
struct big5_byte_classes {
    byte lead[256];
    byte trail[256];
    byte slot[256];
    constexpr big5_byte_classes() : lead{}, trail{}, slot{}
    {
        for (int b = 0; b < 256; b++) {
            const auto c = static_cast<byte>(b);
            lead[b] = c == 0xC6 ? 2 : is_big5_lead(c) ? 1 : 0;
            trail[b] = in_range(c, 0x40, 0x7E) ? 3 : in_range(c, 0xA1, 0xFE) ? 1 : 0;
            slot[b] = static_cast<byte>(in_range(c, 0x40, 0x7E) ? b - 0x40 : in_range(c, 0xA1, 0xFE) ? b - 0xA1 + 63 : 0);
        }
    }
};
inline constexpr big5_byte_classes big5_classes{};

// 1 when a Big5 character starts at s, else 0.  The second byte is read
// only when the first is a lead byte, so s may point at the last byte of
// an input whose last byte is no lead byte.
VOZID5_INLINE int isbig5(const byte *s)
{
    const byte lead = big5_classes.lead[s[0]];
    return lead != 0 && (lead & big5_classes.trail[s[1]]) != 0;
}

// Where a Big5 character stands among the 89 rows of 157 that its lead
// and trail bytes span.
constexpr size_t big5_count = 89 * 157;
inline size_t big5_index(byte lead, byte trail)
{
    return static_cast<size_t>(lead - 0xA1) * 157 + big5_classes.slot[trail];
}

// Where a character of a 94 by 94 set stands in a table of it, by row and
// cell, given as its two GR bytes; and a CNS 11643 plane 1, 2 or 3
// character in a table of those three planes.
constexpr size_t plane_count = 94 * 94;
constexpr size_t unindexed = static_cast<size_t>(-1);
constexpr size_t index_94x94(byte c1, byte c2)
{
    if (!is_gr94(c1) || !is_gr94(c2))
        return unindexed;
    return static_cast<size_t>(c1 - 0xA1) * 94 + static_cast<size_t>(c2 - 0xA1);
}
// The CNS 11643 tables are indexed by the low seven bits of each byte, so
// that the decoders find a character's place with shifts alone; the places
// of no character stay unused.
constexpr size_t cns_count = 3 << 14;
constexpr size_t cns_index(int plane, byte c1, byte c2)
{
    if (plane < 1 || plane > 3 || !is_gr94(c1) || !is_gr94(c2))
        return unindexed;
    return static_cast<size_t>(plane - 1) << 14 | static_cast<size_t>(c1 & 0x7F) << 7 | (c2 & 0x7F);
}

// ---------------------------------------------------------------------------
// The bridge to the system's conversions, and the memo of its answers

// What the system's conversion stored for one character: `length` bytes,
// none when it has no equivalent.
struct answer {
    byte bytes[8];
    int length;
};

// What the memo keeps of one of the system's answers: a word, 0 until the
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
    int field(int at, int n) const { return static_cast<int>(bits_ >> at & ((word{1} << n) - 1)); }
    word bits_ = 0;
};

// The EUC-TW form of a Big5 character as the memo keeps it: the bytes the
// system gave (bytes 0 to 3, their length in bits 32 to 34), and what the
// encoders take from them, the CNS 11643 plane (bits 36 to 39) and the two
// GR bytes that carry the character in Compound Text (bytes 5 and 6).
class euc_form : public kept_answer<uint64_t, 4, 32, 3> {
public:
    using kept_answer::kept_answer;
    static constexpr int no_plane = 0;        // nothing a reader could take
    static constexpr int beyond_planes = 15;  // a form of a plane past 3
    static euc_form of(const answer &a);

    byte at(int i) const { return byte_at(i); }
    int plane() const { return field(36, 4); }
    byte c1() const { return byte_at(5); }
    byte c2() const { return byte_at(6); }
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
};

// An answer in UTF-8 as the memo keeps it: the bytes of one character, or
// of a character and its combining mark (bytes 0 to 6, their number in
// bits 56 to 59), none when the system has no equivalent.
class utf8_form : public kept_answer<uint64_t, 7, 56, 4> {
public:
    using kept_answer::kept_answer;
    static utf8_form of(const answer &a);
    byte at(int i) const { return byte_at(i); }
};

// A memo: one answer per character, 0 until the system has been asked,
// filled under the lock that serialises every use of a descriptor and
// read without a lock.  Blocks of entries are marked as they fill, so that
// forgetting clears only what was filled.
constexpr size_t memo_block = 1024;
template <class Form, size_t N>
struct memo {
    std::atomic<typename Form::word> entries[N];
    bool filled[(N + memo_block - 1) / memo_block];

    static constexpr size_t size = N;
    Form at(size_t i) const { return Form(entries[i].load(std::memory_order_acquire)); }
};

extern memo<euc_form, big5_count> euc_forms;    // Big5 characters, by big5_index
extern memo<big5_form, cns_count> cns_big5;  // CNS 11643 planes 1 to 3, by cns_index

// What the memo does not hold yet: asked of the system, and kept.
euc_form ask_euc_form(byte lead, byte trail);

// The EUC-TW form of a Big5 character (one that passes isbig5): b1 b2 for
// plane 1, 8E A2 b1 b2 and 8E A3 b1 b2 for planes 2 and 3.
VOZID5_INLINE euc_form euc_form_of_big5(byte lead, byte trail)
{
    const euc_form f = euc_forms.at(big5_index(lead, trail));
    return f.asked() ? f : ask_euc_form(lead, trail);
}

// The sets whose characters the bridge takes into Big5 and into UTF-8,
// each through the system's conversion from that set, so that what Big5
// lacks is kept in UTF-8.  A character is given by its form in the set's
// encoding (the EUC form of a 94 by 94 set: its two GR bytes) and kept at
// `index` of the set's memo, or asked each time when it is unindexed.
enum class source : unsigned char { cns, gb2312, jisx0208, ksc5601, latin1, utf8, gbk, hkscs, big5 };
big5_form ask_big5(source from, size_t index, const byte *form, size_t length);
utf8_form ask_utf8(source from, size_t index, const byte *form, size_t length);

template <class Form>
Form ask_form(source from, size_t index, const byte *form, size_t length)
{
    if constexpr (std::is_same_v<Form, big5_form>)
        return ask_big5(from, index, form, length);
    else
        return ask_utf8(from, index, form, length);
}

// A CNS 11643 plane 1, 2 or 3 character, given as the two GR bytes that
// both Compound Text and EUC-TW carry it in; asked in its EUC-TW form, b1
// b2, 8E A2 b1 b2 or 8E A3 b1 b2.  Its Big5 form, which the decoders ask
// most, is read from the memo here.
template <class Form>
Form ask_cns(int plane, byte c1, byte c2)
{
    if (plane < 1 || plane > 3)
        return Form();
    const byte form[4] = {SS2, static_cast<byte>(0xA0 + plane), c1, c2};
    return ask_form<Form>(source::cns, cns_index(plane, c1, c2), plane == 1 ? form + 2 : form, plane == 1 ? 2 : 4);
}

template <class Form>
VOZID5_INLINE Form of_cns(int plane, byte c1, byte c2)
{
    if constexpr (std::is_same_v<Form, big5_form>) {
        const size_t i = cns_index(plane, c1, c2);
        if (i != unindexed) {
            const big5_form f = cns_big5.at(i);
            if (f.asked())
                return f;
        }
    }
    return ask_cns<Form>(plane, c1, c2);
}

// A character of GB 2312, JIS X 0208 or KS C 5601 given by its two GR bytes.
enum class set_94x94 : unsigned char { gb2312, jisx0208, ksc5601 };
template <class Form>
Form of_94x94(set_94x94 set, byte c1, byte c2)
{
    constexpr source sources[] = {source::gb2312, source::jisx0208, source::ksc5601};
    const byte form[2] = {c1, c2};
    return ask_form<Form>(sources[static_cast<int>(set)], index_94x94(c1, c2), form, 2);
}

// A GBK character (leads 0x81 to 0xFE, trails 0x40 to 0xFE) and a
// Big5-HKSCS one (leads 0x81 to 0xFE, Big5's trails), given by two bytes.
template <class Form>
Form of_gbk(byte lead, byte trail)
{
    const bool indexed = in_range(lead, 0x81, 0xFE) && in_range(trail, 0x40, 0xFE);
    const byte form[2] = {lead, trail};
    return ask_form<Form>(source::gbk, indexed ? size_t(lead - 0x81) * 191 + size_t(trail - 0x40) : unindexed, form, 2);
}
constexpr size_t gbk_count = 126 * 191;

template <class Form>
Form of_hkscs(byte lead, byte trail)
{
    const bool indexed = in_range(lead, 0x81, 0xFE) && big5_classes.trail[trail] != 0;
    const byte form[2] = {lead, trail};
    return ask_form<Form>(source::hkscs, indexed ? size_t(lead - 0x81) * 157 + big5_classes.slot[trail] : unindexed,
                          form, 2);
}
constexpr size_t hkscs_count = 126 * 157;

// A byte of Latin-1's right half in Big5; a UTF-8 character, given by its
// bytes and code point (kept within the Basic Multilingual Plane), in
// Big5; a Big5 character in UTF-8.
inline big5_form big5_of_latin1(byte b)
{
    return is_gr96(b) ? ask_big5(source::latin1, size_t{b} - 0xA0, &b, 1) : big5_form();
}
inline big5_form big5_of_utf8(const byte *bytes, int length, uint32_t code)
{
    return ask_big5(source::utf8, code < 0x10000 ? code : unindexed, bytes, static_cast<size_t>(length));
}
extern memo<utf8_form, big5_count> big5_utf8;  // Big5 characters in UTF-8, by big5_index
VOZID5_INLINE utf8_form utf8_of_big5(byte lead, byte trail)
{
    const byte pair[2] = {lead, trail};
    const size_t i = isbig5(pair) ? big5_index(lead, trail) : unindexed;
    if (i != unindexed) {
        const utf8_form f = big5_utf8.at(i);
        if (f.asked())
            return f;
    }
    return ask_utf8(source::big5, i, pair, 2);
}

// The EUC-TW form of a UTF-8 character given by its bytes and code point.
euc_form euc_form_of_utf8(const byte *bytes, int length, uint32_t code);

// A UTF-8 character: its code point and length, or a length of 0 and the
// number of bytes of a malformed sequence to skip (the longest start of a
// well-formed one, at least one byte).
struct utf8_char {
    uint32_t code;
    int length;
    int malformed;
};
utf8_char decode_utf8_sequence(const byte *p, int rest);
VOZID5_INLINE utf8_char decode_utf8(const byte *p, int rest)
{
    return is_ascii(p[0]) ? utf8_char{p[0], 1, 0} : decode_utf8_sequence(p, rest);
}

// The bridge as the system names it, with a caller's result area: each
// returns the room left of 4 bytes, so 4 when nothing was stored, and
// leaves the area untouched then.  big5_to_euc's area holds 4 bytes;
// euc_to_big5's holds the 2 bytes of a Big5 character, and `length` is
// that of the EUC-TW form, 2 or 4.
int big5_to_euc(const byte *big5, byte *euc);
int euc_to_big5(const byte *euc, byte *big5, size_t length);

// Opens both conversion descriptors afresh, closing the ones they replace,
// forgets every answer kept from the ones replaced, and reports on standard
// error each direction that could not be opened.  The first call also makes
// the module's lock safe across fork.
void reopen_descriptors();

// The lock that serialises every use of a descriptor and every change to
// the memos' bookkeeping.
void lock_bridge();
void unlock_bridge();

// ---------------------------------------------------------------------------
// The bridge to the C library's wide characters

// How the converters judge one wide character: by its multibyte form in
// the calling thread's locale.
enum class char_class : unsigned char { other, ascii, big5 };
struct wide_form {
    char_class cls;
    byte bytes[2];  // one ASCII byte, or a Big5 pair
    byte unused;    // (so that the form fits one register)
};

// A wide character made from Big5 text, or none when the locale has none.
struct wide_char {
    bool exists;
    wchar_t value;
};

// The answers kept, each entry 0 until asked; then bits 24 to 31 hold the
// generation of the code set it was asked in and the bits below it the
// answer: for the forms of wide characters (kept within the Basic
// Multilingual Plane) the bytes in bits 0 to 15 and the class in 16 and
// 17; for the wide characters of Big5 characters and of ASCII bytes the
// value in bits 0 to 20, bit 21 set when there is one.
extern std::atomic<uint32_t> kept_forms_of_wide[0x10000];
extern std::atomic<uint32_t> kept_wides_of_big5[big5_count];
extern std::atomic<uint32_t> kept_wides_of_ascii[0x80];
constexpr uint32_t kept_wide_exists = 1u << 21;

// The C library's answers about wide characters for one convert call, in
// the locale the calling thread is in when the call begins.  The answers
// are kept for that locale's code set, so a character costs the C library
// once per code set; a call in another code set than the last asks afresh.
class wide_bridge {
public:
    wide_bridge();

    VOZID5_INLINE wide_form form_of(wchar_t wc) const
    {
        if (wc >= 0 && wc < 0x10000) {
            const uint32_t e = kept_forms_of_wide[wc].load(std::memory_order_relaxed);
            if (e >> 24 == generation_)
                return {static_cast<char_class>(e >> 16 & 0x3), {static_cast<byte>(e), static_cast<byte>(e >> 8)}, 0};
        }
        return ask_form(wc);
    }
    VOZID5_INLINE wide_char of_pair(byte lead, byte trail) const
    {
        const byte pair[2] = {lead, trail};
        if (isbig5(pair)) {
            const uint32_t e = kept_wides_of_big5[big5_index(lead, trail)].load(std::memory_order_relaxed);
            if (e >> 24 == generation_)
                return unpack(e);
        }
        return ask_wide(pair, 2);
    }
    VOZID5_INLINE wide_char of_byte(byte b) const
    {
        if (is_ascii(b)) {
            const uint32_t e = kept_wides_of_ascii[b].load(std::memory_order_relaxed);
            if (e >> 24 == generation_)
                return unpack(e);
        }
        return ask_wide(&b, 1);
    }

private:
    static wide_char unpack(uint32_t e)
    {
        return {(e & kept_wide_exists) != 0, static_cast<wchar_t>(e & (kept_wide_exists - 1))};
    }
    // What is not kept yet: asked of the C library, and kept.
    wide_form ask_form(wchar_t wc) const;
    wide_char ask_wide(const byte *text, size_t length) const;

    unsigned generation_;
};

// ---------------------------------------------------------------------------
// Converter objects

// The character sets the Compound Text converters know.  Besides the
// standard ones, the two halves of Big5 that emacs designates as 94 by 94
// sets of its own: leads 0xA1 to 0xC6, and 0xC9 to 0xF9.
enum class ct_set : unsigned char {
    none, ascii, cns1, cns2, cns3, gb2312, jisx0208, ksc5601, big5_low, big5_high, latin1,
};

// The extended segments the decoders read.
enum class segment_kind : unsigned char { none, big5, gbk, hkscs };

// What a Compound Text decoder carries from one call to the next: what G0
// and G1 hold (`none`: a set it does not know), and the segment it is in.
// Compound Text starts with ASCII in G0 and the right half of Latin-1 in
// G1, and producers rely on that for Latin-1 text.
struct ct_state {
    ct_set g0 = ct_set::ascii;
    ct_set g1 = ct_set::latin1;
    bool in_utf8 = false;
    segment_kind segment = segment_kind::none;
    int segment_left = 0;  // bytes of the extended segment's text not yet read
};

// A converter object: what libX11 sees of it (its method record, and the
// locale data it converts for, from which the segment converters take
// the locale's charsets), then what the module keeps for the next call.
struct converter {
    XlcConvRec host;
    ct_state ct;
};

// The state a converter carries, or a fresh one in `local` for a caller
// that gives no converter object: then each call starts a new text.
inline ct_state &ct_state_of(XlcConv conv, ct_state &local)
{
    return conv != nullptr ? reinterpret_cast<converter *>(conv)->ct : local;
}

// ---------------------------------------------------------------------------
// One convert call: its cursors, and the write-back of every outcome

// A call's input and output as it goes.  The values on entry are read
// once; finish() writes back all four for a normal return, and refuse()
// is the -1 return, which writes back nothing.  With no output area (a
// null *to) nothing is stored and the room still goes down.
template <class In, class Out>
class call {
public:
    call(XPointer *from, int *from_left, XPointer *to, int *to_left)
        : in(reinterpret_cast<const In *>(*from)), in_left(*from_left), out(reinterpret_cast<Out *>(*to)),
          room(*to_left), from_(from), from_left_(from_left), to_(to), to_left_(to_left), room_on_entry_(*to_left) {}

    int finish(int result)
    {
        *from_ = reinterpret_cast<XPointer>(const_cast<In *>(in));
        *from_left_ = in_left;
        *to_ = reinterpret_cast<XPointer>(out);
        *to_left_ = room;
        return result;
    }
    static int refuse() { return -1; }

    // The normal return of a converter that goes on until its input or its
    // room runs out: the input left by a stop for want of room is counted
    // in the result.  A call given no room at all consumes that input too,
    // so that a caller that calls again while input is left without ever
    // giving more room (libX11's input-method commit does) sees the text
    // end; a caller that gives room again goes on with the text.
    int finish_counting_left(int unconvertible)
    {
        const int left = in_left > 0 ? in_left : 0;
        if (left > 0 && room_on_entry_ <= 0)
            take(left);
        return finish(unconvertible + left);
    }

    void take(int units)
    {
        in += units;
        in_left -= units;
    }
    bool fits(int units) const { return units <= room; }
    // Stores a run of n units, one unit, a pair, or the one or two units
    // of a character.
    void put(const Out *units, int n)
    {
        if (out != nullptr) {
            memcpy(out, units, static_cast<size_t>(n) * sizeof(Out));
            out += n;
        }
        room -= n;
    }
    void put(Out unit)
    {
        if (out != nullptr)
            *out++ = unit;
        room -= 1;
    }
    void put_pair(Out first, Out second)
    {
        if (out != nullptr) {
            out[0] = first;
            out[1] = second;
            out += 2;
        }
        room -= 2;
    }
    void put_char(const Out *units, int n) { n == 2 ? put_pair(units[0], units[1]) : put(units[0]); }

    const In *in;
    int in_left;
    Out *out;
    int room;

private:
    XPointer *from_;
    int *from_left_;
    XPointer *to_;
    int *to_left_;
    int room_on_entry_;
};

// ---------------------------------------------------------------------------
// Where decoded and joined text goes

enum class stored { yes, none, full };  // stored; nothing to store; no room

// The characters of the sets the decoders meet, each taken through the
// bridge's answer in Form and handed to the output's put_answer.
template <class Output, class Form>
class from_sets {
public:
    stored cns(int plane, byte c1, byte c2) { return self().put_answer(of_cns<Form>(plane, c1, c2)); }
    // A run of CNS 11643 pairs of one plane at `in`, as far as the room
    // goes: the bytes taken (skipped pairs included, which add 2 each to
    // `skipped`) and whether the room ran out.
    struct run_taken {
        int bytes;
        int skipped;
        bool full;
    };
    run_taken cns_pairs(int plane, const byte *in, int left)
    {
        run_taken r{0, 0, false};
        for (; left - r.bytes >= 2 && is_gr94(in[r.bytes]) && is_gr94(in[r.bytes + 1]); r.bytes += 2) {
            const stored s = cns(plane, in[r.bytes], in[r.bytes + 1]);
            if (s == stored::full)
                return {r.bytes, r.skipped, true};
            r.skipped += s == stored::none ? 2 : 0;
        }
        return r;
    }
    stored of_94x94(set_94x94 set, byte c1, byte c2) { return self().put_answer(vozid5::of_94x94<Form>(set, c1, c2)); }
    stored gbk(byte lead, byte trail) { return self().put_answer(of_gbk<Form>(lead, trail)); }
    stored hkscs(byte lead, byte trail) { return self().put_answer(of_hkscs<Form>(lead, trail)); }

private:
    Output &self() { return static_cast<Output &>(*this); }
};

// An output that takes every character through its Big5 form: each
// character of another set is stored as the Big5 character the bridge
// gives for it, and is nothing where Big5 lacks it.
template <class Output>
class through_big5 : public from_sets<Output, big5_form> {
public:
    stored put_answer(big5_form f)
    {
        return f.is_char() ? static_cast<Output &>(*this).pair(f.lead(), f.trail()) : stored::none;
    }
    stored latin1(byte b) { return put_answer(big5_of_latin1(b)); }
    stored utf8(const byte *bytes, int length, uint32_t code) { return put_answer(big5_of_utf8(bytes, length, code)); }
};

// Copies as many of n bytes of text as the room takes, and returns how many.
template <class In>
VOZID5_INLINE int copy_text(call<In, byte> &c, const byte *p, int n)
{
    const int fit = c.room <= 0 ? 0 : c.room < n ? c.room : n;
    if (fit > 0)
        c.put(p, fit);
    return fit;
}

// Hands the run of bytes that `in_run` takes, from the input position on,
// to `text` (which stores as much as fits and says how much), and consumes
// what it stored.  The run's length, 0 when there is none; -1 when the room
// ran out before its end.
template <class Call, class Text, class InRun>
VOZID5_INLINE int take_run(Call &c, Text text, InRun in_run)
{
    int n = 0;
    while (n < c.in_left && in_run(c.in[n]))
        n++;
    if (n == 0)
        return 0;
    const int stored = text(c.in, n);
    c.take(stored);
    return stored == n ? n : -1;
}

// Big5 text.
class big5_output : public through_big5<big5_output> {
public:
    explicit big5_output(call<byte, byte> &c) : c_(c) {}

    // The same run in one tight loop: its cursors in locals, which no store
    // of a byte of text can be taken to change, written back once.
    run_taken cns_pairs(int plane, const byte *in, int left)
    {
        byte *out = c_.out;
        int room = c_.room;
        run_taken r{0, 0, false};
        for (; left - r.bytes >= 2 && is_gr94(in[r.bytes]) && is_gr94(in[r.bytes + 1]); r.bytes += 2) {
            const big5_form f = of_cns<big5_form>(plane, in[r.bytes], in[r.bytes + 1]);
            if (!f.is_char()) {
                r.skipped += 2;
                continue;
            }
            if (room < 2) {
                r.full = true;
                break;
            }
            if (out != nullptr) {
                out[0] = f.lead();
                out[1] = f.trail();
                out += 2;
            }
            room -= 2;
        }
        c_.out = out;
        c_.room = room;
        return r;
    }

    stored pair(byte lead, byte trail)
    {
        if (!c_.fits(2))
            return stored::full;
        c_.put_pair(lead, trail);
        return stored::yes;
    }
    int text(const byte *p, int n) { return copy_text(c_, p, n); }

private:
    call<byte, byte> &c_;
};

// Wide characters, one unit of room each.
class wide_output : public through_big5<wide_output> {
public:
    explicit wide_output(call<byte, wchar_t> &c) : c_(c) {}

    stored pair(byte lead, byte trail) { return put(wide_.of_pair(lead, trail)); }
    // Stores the wide characters of as many of n ASCII bytes as fit, and
    // returns how many bytes that was.
    int text(const byte *p, int n)
    {
        int i = 0;
        for (; i < n; i++)
            if (put(wide_.of_byte(p[i])) == stored::full)
                break;
        return i;
    }

private:
    stored put(wide_char wc)
    {
        if (!wc.exists)
            return stored::none;
        if (!c_.fits(1))
            return stored::full;
        c_.put(wc.value);
        return stored::yes;
    }

    call<byte, wchar_t> &c_;
    wide_bridge wide_;
};

// UTF-8 text: every character straight from its own set.
class utf8_output : public from_sets<utf8_output, utf8_form> {
public:
    explicit utf8_output(call<byte, byte> &c) : c_(c) {}

    int text(const byte *p, int n) { return copy_text(c_, p, n); }
    stored pair(byte lead, byte trail) { return put_answer(utf8_of_big5(lead, trail)); }
    stored latin1(byte b)
    {
        const byte bytes[2] = {static_cast<byte>(0xC0 | b >> 6), static_cast<byte>(0x80 | (b & 0x3F))};
        return put(bytes, 2);
    }
    stored utf8(const byte *bytes, int length, uint32_t) { return put(bytes, length); }
    stored put_answer(utf8_form f)
    {
        if (f.length() == 0)
            return stored::none;
        byte bytes[utf8_form::longest];
        for (int i = 0; i < f.length(); i++)
            bytes[i] = f.at(i);
        return put(bytes, f.length());
    }

private:
    stored put(const byte *bytes, int length)
    {
        if (!c_.fits(length))
            return stored::full;
        c_.put(bytes, length);
        return stored::yes;
    }

    call<byte, byte> &c_;
};

// A convert procedure, as every converter of the module is one.
using convert_procedure = int(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                              XPointer *args, int num_args) noexcept;

// The convert procedures that are not exported: the joiners of charset
// segments (charset.cpp), and the conversions of the calls that speak
// UTF-8 (utf8.cpp, ctext.cpp, charset.cpp).
convert_procedure big5_cstombs, big5_cstowcs, big5_mbstoutf8s, big5_utf8stombs, big5_utf8stocts, big5_ctstoutf8s,
    big5_wcstoutf8s, big5_utf8stowcs, big5_utf8stocs, big5_utf8stoutf8s;

}  // namespace vozid5

extern "C" {

VOZID5_EXPORT XLCd _VavIzu5Ravize(const char *name) noexcept;

VOZID5_EXPORT vozid5::convert_procedure big5_mbstocs, big5_mbtocs, big5_wcstocs, big5_mbstocts, big5_wcstocts,
    big5_ctstombs, big5_ctstowcs;

// The plane front ends of the bridge: the CNS 11643 plane 1, 2 or 3
// character given by the pair c1 c2 (as Compound Text and EUC-TW carry it)
// stored as its two Big5 bytes into `big5`, which is left as it was when
// the pair has no Big5 character.
VOZID5_EXPORT void euc_to_big_5_1(char c1, char c2, char *big5) noexcept;
VOZID5_EXPORT void euc_to_big_5_2(char c1, char c2, char *big5) noexcept;
VOZID5_EXPORT void euc_to_big_5_3(char c1, char c2, char *big5) noexcept;

}  // extern "C"

#endif
