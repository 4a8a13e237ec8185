// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Compound Text, the encoding in which X clients exchange text.
//
// Big5 is none of Compound Text's character sets, so the encoders write
// each Big5 character as its CNS 11643 character: the plane's designation
// into G1, then the two GR bytes of the character.  ASCII goes into G0.
// The decoders read the same designations, CNS 11643 in G0 as well, and
// everything else that other clients write in which Big5 characters can
// stand: GB 2312, JIS X 0208 and KS C 5601 in G0 or G1, the right half of
// Latin-1, "big5-0" and "gbk-0" extended segments and UTF-8 segments.  Every character
// goes back into Big5 through the bridge, where Big5 has it.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string_view>

#include "internal.h"

namespace vozid5 {
namespace {

using byte = unsigned char;

constexpr byte ESC = 0x1B;

// The character sets the converters know in Compound Text.
enum class ct_set : unsigned char {
    none, ascii, cns1, cns2, cns3, gb2312, jisx0208, ksc5601, latin1,
};

constexpr ct_set cns_plane_set(int plane)
{
    return static_cast<ct_set>(static_cast<int>(ct_set::cns1) + plane - 1);
}

constexpr int cns_plane_of(ct_set set)
{
    return static_cast<int>(set) - static_cast<int>(ct_set::cns1) + 1;
}

constexpr bool is_cns(ct_set set) { return set >= ct_set::cns1 && set <= ct_set::cns3; }
constexpr bool is_94x94(ct_set set) { return set >= ct_set::cns1 && set <= ct_set::ksc5601; }

enum class graphic_set : unsigned char { g0, g1 };

struct designation {
    std::string_view bytes;
    ct_set set;
    graphic_set into;
    bool written;  // whether the encoders write it
};

// Every designation the converters know, for both directions.  The
// encoders write the first four and no other escape sequence; the decoders
// read them all, and look for the written ones first.
constexpr designation designations[] = {
    {"\x1b(B", ct_set::ascii, graphic_set::g0, true},
    {"\x1b$)G", ct_set::cns1, graphic_set::g1, true},
    {"\x1b$)H", ct_set::cns2, graphic_set::g1, true},
    {"\x1b$)I", ct_set::cns3, graphic_set::g1, true},
    {"\x1b$(G", ct_set::cns1, graphic_set::g0, false},
    {"\x1b$(H", ct_set::cns2, graphic_set::g0, false},
    {"\x1b$(I", ct_set::cns3, graphic_set::g0, false},
    {"\x1b$(A", ct_set::gb2312, graphic_set::g0, false},
    {"\x1b$)A", ct_set::gb2312, graphic_set::g1, false},
    {"\x1b$A", ct_set::gb2312, graphic_set::g0, false},
    {"\x1b$(B", ct_set::jisx0208, graphic_set::g0, false},
    {"\x1b$)B", ct_set::jisx0208, graphic_set::g1, false},
    {"\x1b$B", ct_set::jisx0208, graphic_set::g0, false},
    {"\x1b$(C", ct_set::ksc5601, graphic_set::g0, false},
    {"\x1b$)C", ct_set::ksc5601, graphic_set::g1, false},
    {"\x1b-A", ct_set::latin1, graphic_set::g1, false},
};

// Segments that switch out of ISO 2022: extended segments carry their own
// length and the name of their encoding; UTF-8 runs to its closing escape.
constexpr std::string_view extended_segment = "\x1b%/";   // then '0' to '4'
constexpr std::string_view utf8_begin = "\x1b%G";
constexpr std::string_view utf8_end = "\x1b%@";

// The extended segments read, by the name of their encoding.
struct segment_kind {
    std::string_view name;
    bool big5;          // the text is Big5 itself
    foreign_set other;  // else the set it is read from
};
constexpr segment_kind segment_kinds[] = {
    {"big5-0", true, foreign_set::gbk},
    {"gbk-0", false, foreign_set::gbk},
};

// The designation the encoders write for each set, from the table.
struct written_designations {
    std::string_view of[static_cast<int>(ct_set::latin1) + 1];
    constexpr written_designations() : of{}
    {
        for (const designation &d : designations)
            if (d.written)
                of[static_cast<int>(d.set)] = d.bytes;
    }
};
constexpr written_designations written_designation_table;

constexpr std::string_view written_designation(ct_set set)
{
    return written_designation_table.of[static_cast<int>(set)];
}

// The same designations as the decoders recognise them: their bytes
// packed as the first four bytes ahead are (first byte lowest), and the
// mask of the bytes that count.
struct packed_designation {
    uint32_t bytes;
    uint32_t mask;
    int length;
    const designation *of;
};
struct packed_designations {
    packed_designation at[4];
    int count;
    constexpr packed_designations() : at{}, count(0)
    {
        for (const designation &d : designations) {
            if (!d.written || d.bytes.size() > 4)
                continue;
            packed_designation &p = at[count++];
            p.length = static_cast<int>(d.bytes.size());
            p.of = &d;
            for (size_t i = 0; i < d.bytes.size(); i++) {
                p.bytes |= uint32_t{static_cast<byte>(d.bytes[i])} << (8 * i);
                p.mask |= uint32_t{0xFF} << (8 * i);
            }
        }
    }
};
constexpr packed_designations packed_written_designations;

constexpr bool is_gr(byte b) { return b >= 0x80; }

// The two bytes of a character of a 94 by 94 set, in GL or in GR.
constexpr bool is_gl_94(byte b) { return in_range(b, 0x21, 0x7E); }
constexpr bool is_gr_94(byte b) { return in_range(b, 0xA1, 0xFE); }

// ---------------------------------------------------------------------------
// Encoders

// One character as the encoders write it: its set and its bytes.
struct ct_char {
    ct_set set;  // none: nothing can be written for it
    byte bytes[2];
    int length;
};

constexpr ct_char unwritable{ct_set::none, {}, 0};

// The stand-in for a character whose EUC-TW form lies outside planes 1 to 3:
// FULLWIDTH QUESTION MARK of plane 1 (CNS 11643 1-2129).  glibc never gives
// such a form; another system's conversion might.
constexpr byte outside_planes_replacement[2] = {0xA1, 0xA9};

ct_char ct_of_big5(byte lead, byte trail)
{
    const uint64_t e = euc_entry_of_big5(lead, trail);
    const uint64_t plane = e >> 40 & 0xF;
    if (plane == 0)  // no CNS 11643 character, or a form no reader could take
        return unwritable;
    if (plane == memo_outside_planes)
        return {ct_set::cns1, {outside_planes_replacement[0], outside_planes_replacement[1]}, 2};
    return {cns_plane_set(int(plane)), {static_cast<byte>(e >> 44), static_cast<byte>(e >> 52)}, 2};
}

// Control bytes are copied, as every other ASCII byte, except ESC: an ESC of
// the text would make what follows it a designation.
ct_char ct_of_ascii(byte b)
{
    if (b == ESC)
        return unwritable;
    return {ct_set::ascii, {b, 0}, 1};
}

// Writes characters with the designations they need into the caller's
// area.  One designation state covers G0 and G1, so every switch between
// ASCII and Chinese designates again and every run of CNS characters starts
// with its plane's designation.  Given no area (a null *to), it stores
// nothing and counts the room as if it had, as the decoders do.
class ct_writer {
public:
    ct_writer(byte *out, int room) : out_(out), room_(room) {}

