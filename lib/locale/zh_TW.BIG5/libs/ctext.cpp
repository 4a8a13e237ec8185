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
// Latin-1, "big5-0" and "gbk-0" extended segments and UTF-8 segments.
// Every character goes back into Big5 through the bridge, where Big5 has
// it.
#include <string.h>

#include <string_view>

#include "internal.h"

namespace vozid5 {
namespace {

constexpr ct_set cns_plane_set(int plane) { return static_cast<ct_set>(static_cast<int>(ct_set::cns1) + plane - 1); }
constexpr int cns_plane_of(ct_set set) { return static_cast<int>(set) - static_cast<int>(ct_set::cns1) + 1; }
constexpr bool is_cns(ct_set set) { return set >= ct_set::cns1 && set <= ct_set::cns3; }
constexpr bool is_94x94(ct_set set) { return set >= ct_set::cns1 && set <= ct_set::big5_high; }
constexpr bool is_big5_half(ct_set set) { return set == ct_set::big5_low || set == ct_set::big5_high; }

constexpr set_94x94 other_94x94(ct_set set)
{
    return set == ct_set::gb2312 ? set_94x94::gb2312 : set == ct_set::jisx0208 ? set_94x94::jisx0208 : set_94x94::ksc5601;
}

enum class graphic_set : unsigned char { g0, g1 };

struct designation {
    std::string_view bytes;
    ct_set set;
    graphic_set into;
    bool written;  // whether the encoders write it
};

// Every designation the converters know, for both directions.  The
// encoders write the first five and no other designation, Latin-1's only
// from UTF-8 text; the decoders read them all, and look for the written
// ones first.
constexpr designation designations[] = {
    {"\x1b(B", ct_set::ascii, graphic_set::g0, true},
    {"\x1b$)G", ct_set::cns1, graphic_set::g1, true},
    {"\x1b$)H", ct_set::cns2, graphic_set::g1, true},
    {"\x1b$)I", ct_set::cns3, graphic_set::g1, true},
    {"\x1b-A", ct_set::latin1, graphic_set::g1, true},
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
    {"\x1b$(0", ct_set::big5_low, graphic_set::g0, false},
    {"\x1b$)0", ct_set::big5_low, graphic_set::g1, false},
    {"\x1b$(1", ct_set::big5_high, graphic_set::g0, false},
    {"\x1b$)1", ct_set::big5_high, graphic_set::g1, false},
};

// Segments that switch out of ISO 2022: extended segments carry their own
// length and the name of their encoding; UTF-8 runs to its closing escape.
constexpr std::string_view extended_segment = "\x1b%/";  // then '0' to '4'
constexpr std::string_view utf8_begin = "\x1b%G";
constexpr std::string_view utf8_end = "\x1b%@";

// The extended segments read, by the name of their encoding.
struct segment_name {
    std::string_view name;
    segment_kind kind;
};
constexpr segment_name segment_names[] = {
    {"big5-0", segment_kind::big5},
    {"gbk-0", segment_kind::gbk},
    {"big5hkscs-0", segment_kind::hkscs},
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

constexpr std::string_view written_designation(ct_set set) { return written_designation_table.of[static_cast<int>(set)]; }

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
    packed_designation at[8];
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

// Bytes copied as text whatever G0 holds: TAB, LF, SPACE and DEL.  No
// other control byte reaches the text, in any form.
constexpr bool is_layout_byte(byte b) { return b == 0x09 || b == 0x0A || b == 0x20 || b == 0x7F; }
// The bytes of text in ASCII, its graphic characters and the layout bytes,
// by table for the decoders' runs of text.
struct text_bytes {
    bool is[256];
    constexpr text_bytes() : is{}
    {
        for (int b = 0; b < 256; b++)
            is[b] = is_gl94(static_cast<byte>(b)) || is_layout_byte(static_cast<byte>(b));
    }
};
inline constexpr text_bytes text_byte_table{};
constexpr bool is_text_byte(byte b) { return text_byte_table.is[b]; }

// An escape sequence: ESC, intermediate bytes 0x20 to 0x2F, a final byte
// 0x30 to 0x7E.
constexpr bool is_intermediate(byte b) { return in_range(b, 0x20, 0x2F); }
constexpr bool is_final(byte b) { return in_range(b, 0x30, 0x7E); }

// The controls of the right half, 0x80 to 0x9F: none is part of a
// character, whatever G1 holds.  CSI among them begins a control sequence:
// parameter bytes 0x30 to 0x3F, intermediate bytes, a final byte 0x40 to
// 0x7E.  Compound Text marks the direction of text with such sequences.
constexpr byte CSI = 0x9B;
constexpr bool is_c1(byte b) { return in_range(b, 0x80, 0x9F); }
constexpr bool is_parameter(byte b) { return in_range(b, 0x30, 0x3F); }
constexpr bool is_sequence_final(byte b) { return in_range(b, 0x40, 0x7E); }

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

VOZID5_INLINE ct_char ct_of_big5(byte lead, byte trail)
{
    const euc_form f = euc_form_of_big5(lead, trail);
    switch (f.plane()) {
    case euc_form::no_plane:  // no CNS 11643 character, or a form no reader could take
        return unwritable;
    case euc_form::beyond_planes:
        return {ct_set::cns1, {outside_planes_replacement[0], outside_planes_replacement[1]}, 2};
    default:
        return {cns_plane_set(f.plane()), {f.c1(), f.c2()}, 2};
    }
}

// Control bytes are copied, as every other ASCII byte, except ESC: an ESC of
// the text would make what follows it a designation.
ct_char ct_of_ascii(byte b)
{
    if (b == ESC)
        return unwritable;
    return {ct_set::ascii, {b, 0}, 1};
}

// Writes characters with the designations they need into a call's output.
// One designation state covers G0 and G1, so every switch between ASCII and
// Chinese designates again and every run of CNS characters starts with its
// plane's designation.  A character of UTF-8 text that no designated set
// holds goes into a UTF-8 segment, which is closed before anything else
// follows and at the end of the call: room for its end is kept while it is
// open.  Each call starts with no designation written and ends with none
// open, so that what each call writes can be read by itself.
template <class In>
class ct_writer {
public:
    explicit ct_writer(call<In, byte> &c) : c_(c) {}

    // False, with nothing written, when the character and the designation
    // it needs do not fit.
    bool put(const ct_char &ch)
    {
        if (!c_.fits(switch_to(ch.set) + ch.length))
            return false;
        designate(ch.set);
        c_.put_char(ch.bytes, ch.length);
        return true;
    }

    // Writes the run of ASCII bytes (ESC excluded) at the input position,
    // as far as the room goes, and consumes what it wrote: the run's
    // length, 0 when there is none, -1 when the room ran out before its end.
    int ascii_run()
    {
        return take_run(c_, [this](const byte *run, int n) { return put_ascii(run, n); },
                        [](byte b) { return is_ascii(b) && b != ESC; });
    }

    // Writes as much of a run of ASCII bytes (ESC excluded) as fits, with
    // the designation it needs, and returns how many bytes that was.
    int put_ascii(const byte *run, int n)
    {
        const int designation = switch_to(ct_set::ascii);
        const int fit = c_.room - designation < n ? c_.room - designation : n;
        if (fit <= 0)
            return 0;
        designate(ct_set::ascii);
        c_.put(run, fit);
        return fit;
    }

    // One character of a UTF-8 segment, given by its bytes.
    bool put_utf8(const byte *bytes, int length)
    {
        const int open = in_segment_ ? 0 : switch_to(ct_set::none) + static_cast<int>(utf8_begin.size());
        if (!c_.fits(open + length + static_cast<int>(utf8_end.size())))
            return false;
        if (!in_segment_) {
            close_segment();
            put(utf8_begin);
            in_segment_ = true;
            state_ = ct_set::none;
        }
        c_.put(bytes, length);
        return true;
    }

    // Closes what is open, in the room kept for it.
    void end() { close_segment(); }

private:
    // The bytes that a character of `set` needs before it.
    int switch_to(ct_set set) const
    {
        const int close = in_segment_ ? static_cast<int>(utf8_end.size()) : 0;
        return set == state_ && !in_segment_ ? 0 : close + static_cast<int>(written_designation(set).size());
    }

    void put(std::string_view bytes) { c_.put(reinterpret_cast<const byte *>(bytes.data()), static_cast<int>(bytes.size())); }

    void close_segment()
    {
        if (in_segment_)
            put(utf8_end);
        in_segment_ = false;
    }

    // Writes the set's designation if it is not the one written last; the
    // caller has made room for it.
    void designate(ct_set set)
    {
        if (set == state_ && !in_segment_)
            return;
        close_segment();
        put(written_designation(set));
        state_ = set;
    }

    call<In, byte> &c_;
    ct_set state_ = ct_set::none;
    bool in_segment_ = false;
};

// An encoder stops before the first character that does not fit, and
// then counts the input left in its result, as the decoders do.
template <class In>
int finish_encoding(call<In, byte> &c, ct_writer<In> &writer, int unconvertible)
{
    writer.end();
    return c.finish_counting_left(unconvertible);
}

// The CNS 11643 character of a UTF-8 character, taken only when it reads
// back as the same character, so that UTF-8 text comes back whole.
ct_char ct_of_unicode(const byte *bytes, int length, uint32_t code)
{
    const euc_form f = euc_form_of_utf8(bytes, length, code);
    if (f.plane() < 1 || f.plane() > 3)
        return unwritable;
    const utf8_form back = of_cns<utf8_form>(f.plane(), f.c1(), f.c2());
    if (back.length() != length)
        return unwritable;
    for (int i = 0; i < length; i++)
        if (back.at(i) != bytes[i])
            return unwritable;
    return {cns_plane_set(f.plane()), {f.c1(), f.c2()}, 2};
}

// ---------------------------------------------------------------------------
// Decoder

// A pair of emacs's halves of Big5, given as GR bytes, as the Big5 pair it
// stands for: the halves number the characters of Big5, 157 to a lead
// byte, in 94 by 94 sets, the high half from lead 0xC9 on.
struct big5_pair {
    byte bytes[2];
};
// A place past the end of its half stands for nothing.
constexpr big5_pair big5_of_half(ct_set half, byte c1, byte c2)
{
    int i = (c1 - 0xA1) * 94 + (c2 - 0xA1);
    if (half == ct_set::big5_high)
        i += (0xC9 - 0xA1) * 157;
    const int lead = 0xA1 + i / 157, r = i % 157;
    if (lead > (half == ct_set::big5_low ? 0xC6 : 0xF9))
        return {{0, 0}};
    return {{static_cast<byte>(lead), static_cast<byte>(r < 0x3F ? 0x40 + r : 0x62 + r)}};
}

// The Compound Text decoder, over one call: it reads the call's input,
// hands what it decodes to an output (Big5 text or wide characters), and
// keeps in `state` what the next call of the same text needs.  Each step
// consumes what it judged; a step whose character does not fit consumes
// nothing and stops the call.
template <class Output, class Call>
class ct_decoder {
public:
    ct_decoder(Call &c, Output &out, ct_state &state) : c_(c), out_(out), st_(state) {}

    // Decodes until the input ends or the room does; returns the number of
    // units skipped.
    int run()
    {
        while (c_.in_left > 0 && go_on())
            ;
        return unconvertible_;
    }

private:
    bool go_on()
    {
        if (st_.segment != segment_kind::none)
            return segment_text();
        if (st_.in_utf8)
            return utf8_step();
        const byte b = c_.in[0];
        if (b == ESC)
            return written_escape() || escape();
        if (!is_high(b))
            return gl_step(b);
        return gr_step(b);
    }

    std::string_view ahead(int n) const
    {
        return {reinterpret_cast<const char *>(c_.in), static_cast<size_t>(n < c_.in_left ? n : c_.in_left)};
    }

    void skip(int bytes, int count)
    {
        c_.take(bytes);
        unconvertible_ += count;
    }

    // Accounts for what the output made of `taken` input bytes: stored, or
    // skipped and counted `count_if_none`.  False when it did not fit.
    bool took(stored s, int taken, int count_if_none)
    {
        if (s == stored::full)
            return false;
        if (s == stored::none)
            unconvertible_ += count_if_none;
        c_.take(taken);
        return true;
    }

    bool gl_step(byte b)
    {
        if (st_.g0 == ct_set::ascii) {
            // A run of text, copied whole as far as the room goes.
            const int run = take_run(c_, [this](const byte *p, int n) { return out_.text(p, n); }, is_text_byte);
            if (run != 0)
                return run > 0;
        } else if (is_layout_byte(b)) {
            return out_.text(c_.in, 1) == 1 && (c_.take(1), true);
        } else if (is_94x94(st_.g0) && is_gl94(b) && c_.in_left >= 2 && is_gl94(c_.in[1])) {
            return pair(st_.g0, b | 0x80, c_.in[1] | 0x80);
        }
        skip(1, 1);
        return true;
    }

    bool gr_step(byte b)
    {
        if (b == SS2 && is_cns(st_.g1))
            return cns_run();  // the EUC-TW peer's form of planes 2 and 3
        if (b == CSI)
            return control_sequence();
        if (is_c1(b)) {
            skip(1, 1);
            return true;
        }
        if (is_cns(st_.g1))
            return cns_run();
        if (is_94x94(st_.g1) && c_.in_left >= 2 && is_gr94(b) && is_gr94(c_.in[1]))
            return pair(st_.g1, b, c_.in[1]);
        if (st_.g1 == ct_set::latin1 && is_gr96(b))
            return took(out_.latin1(b), 1, 1);
        skip(1, 1);
        return true;
    }

    // A character of a 94 by 94 set, given by its two GR bytes.
    bool pair(ct_set set, byte c1, byte c2)
    {
        if (!is_gr94(c1) || !is_gr94(c2)) {
            skip(2, 2);
            return true;
        }
        if (is_cns(set))
            return took(out_.cns(cns_plane_of(set), c1, c2), 2, 2);
        if (is_big5_half(set)) {
            const big5_pair p = big5_of_half(set, c1, c2);
            if (!isbig5(p.bytes)) {
                skip(2, 2);
                return true;
            }
            return took(out_.pair(p.bytes[0], p.bytes[1]), 2, 2);
        }
        return took(out_.of_94x94(other_94x94(set), c1, c2), 2, 2);
    }

    // A run of CNS 11643 pairs in GR, in one loop.
    VOZID5_INLINE bool cns_run()
    {
        const auto run = out_.cns_pairs(cns_plane_of(st_.g1), c_.in, c_.in_left);
        skip(run.bytes, run.skipped);
        if (run.full)
            return false;
        if (c_.in_left >= 1 && c_.in[0] == SS2)
            return euc_form_in_run();
        // What ends the run is a C1 control, left to the next step, or a
        // byte skipped alone (0xA0, 0xFF, a lone byte of a pair), so that it
        // never takes the first byte of the next character with it.
        if (c_.in_left >= 1 && is_high(c_.in[0]) && !is_c1(c_.in[0]))
            skip(1, 1);
        return true;
    }

    // A control sequence is consumed whole and counted once, or up to the
    // byte that breaks it or the end of the input: Big5 text has no place
    // for what it controls.
    bool control_sequence()
    {
        int end = 1;
        while (end < c_.in_left && is_parameter(c_.in[end]))
            end++;
        while (end < c_.in_left && is_intermediate(c_.in[end]))
            end++;
        if (end < c_.in_left && is_sequence_final(c_.in[end]))
            end++;
        skip(end, 1);
        return true;
    }

    // EUC-TW's form of a plane-2 or plane-3 character, SS2, the plane's
    // byte and the GR pair, as a peer without those planes of its own
    // writes it inside a CNS 11643 run.  Any other plane's form, or one cut
    // short, is skipped whole, so that no byte of it can be taken for a
    // character of the run.
    bool euc_form_in_run()
    {
        if (c_.in_left < 2 || !is_euc_plane_byte(c_.in[1])) {
            skip(1, 1);
            return true;
        }
        int form = 2;
        while (form < 4 && form < c_.in_left && is_gr94(c_.in[form]))
            form++;
        const byte plane = c_.in[1];
        if (form == 4 && (plane == 0xA2 || plane == 0xA3))
            return took(out_.cns(plane - 0xA0, c_.in[2], c_.in[3]), 4, 4);
        skip(form, form);
        return true;
    }

    bool utf8_step()
    {
        const byte b = c_.in[0];
        if (b == ESC) {
            // Any escape ends the UTF-8 segment; its own end is consumed.
            st_.in_utf8 = false;
            if (ahead(3) == utf8_end)
                c_.take(3);
            return true;
        }
        const utf8_char ch = decode_utf8(c_.in, c_.in_left);
        if (ch.length == 0) {
            skip(ch.malformed, 1);
            return true;
        }
        if (ch.code < 0x80) {
            // The same bytes reach the text as in G0: no control but TAB and LF.
            if (!is_text_byte(b)) {
                skip(1, 1);
                return true;
            }
            return out_.text(c_.in, 1) == 1 && (c_.take(1), true);
        }
        if (ch.code < 0xA0) {
            skip(ch.length, 1);  // a C1 control
            return true;
        }
        return took(out_.utf8(c_.in, ch.length, ch.code), ch.length, 1);
    }

    bool escape()
    {
        int end = 1;
        while (end < c_.in_left && is_intermediate(c_.in[end]))
            end++;
        if (end == c_.in_left || !is_final(c_.in[end])) {
            // Cut off by the end of the input, or broken by a byte that
            // cannot end an escape: consumed up to there, counted once.
            skip(end, 1);
            return true;
        }
        end++;
        const std::string_view seq = ahead(end);
        if (seq == utf8_begin) {
            st_.in_utf8 = true;
            c_.take(end);
            return true;
        }
        if (seq.size() == 4 && seq.substr(0, 3) == extended_segment && in_range(static_cast<byte>(seq[3]), '0', '4'))
            return segment_header(end);
        if (!apply_escape(seq))
            unconvertible_++;
        c_.take(end);
        return true;
    }

    // The designations the encoders write, which make most of the escapes
    // met, looked for first.
    bool written_escape()
    {
        const int n = c_.in_left < 4 ? c_.in_left : 4;
        uint32_t bytes = 0;
        for (int i = 0; i < n; i++)
            bytes |= uint32_t{c_.in[i]} << (8 * i);
        for (int k = 0; k < packed_written_designations.count; k++) {
            const packed_designation &p = packed_written_designations.at[k];
            if (p.length <= n && (bytes & p.mask) == p.bytes) {
                (p.of->into == graphic_set::g0 ? st_.g0 : st_.g1) = p.of->set;
                c_.take(p.length);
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
                (d.into == graphic_set::g0 ? st_.g0 : st_.g1) = d.set;
                return true;
            }
        // Intermediates ( and , designate into G0, ) and - into G1; after $
        // the same for 94 by 94 sets, and $ alone designates into G0.
        const bool multibyte = seq.size() > 2 && seq[1] == '$';
        const size_t at = multibyte ? 2 : 1;
        const char first = at + 1 < seq.size() ? seq[at] : '\0';
        if (first == ')' || first == '-')
            st_.g1 = ct_set::none;
        else if (first == '(' || first == ',' || (first == '\0' && multibyte))
            st_.g0 = ct_set::none;
        return false;
    }

    // An extended segment: ESC % / F, two length bytes (each 0x80 plus 7
    // bits, the first counting 128s) giving the length of what follows
    // them, the encoding's name, STX, the text.  Only the encodings of
    // `segment_names` are read; any other segment is consumed and counted
    // once.  A length that runs past the end of the input counts once too,
    // and the segment is taken to end where the input does, or at an ESC
    // before that: no byte of the encodings read is an ESC, so what follows
    // one is the text after the segment, read as itself.
    bool segment_header(int header_end)
    {
        const int rest = c_.in_left - header_end;
        const byte *length_bytes = c_.in + header_end;
        if (rest < 2 || !is_high(length_bytes[0]) || !is_high(length_bytes[1])) {
            skip(rest < 2 ? c_.in_left : header_end, 1);
            return true;
        }
        int size = (length_bytes[0] - 0x80) * 128 + (length_bytes[1] - 0x80);
        bool cut = false;
        const int body = header_end + 2;
        const byte *text = c_.in + body;
        if (size > c_.in_left - body) {
            const int there = c_.in_left - body;
            const byte *esc = static_cast<const byte *>(memchr(text, ESC, static_cast<size_t>(there)));
            size = esc != nullptr ? static_cast<int>(esc - text) : there;
            unconvertible_++;
            cut = true;
        }
        const byte *stx = static_cast<const byte *>(memchr(text, STX, static_cast<size_t>(size)));
        segment_kind kind = segment_kind::none;
        if (stx != nullptr) {
            const std::string_view name(reinterpret_cast<const char *>(text), static_cast<size_t>(stx - text));
            for (const segment_name &s : segment_names)
                if (name.size() == s.name.size() &&
                    _XlcNCompareISOLatin1(name.data(), s.name.data(), static_cast<int>(name.size())) == 0)
                    kind = s.kind;
        }
        if (kind == segment_kind::none) {
            skip(body + size, cut ? 0 : 1);
            return true;
        }
        // The header is consumed; the text follows, two bytes to a
        // character, and is read on as the segment's state says.
        const int header = static_cast<int>(stx - c_.in) + 1;
        st_.segment_left = body + size - header;
        if (st_.segment_left > 0)
            st_.segment = kind;
        c_.take(header);
        return true;
    }

    // The text of an extended segment, one character at a time: a step
    // that stops for want of room leaves the rest of the segment to the
    // next call.
    bool segment_text()
    {
        const int available = st_.segment_left < c_.in_left ? st_.segment_left : c_.in_left;
        const byte c1 = c_.in[0];
        const bool big5 = st_.segment == segment_kind::big5;
        int taken = 1;
        if (available < 2 || (big5 ? !isbig5(c_.in) : c1 < 0x81)) {
            skip(1, 1);
        } else {
            const byte c2 = c_.in[1];
            const stored s = big5                                 ? out_.pair(c1, c2)
                             : st_.segment == segment_kind::gbk ? out_.gbk(c1, c2)
                                                                : out_.hkscs(c1, c2);
            if (!took(s, 2, big5 ? 2 : 1))
                return false;
            taken = 2;
        }
        st_.segment_left -= taken;
        if (st_.segment_left <= 0)
            st_.segment = segment_kind::none;
        return true;
    }

    Call &c_;
    Output &out_;
    ct_state &st_;
    int unconvertible_ = 0;
};

// Runs the decoder over one call.  A stop for want of room counts the
// input left in the result.
template <class Output, class Call>
int decode(XlcConv conv, Call &c, Output out)
{
    ct_state local;
    ct_state &state = ct_state_of(conv, local);
    ct_decoder<Output, Call> decoder(c, out, state);
    const int unconvertible = decoder.run();
    return c.finish_counting_left(unconvertible);
}

}  // namespace
}  // namespace vozid5

using namespace vozid5;

namespace {

// The shape of the encoders of text in bytes: each run of ASCII through the
// writer, every other character through `step`, which consumes what it has
// judged, counts what it skipped, and says false when the writer could not
// take it.
template <class Step>
int encode_bytes(XPointer *from, int *from_left, XPointer *to, int *to_left, Step step)
{
    call<byte, byte> c(from, from_left, to, to_left);
    ct_writer<byte> writer(c);
    int unconvertible = 0;
    while (c.in_left > 0) {
        const int run = writer.ascii_run();
        if (run < 0)
            break;
        if (run == 0 && !step(c, writer, unconvertible))
            break;
    }
    return finish_encoding(c, writer, unconvertible);
}

}  // namespace

// Big5 text to Compound Text.  Bytes that are neither ASCII nor a Big5
// character, ESC, and Big5 characters without a CNS 11643 equivalent are
// skipped and counted.  Never -1.
int big5_mbstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    return encode_bytes(from, from_left, to, to_left, [](call<byte, byte> &c, ct_writer<byte> &writer, int &unconvertible) {
        if (c.in_left < 2 || !isbig5(c.in)) {
            // ESC, or a byte that begins no character.
            unconvertible++;
            c.take(1);
            return true;
        }
        // A run of Big5 characters, in one loop.
        do {
            const ct_char ch = ct_of_big5(c.in[0], c.in[1]);
            if (ch.set == ct_set::none)
                unconvertible += 2;
            else if (!writer.put(ch))
                return false;
            c.take(2);
        } while (c.in_left >= 2 && isbig5(c.in));
        return true;
    });
}

// Wide characters to Compound Text, each judged by its multibyte form in
// the current locale; one without a form is skipped and counted like any
// other character that cannot be written.  Never -1.
int big5_wcstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<wchar_t, byte> c(from, from_left, to, to_left);
    ct_writer<wchar_t> writer(c);
    const wide_bridge wide;
    int unconvertible = 0;