    // False, with nothing written, when the character and the designation
    // it needs do not fit.
    bool put(const ct_char &c)
    {
        if (c.set == state_ && c.length <= room_) {  // the common case: no designation
            store(out_, c.bytes, c.length);
            room_ -= c.length;
            return true;
        }
        const int designation = c.set == state_ ? 0 : static_cast<int>(written_designation(c.set).size());
        if (designation + c.length > room_)
            return false;
        designate(c.set);
        store(out_, c.bytes, c.length);
        room_ -= c.length;
        return true;
    }

    // Writes as much of a run of ASCII bytes (ESC excluded) as fits, with
    // the designation it needs, and returns how many bytes that was.
    int put_ascii(const byte *run, int n)
    {
        const int designation = state_ == ct_set::ascii ? 0 : 3;
        const int fit = room_ - designation < n ? room_ - designation : n;
        if (fit <= 0)
            return 0;
        designate(ct_set::ascii);
        store(out_, run, fit);
        room_ -= fit;
        return fit;
    }

    byte *out() const { return out_; }
    int room() const { return room_; }

private:
    // Writes the set's designation if it is not the one written last;
    // the caller has made room for it.
    void designate(ct_set set)
    {
        if (set == state_)
            return;
        const std::string_view d = written_designation(set);
        store(out_, reinterpret_cast<const byte *>(d.data()), static_cast<int>(d.size()));
        room_ -= static_cast<int>(d.size());
        state_ = set;
    }