    while (c.in_left > 0) {
        const wide_form form = wide.form_of(*c.in);
        const ct_char ch = form.cls == char_class::big5    ? ct_of_big5(form.bytes[0], form.bytes[1])
                           : form.cls == char_class::ascii ? ct_of_ascii(form.bytes[0])
                                                           : unwritable;
        if (ch.set == ct_set::none)
            unconvertible++;
        else if (!writer.put(ch))
            break;
        c.take(1);
    }
    return finish_encoding(c, writer, unconvertible);
}

// Compound Text to Big5.  ASCII, CNS 11643 planes 1 to 3, GB 2312, JIS X
// 0208 and KS C 5601, designated into G0 or G1, and the right half of
// Latin-1 in G1 are read, and so are "big5-0" and "gbk-0" extended
// segments and UTF-8 segments.  A designation holds until another replaces
// it, across calls until the converter is reset; a new text starts as
// Compound Text does, with ASCII in G0 and the right half of Latin-1 in G1.
//
// Skipped and counted: control bytes other than TAB and LF, in any form;
// each control sequence (1, consumed whole, or up to the byte that breaks
// it); each byte of a set the decoder does not know, or of no set; a pair
// whose character Big5 lacks (2); a lone byte of a pair; each character of a
// segment that Big5 lacks; each escape sequence that is no known
// designation (1, consumed whole, or up to the byte that breaks it); each
// extended segment of another encoding (1, consumed whole); a segment whose
// length runs past the end of the input (1, its characters read as far as
// the input or an ESC goes).
//
// A text byte needs 1 byte of room and a pair 2, checked only once the
// byte or pair is known to give something.  Without room the call stops
// before it and counts the input left in its result.  Never -1.
int big5_ctstombs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *,
                  int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    return decode(conv, c, big5_output(c));
}