    byte *out_;
    int room_;
    ct_set state_ = ct_set::none;
};

// Writes back what an encoder took and gave.  An encoder stops before the
// first character that does not fit, and then counts the input left in its
// result, as the decoders do.
template <class Unit>
int write_back(const Unit *in, int left, const ct_writer &writer, int unconvertible, XPointer *from,
               int *from_left, XPointer *to, int *to_left)
{
    *from = reinterpret_cast<XPointer>(const_cast<Unit *>(in));
    *from_left = left;
    *to = reinterpret_cast<XPointer>(writer.out());
    *to_left = writer.room();
    return unconvertible + (left > 0 ? left : 0);
}

// ---------------------------------------------------------------------------
// Decoder

constexpr byte STX = 0x02;

// Bytes copied as text whatever G0 holds: TAB, LF, SPACE and DEL.
constexpr bool is_layout_byte(byte b) { return b == 0x09 || b == 0x0A || b == 0x20 || b == 0x7F; }

// An escape sequence: ESC, intermediate bytes 0x20 to 0x2F, a final byte
// 0x30 to 0x7E.
constexpr bool is_intermediate(byte b) { return in_range(b, 0x20, 0x2F); }
constexpr bool is_final(byte b) { return in_range(b, 0x30, 0x7E); }

constexpr foreign_set foreign_of(ct_set set)
{
    switch (set) {
    case ct_set::gb2312:
        return foreign_set::gb2312;
    case ct_set::jisx0208:
        return foreign_set::jisx0208;
    case ct_set::ksc5601:
        return foreign_set::ksc5601;
    default:
        return foreign_set::latin1;
    }
}

// What the bridge gives for one character, if it is Big5 text: a pair that
// passes the Big5 test, or (from UTF-8) one ASCII byte.
struct big5_text {
    int length;  // 0: none
    byte bytes[2];
};

big5_text accept(const answer &a, bool ascii_too)
{
    if (a.length == 2 && is_big5_pair(a.bytes[0], a.bytes[1]))
        return {2, {a.bytes[0], a.bytes[1]}};
    if (ascii_too && a.length == 1 && is_ascii(a.bytes[0]))
        return {1, {a.bytes[0], 0}};
    return {0, {}};
}

// A character of a 94 by 94 set, given by its two GR bytes.
big5_text big5_of_pair(ct_set set, byte c1, byte c2)
{
    if (is_cns(set)) {
        const uint16_t pair = big5_pair_of_cns(cns_plane_of(set), c1, c2);
        if (pair != 0)
            return {2, {static_cast<byte>(pair), static_cast<byte>(pair >> 8)}};
        return {0, {}};
    }
    return accept(big5_of_foreign(foreign_of(set), uint32_t{c1} << 8 | c2), false);
}

// A UTF-8 character: its code point and length, or a length of 0 and the
// number of bytes of a malformed sequence to skip (the longest start of a
// well-formed one, at least one byte).
struct utf8_char {
    uint32_t code;
    int length;
    int malformed;
};

utf8_char decode_utf8(const byte *p, int rest)
{
    const byte lead = p[0];
    int length;
    uint32_t code;
    byte low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80)
        return {lead, 1, 0};
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2, code = lead & 0x1Fu;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3, code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4, code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 0, 1};
    }
    for (int i = 1; i < length; i++) {
        if (i >= rest || !in_range(p[i], i == 1 ? low : 0x80, i == 1 ? high : 0xBF))
            return {0, 0, i};
        code = code << 6 | (p[i] & 0x3Fu);
    }
    return {code, length, 0};
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const char x = in_range(static_cast<byte>(a[i]), 'A', 'Z') ? char(a[i] + 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// One call of the Compound Text decoder.  Each step consumes what it
// judged; a step that cannot store what it converted for want of room
// consumes nothing and stops the call.
class ct_decoder {
public:
    ct_decoder(const byte *in, int length, byte *out, int room)
        : in_(in), length_(length), out_start_(out), out_(out), room_(room) {}

    // Decodes until the input ends or the room does.
    void run()
    {
        while (pos_ < length_) {
            if (!in_utf8_) {
                // What the encoders write, in the order it comes: text,
                // designations, runs of CNS 11643 pairs.
                const byte b = in_[pos_];
                if (b == ESC && written_escape())
                    continue;
                if (!is_gr(b) && sets_.g0 == ct_set::ascii && text_run())
                    continue;
                if (is_gr(b) && is_cns(sets_.g1) && cns_run())
                    continue;
            }
            if (!step())
                return;
        }
    }

    int consumed() const { return pos_; }
    byte *out() const { return out_; }
    int room() const { return room_; }
    int unconvertible() const { return unconvertible_; }

private:
    int rest() const { return length_ - pos_; }
    std::string_view ahead(int n) const
    {
        return {reinterpret_cast<const char *>(in_ + pos_), static_cast<size_t>(n < rest() ? n : rest())};
    }

    void skip(int bytes, int count)
    {
        pos_ += bytes;
        unconvertible_ += count;
    }

    // Stores Big5 text of `taken` input bytes, or only counts it when the
    // caller gave no output area.  False, with nothing consumed, when it
    // does not fit.  Text that is no Big5 text is skipped and counted.
    bool put(const big5_text &t, int taken, int count_if_none)
    {
        if (t.length == 0) {
            skip(taken, count_if_none);
            return true;
        }
        if (room_ < t.length)
            return false;
        if (out_start_ != nullptr) {
            memcpy(out_, t.bytes, static_cast<size_t>(t.length));
            out_ += t.length;
        }
        room_ -= t.length;
        pos_ += taken;
        return true;
    }

    // Copies a run of text bytes in ASCII whole, as far as the room goes.
    // True when there was a run and all of it fitted.
    bool text_run()
    {
        int end = pos_;
        while (end < length_ && (is_gl_94(in_[end]) || is_layout_byte(in_[end])))
            end++;
        const int n = end - pos_;
        if (n == 0)
            return false;
        const int fit = room_ <= 0 ? 0 : room_ < n ? room_ : n;
        if (out_start_ != nullptr && fit > 0) {
            memcpy(out_, in_ + pos_, static_cast<size_t>(fit));
            out_ += fit;
        }
        room_ -= fit;
        pos_ += fit;
        return fit == n;
    }

    // Converts a run of CNS 11643 pairs in GR from the memo, as far as the
    // room goes.  True when there was a run and all of it was taken; a pair
    // the memo cannot answer at once is left to the step.
    bool cns_run()
    {
        const int plane = cns_plane_of(sets_.g1);
        const int start = pos_;
        while (rest() >= 2 && is_gr_94(in_[pos_]) && is_gr_94(in_[pos_ + 1])) {
            const uint16_t pair = big5_pair_of_cns(plane, in_[pos_], in_[pos_ + 1]);
            if (pair == 0) {
                skip(2, 2);
                continue;
            }
            if (room_ < 2)
                return false;
            if (out_start_ != nullptr) {
                out_[0] = static_cast<byte>(pair);
                out_[1] = static_cast<byte>(pair >> 8);
                out_ += 2;
            }
            room_ -= 2;
            pos_ += 2;
        }
        return pos_ > start && (pos_ == length_ || !is_gr(in_[pos_]));
    }

    bool step()
    {
        const byte b = in_[pos_];
        if (in_utf8_)
            return utf8_step();
        if (b == ESC)
            return escape();
        if (is_gr(b))
            return gr_step(b);
        if (is_layout_byte(b) || (sets_.g0 == ct_set::ascii && is_gl_94(b)))
            return put({1, {b, 0}}, 1, 0);
        if (is_94x94(sets_.g0) && is_gl_94(b) && rest() >= 2 && is_gl_94(in_[pos_ + 1])) {
            return put(big5_of_pair(sets_.g0, b | 0x80, in_[pos_ + 1] | 0x80), 2, 2);
        }
        skip(1, 1);
        return true;
    }

    bool gr_step(byte b)
    {
        if (is_94x94(sets_.g1) && rest() >= 2 && is_gr(in_[pos_ + 1]))
            return put(big5_of_pair(sets_.g1, b, in_[pos_ + 1]), 2, 2);
        if (sets_.g1 == ct_set::latin1 && b >= 0xA0)
            return put(accept(big5_of_foreign(foreign_set::latin1, b), false), 1, 1);
        skip(1, 1);
        return true;
    }

    bool utf8_step()
    {
        const byte b = in_[pos_];
        if (b == ESC) {
            // Any escape ends the UTF-8 segment; its own end is consumed.
            in_utf8_ = false;
            if (ahead(3) == utf8_end)
                pos_ += 3;
            return true;
        }
        const utf8_char c = decode_utf8(in_ + pos_, rest());
        if (c.length == 0) {
            skip(c.malformed, 1);
            return true;
        }
        return put(accept(big5_of_foreign(foreign_set::utf8, c.code), true), c.length, 1);
    }

    bool escape()
    {
        int end = pos_ + 1;
        while (end < length_ && is_intermediate(in_[end]))
            end++;
        if (end == length_ || !is_final(in_[end])) {
            // Cut off by the end of the input, or broken by a byte that
            // cannot end an escape: consumed up to there, counted once.
            skip(end - pos_, 1);
            return true;
        }
        end++;
        const std::string_view seq = ahead(end - pos_);
        if (seq == utf8_begin) {
            in_utf8_ = true;
            pos_ = end;
            return true;
        }
        if (seq.substr(0, 3) == extended_segment && in_range(static_cast<byte>(seq.back()), '0', '4') &&
            seq.size() == 4)
            return segment(end);
        if (!apply_escape(seq))
            unconvertible_++;
        pos_ = end;
        return true;
    }

    // The designations the encoders write, which make most of the escapes
    // met, looked for first.
    bool written_escape()
    {
        const int n = rest() < 4 ? rest() : 4;
        uint32_t ahead = 0;
        for (int i = 0; i < n; i++)
            ahead |= uint32_t{in_[pos_ + i]} << (8 * i);
        for (int k = 0; k < packed_written_designations.count; k++) {
            const packed_designation &p = packed_written_designations.at[k];
            if (p.length <= n && (ahead & p.mask) == p.bytes) {
                (p.of->into == graphic_set::g0 ? sets_.g0 : sets_.g1) = p.of->set;
                pos_ += p.length;
                return true;
            }
        }
        return false;
    }

    // Applies a designation.  False when the escape is none of the known
    // ones; a designation of an unknown set still empties the G0 or G1 it
    // designates into.
    bool apply_escape(std::string_view seq)
    {
        for (const designation &d : designations)
            if (d.bytes == seq) {
                (d.into == graphic_set::g0 ? sets_.g0 : sets_.g1) = d.set;
                return true;
            }
        // Intermediates ( and , designate into G0, ) and - into G1; after $
        // the same for 94 by 94 sets, and $ alone designates into G0.
        const bool multibyte = seq.size() > 2 && seq[1] == '$';
        const size_t at = multibyte ? 2 : 1;
        const char first = at + 1 < seq.size() ? seq[at] : '\0';
        if (first == ')' || first == '-')
            sets_.g1 = ct_set::none;
        else if (first == '(' || first == ',' || (first == '\0' && multibyte))
            sets_.g0 = ct_set::none;
        return false;
    }

    // An extended segment: ESC % / F, two length bytes (each 0x80 plus 7
    // bits, the first counting 128s) giving the length of what follows
    // them, the encoding's name, STX, the text.  Only the encodings of
    // `segment_kinds` are read; any other segment, or one that runs past
    // the end of the input, is consumed and counted once.
    bool segment(int header_end)
    {
        if (length_ - header_end < 2 || !is_gr(in_[header_end]) || !is_gr(in_[header_end + 1])) {
            skip(length_ - header_end < 2 ? length_ - pos_ : header_end - pos_, 1);
            return true;
        }
        const int size = (in_[header_end] - 0x80) * 128 + (in_[header_end + 1] - 0x80);
        const int body = header_end + 2;
        if (size > length_ - body) {
            skip(length_ - pos_, 1);
            return true;
        }
        const int end = body + size;
        const byte *stx = static_cast<const byte *>(memchr(in_ + body, STX, static_cast<size_t>(size)));
        const segment_kind *kind = nullptr;
        if (stx != nullptr) {
            const std::string_view name(reinterpret_cast<const char *>(in_ + body),
                                        static_cast<size_t>(stx - (in_ + body)));
            for (const segment_kind &k : segment_kinds)
                if (equal_ignoring_case(name, k.name))
                    kind = &k;
        }
        if (kind == nullptr) {
            skip(end - pos_, 1);
            return true;
        }
        // The segment's header is consumed; its text follows, two bytes to
        // a character.  A stop for want of room leaves the rest unread.
        pos_ = static_cast<int>(stx - in_) + 1;
        while (pos_ < end) {
            const byte c1 = in_[pos_];
            if (end - pos_ < 2 || (kind->big5 ? !is_big5_pair(c1, in_[pos_ + 1]) : c1 < 0x81)) {
                skip(1, 1);
                continue;
            }
            const byte c2 = in_[pos_ + 1];
            const big5_text t = kind->big5 ? big5_text{2, {c1, c2}}
                                           : accept(big5_of_foreign(kind->other, uint32_t{c1} << 8 | c2), false);
            if (!put(t, 2, 1))
                return false;
        }
        return true;
    }

    const byte *in_;
    int length_;
    byte *out_start_;
    byte *out_;
    int room_;
    int pos_ = 0;
    int unconvertible_ = 0;
    bool in_utf8_ = false;
    // What G0 and G1 hold: `none` is a set the decoder does not know.
    // Compound Text starts with ASCII in G0 and the right half of Latin-1
    // in G1, and producers rely on that for Latin-1 text.
    struct {
        ct_set g0 = ct_set::ascii;
        ct_set g1 = ct_set::latin1;
    } sets_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The wide-character wrapper

namespace {

struct widened {
    int count;    // wide characters
    int refused;  // bytes of characters the locale has no wide character for
};

// The wide characters of Big5 text in the current locale.  A NUL byte is a
// wide NUL like any other character; a Big5 character the locale refuses
// is skipped.  Stores nothing when `out` is null.  Each stretch between NUL
// bytes goes to the system in one call, up to the first character it
// refuses.
widened widen(const byte *p, const byte *end, wchar_t *out)
{
    widened w{0, 0};
    wchar_t scratch[256];  // where the characters go when `out` is null
    while (p < end) {
        if (*p == 0) {
            if (out != nullptr)
                out[w.count] = L'\0';
            w.count++;
            p++;
            continue;
        }
        const void *nul = memchr(p, 0, static_cast<size_t>(end - p));
        const size_t length = static_cast<size_t>((nul != nullptr ? static_cast<const byte *>(nul) : end) - p);
        wchar_t *dst = out != nullptr ? out + w.count : scratch;
        const size_t room = out != nullptr ? length : sizeof scratch / sizeof *scratch;
        const char *src = reinterpret_cast<const char *>(p);
        mbstate_t state{};
        size_t n = mbsnrtowcs(dst, &src, length, room, &state);
        if (n == static_cast<size_t>(-1) || reinterpret_cast<const byte *>(src) == p) {
            // `src` is at the refused character: what comes before it is
            // converted again, to learn how many characters that was.
            const size_t good = static_cast<size_t>(reinterpret_cast<const byte *>(src) - p);
            const char *again = reinterpret_cast<const char *>(p);
            state = mbstate_t{};
            n = good > 0 ? mbsnrtowcs(dst, &again, good, room, &state) : 0;
            w.count += static_cast<int>(n);
            p += good;
            const int skip = end - p >= 2 && is_big5_pair(p[0], p[1]) ? 2 : 1;
            w.refused += skip;
            p += skip;
            continue;
        }
        w.count += static_cast<int>(n);
        p = reinterpret_cast<const byte *>(src);
    }
    return w;
}

}  // namespace

// The inner procedure writes Big5 into a buffer, at most one byte per wide
// character the caller has room for; the buffer's wide characters then go
// to the caller.  No input byte gives more than two bytes of Big5 (a byte
// of Latin-1 gives a pair), so the buffer need never be larger than twice
// the input, however much room the caller offers.  The result is the
// inner procedure's, plus the bytes of characters the locale refused.  -1,
// with nothing changed, when the buffer cannot be had or the inner
// procedure gives -1.
int to_wide_through(convert_proc inner, XlcConv conv, XPointer *from, int *from_left,
                    XPointer *to, int *to_left, XPointer *args, int num_args)
{
    const size_t offered = *to_left > 0 ? static_cast<size_t>(*to_left) : 0;
    const size_t needed = *from_left > 0 ? 2 * static_cast<size_t>(*from_left) : 0;
    const int room = static_cast<int>(offered < needed ? offered : needed);
    byte *buffer = static_cast<byte *>(malloc(static_cast<size_t>(room) + 100));
    if (buffer == nullptr)
        return -1;

    XPointer in = *from;
    int in_left = *from_left;
    XPointer out = reinterpret_cast<XPointer>(buffer);
    int out_room = room;
    const int result = inner(conv, &in, &in_left, &out, &out_room, args, num_args);
    if (result < 0) {
        free(buffer);
        return -1;
    }
    wchar_t *wide = reinterpret_cast<wchar_t *>(*to);
    const widened w = widen(buffer, reinterpret_cast<byte *>(out), wide);
    free(buffer);

    *from = in;
    *from_left = in_left;
    if (wide != nullptr)
        *to = reinterpret_cast<XPointer>(wide + w.count);
    *to_left -= w.count;
    return result + w.refused;
}

}  // namespace vozid5

using namespace vozid5;

// Big5 text to Compound Text.  Bytes that are neither ASCII nor a Big5
// character, ESC, and Big5 characters without a CNS 11643 equivalent are
// skipped and counted.  Never -1.
int big5_mbstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                  XPointer *, int) noexcept
{
    const byte *in = reinterpret_cast<const byte *>(*from);
    int left = *from_left;
    ct_writer writer(reinterpret_cast<byte *>(*to), *to_left);
    int unconvertible = 0;

    while (left > 0) {
        // A run of ASCII is copied whole.
        int run = 0;
        while (run < left && is_ascii(in[run]) && in[run] != ESC)
            run++;
        if (run > 0) {
            const int written = writer.put_ascii(in, run);
            in += written;
            left -= written;
            if (written < run)
                break;
            continue;
        }
        // A run of Big5 characters, in one loop.
        if (left >= 2 && is_big5_pair(in[0], in[1])) {
            bool full = false;
            while (left >= 2 && is_big5_pair(in[0], in[1])) {
                const ct_char c = ct_of_big5(in[0], in[1]);
                if (c.set == ct_set::none)
                    unconvertible += 2;
                else if ((full = !writer.put(c)))
                    break;
                in += 2;
                left -= 2;
            }
            if (full)
                break;
            continue;
        }
        // ESC, or a byte that begins no character.
        unconvertible++;
        in++;
        left--;
    }
    return write_back(in, left, writer, unconvertible, from, from_left, to, to_left);
}

// Wide characters to Compound Text, each judged by its multibyte form in
// the current locale; one without a form is skipped and counted like any
// other character that cannot be written.  Never -1.
int big5_wcstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                  XPointer *, int) noexcept
{
    const wchar_t *in = reinterpret_cast<const wchar_t *>(*from);
    int left = *from_left;
    ct_writer writer(reinterpret_cast<byte *>(*to), *to_left);
    wide_forms forms(in, left, *to_left, false);
    int unconvertible = 0;

    while (left > 0) {
        const wide_form form = forms.next();
        const ct_char c = form.cls == char_class::big5    ? ct_of_big5(form.bytes[0], form.bytes[1])
                          : form.cls == char_class::ascii ? ct_of_ascii(form.bytes[0])
                                                          : unwritable;
        if (c.set == ct_set::none)
            unconvertible++;
        else if (!writer.put(c))
            break;
        in++;
        left--;
    }
    return write_back(in, left, writer, unconvertible, from, from_left, to, to_left);
}

// Compound Text to Big5.  ASCII, CNS 11643 planes 1 to 3, GB 2312, JIS X
// 0208 and KS C 5601, designated into G0 or G1, and the right half of
// Latin-1 in G1 are read, and so are "big5-0" extended segments and UTF-8
// segments.  A designation holds until another replaces it, within the
// call, and every call starts as Compound Text does, with ASCII in G0 and
// the right half of Latin-1 in G1.
//
// Skipped and counted: control bytes other than TAB and LF; each byte of a
// set the decoder does not know, or of no set; a pair whose character Big5
// lacks (2); a lone byte of a pair; each character of a segment that Big5
// lacks; each escape sequence that is no known designation (1, consumed
// whole, or up to the byte that breaks it); each extended segment of
// another encoding or that runs past the end of the input (1, consumed
// whole).
//
// A text byte needs 1 byte of room and a pair 2, checked only once the
// byte or pair is known to give something.  Without room the call stops
// before it and counts the input left in its result.  With *to null
// nothing is stored and *to_left still goes down, so the caller learns the
// length of the Big5 text.  Never -1.
int big5_ctstombs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                  XPointer *, int) noexcept
{
    const int length = *from_left;
    if (length <= 0)
        return 0;
    ct_decoder decoder(reinterpret_cast<const byte *>(*from), length, reinterpret_cast<byte *>(*to),
                       *to_left);
    decoder.run();
    const int left = length - decoder.consumed();
    *from += decoder.consumed();
    *from_left = left;
    if (*to != nullptr)
        *to = reinterpret_cast<XPointer>(decoder.out());
    *to_left = decoder.room();
    return decoder.unconvertible() + left;
}

// Compound Text to wide characters: big5_ctstombs through the wide-character
// wrapper.  Its result is the decoder's, plus the bytes of any Big5
// character the locale has no wide character for.
int big5_ctstowcs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                  XPointer *args, int num_args) noexcept
{
    return to_wide_through(big5_ctstombs, conv, from, from_left, to, to_left, args, num_args);
}