// Compound Text to wide characters, as big5_ctstombs reads it, one unit of
// room per wide character.  A Big5 character the locale has no wide
// character for is skipped and counts 2.
int big5_ctstowcs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *,
                  int) noexcept
{
    call<byte, wchar_t> c(from, from_left, to, to_left);
    return decode(conv, c, wide_output(c));
}

namespace vozid5 {

// UTF-8 text to Compound Text: ASCII in G0, the right half of Latin-1 in
// G1, Chinese as CNS 11643 as from Big5, and every other character in a
// UTF-8 segment, so that nothing of the text is lost.  Malformed UTF-8 (each
// byte of it), C1 controls and ESC are skipped and counted.  Never -1.
int big5_utf8stocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    return encode_bytes(from, from_left, to, to_left, [](call<byte, byte> &c, ct_writer<byte> &writer, int &unconvertible) {
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        if (ch.length == 0 || ch.code < 0xA0) {  // malformed, ESC, or a C1 control
            const int skipped = ch.length == 0 ? ch.malformed : ch.length;
            unconvertible += skipped;
            c.take(skipped);
            return true;
        }
        bool fitted;
        if (ch.code <= 0xFF) {
            fitted = writer.put({ct_set::latin1, {static_cast<byte>(ch.code), 0}, 1});
        } else {
            const ct_char cns = ct_of_unicode(c.in, ch.length, ch.code);
            fitted = cns.set != ct_set::none ? writer.put(cns) : writer.put_utf8(c.in, ch.length);
        }
        if (fitted)
            c.take(ch.length);
        return fitted;
    });
}

// Compound Text to UTF-8, as big5_ctstombs reads it, with every character
// taken straight from its own set into UTF-8: characters that Big5 lacks
// are kept.  A character that UTF-8 has not (none of the sets read holds
// one) counts as big5_ctstombs counts it.  Never -1.
int big5_ctstoutf8s(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *,
                    int) noexcept
{
    call<byte, byte> c(from, from_left, to, to_left);
    return decode(conv, c, utf8_output(c));
}

}  // namespace vozid5
