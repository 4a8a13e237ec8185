// Compound Text, the encoding in which X clients exchange text.
//
// Big5 is none of Compound Text's character sets, so the encoders write
// each Big5 character as its CNS 11643 character: the plane's designation
// into G1, then the two GR bytes of the character.  ASCII goes into G0.
// The decoders read the same designations, CNS 11643 in G0 as well, and
// turn every character back into Big5 through the bridge.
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
enum class ct_set : unsigned char { none, ascii, cns1, cns2, cns3 };

constexpr ct_set cns_plane_set(int plane)
{
    return static_cast<ct_set>(static_cast<int>(ct_set::cns1) + plane - 1);
}

constexpr int cns_plane_of(ct_set set)
{
    return static_cast<int>(set) - static_cast<int>(ct_set::cns1) + 1;
}

constexpr bool is_cns(ct_set set) { return set >= ct_set::cns1 && set <= ct_set::cns3; }

enum class graphic_set : unsigned char { g0, g1 };

struct designation {
    std::string_view bytes;
    ct_set set;
    graphic_set into;
    bool written;  // whether the encoders write it
};

// Every designation the converters know, for both directions.  The
// encoders write the first four and no other escape sequence.
constexpr designation designations[] = {
    {"\x1b(B", ct_set::ascii, graphic_set::g0, true},
    {"\x1b$)G", ct_set::cns1, graphic_set::g1, true},
    {"\x1b$)H", ct_set::cns2, graphic_set::g1, true},
    {"\x1b$)I", ct_set::cns3, graphic_set::g1, true},
    {"\x1b$(G", ct_set::cns1, graphic_set::g0, false},
    {"\x1b$(H", ct_set::cns2, graphic_set::g0, false},
    {"\x1b$(I", ct_set::cns3, graphic_set::g0, false},
};

constexpr std::string_view written_designation(ct_set set)
{
    for (const designation &d : designations)
        if (d.written && d.set == set)
            return d.bytes;
    return {};
}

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
    const answer e = euc_of_big5(lead, trail);
    const byte *b = e.bytes;
    if (e.length == 2 && b[0] != 0x8E) {
        if (is_gr_94(b[0]) && is_gr_94(b[1]))
            return {ct_set::cns1, {b[0], b[1]}, 2};
    } else if (e.length == 4 && b[0] == 0x8E) {
        if (b[1] != 0xA2 && b[1] != 0xA3)
            return {ct_set::cns1, {outside_planes_replacement[0], outside_planes_replacement[1]}, 2};
        if (is_gr_94(b[2]) && is_gr_94(b[3]))
            return {b[1] == 0xA2 ? ct_set::cns2 : ct_set::cns3, {b[2], b[3]}, 2};
    }
    // No CNS 11643 character (or a form no reader could take): skipped.
    return unwritable;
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
// with its plane's designation.
class ct_writer {
public:
    ct_writer(byte *out, int room) : out_(out), room_(room) {}

    // False, with nothing written, when the character and the designation
    // it needs do not fit.
    bool put(const ct_char &c)
    {
        const std::string_view d = c.set == state_ ? std::string_view{} : written_designation(c.set);
        const int need = static_cast<int>(d.size()) + c.length;
        if (need > room_)
            return false;
        if (!d.empty())
            memcpy(out_, d.data(), d.size());
        memcpy(out_ + d.size(), c.bytes, static_cast<size_t>(c.length));
        out_ += need;
        room_ -= need;
        state_ = c.set;
        return true;
    }

    byte *out() const { return out_; }
    int room() const { return room_; }

private:
    byte *out_;
    int room_;
    ct_set state_ = ct_set::none;
};

// The loop both encoders share.  `next` judges the character at the input
// position and says how many input units it takes.  The call stops before
// the first character that does not fit, and then counts the input left in
// its result, as the decoders do.
template <class Unit, class Next>
int encode(XPointer *from, int *from_left, XPointer *to, int *to_left, Next next)
{
    const Unit *in = reinterpret_cast<const Unit *>(*from);
    int left = *from_left;
    ct_writer writer(reinterpret_cast<byte *>(*to), *to_left);
    int unconvertible = 0;

    while (left > 0) {
        int units = 1;
        const ct_char c = next(in, left, units);
        if (c.set == ct_set::none)
            unconvertible += units;
        else if (!writer.put(c))
            break;
        in += units;
        left -= units;
    }

    *from = reinterpret_cast<XPointer>(const_cast<Unit *>(in));
    *from_left = left;
    *to = reinterpret_cast<XPointer>(writer.out());
    *to_left = writer.room();
    return unconvertible + (left > 0 ? left : 0);
}

// ---------------------------------------------------------------------------
// Decoder

// The Big5 character of a CNS pair, if it has one.
struct big5_char {
    bool valid;
    byte bytes[2];
};

big5_char big5_of(ct_set set, byte c1, byte c2)
{
    const answer a = big5_of_cns(cns_plane_of(set), c1, c2);
    if (a.length >= 2 && is_big5_pair(a.bytes[0], a.bytes[1]))
        return {true, {a.bytes[0], a.bytes[1]}};
    return {false, {}};
}

// Bytes copied as text whatever G0 holds: TAB, LF, SPACE and DEL.
constexpr bool is_layout_byte(byte b) { return b == 0x09 || b == 0x0A || b == 0x20 || b == 0x7F; }

// An escape sequence: ESC, intermediate bytes 0x20 to 0x2F, a final byte
// 0x30 to 0x7E.
constexpr bool is_intermediate(byte b) { return in_range(b, 0x20, 0x2F); }
constexpr bool is_final(byte b) { return in_range(b, 0x30, 0x7E); }

// What G0 and G1 hold.  `none` in G0 or G1 is a set the decoder does not
// know, or, for G1, nothing designated yet.
struct graphic_sets {
    ct_set g0 = ct_set::ascii;
    ct_set g1 = ct_set::none;
};

// Applies a complete escape sequence to the graphic sets.  False when it is
// none of the known designations; a designation of an unknown set still
// takes its graphic set away from the one it held.
bool apply_escape(std::string_view seq, graphic_sets &sets)
{
    for (const designation &d : designations)
        if (d.bytes == seq) {
            (d.into == graphic_set::g0 ? sets.g0 : sets.g1) = d.set;
            return true;
        }
    // Intermediates ( and , designate into G0, ) and - into G1; after $ the
    // same for 94 by 94 sets, and $ alone designates into G0.
    const bool multibyte = seq.size() > 2 && seq[1] == '$';
    const size_t at = multibyte ? 2 : 1;
    const char first = at + 1 < seq.size() ? seq[at] : '\0';
    if (first == ')' || first == '-')
        sets.g1 = ct_set::none;
    else if (first == '(' || first == ',' || (first == '\0' && multibyte))
        sets.g0 = ct_set::none;
    return false;
}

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
// is skipped.  Stores nothing when `out` is null.
widened widen(const byte *p, const byte *end, wchar_t *out)
{
    widened w{0, 0};
    while (p < end) {
        wchar_t wc = 0;
        size_t n = 1;
        if (*p != 0) {
            mbstate_t state{};
            n = mbrtowc(&wc, reinterpret_cast<const char *>(p), static_cast<size_t>(end - p), &state);
            if (n == 0 || n > static_cast<size_t>(end - p)) {
                const size_t skip = end - p >= 2 && is_big5_pair(p[0], p[1]) ? 2 : 1;
                w.refused += static_cast<int>(skip);
                p += skip;
                continue;
            }
        }
        if (out != nullptr)
            out[w.count] = wc;
        w.count++;
        p += n;
    }
    return w;
}

}  // namespace

// The inner procedure writes Big5 into a buffer of `*to_left` bytes (plus
// a margin), at most one byte per wide character the caller has room for;
// the buffer's wide characters then go to the caller.  The result is the
// inner procedure's, plus the bytes of characters the locale refused.  -1,
// with nothing changed, when the buffer cannot be had or the inner
// procedure gives -1.
int to_wide_through(convert_proc inner, XlcConv conv, XPointer *from, int *from_left,
                    XPointer *to, int *to_left, XPointer *args, int num_args)
{
    const int room = *to_left > 0 ? *to_left : 0;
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
    return encode<byte>(from, from_left, to, to_left, [](const byte *in, int left, int &units) {
        if (left >= 2 && is_big5_pair(in[0], in[1])) {
            units = 2;
            return ct_of_big5(in[0], in[1]);
        }
        return is_ascii(in[0]) ? ct_of_ascii(in[0]) : unwritable;
    });
}

// Wide characters to Compound Text, each judged by its multibyte form in
// the current locale; one without a form is skipped and counted like any
// other character that cannot be written.  Never -1.
int big5_wcstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                  XPointer *, int) noexcept
{
    return encode<wchar_t>(from, from_left, to, to_left, [](const wchar_t *in, int, int &) {
        const wide_form form = form_of_wide(*in);
        switch (form.cls) {
        case char_class::big5:
            return ct_of_big5(form.bytes[0], form.bytes[1]);
        case char_class::ascii:
            return ct_of_ascii(form.bytes[0]);
        default:
            return unwritable;
        }
    });
}

// Compound Text to Big5.  ASCII and CNS 11643 planes 1 to 3, designated into
// G0 or G1, are read; a designation holds until another replaces it, within
// the call, and every call starts with ASCII in G0 and nothing in G1.
//
// Skipped and counted: control bytes other than TAB and LF; each byte of a
// set the decoder does not know, or of no set; a pair that has no Big5
// character (2); a lone byte of a pair; each escape sequence that is no
// known designation (1, consumed whole, or up to the byte that breaks it).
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
    const byte *in = reinterpret_cast<const byte *>(*from);
    byte *const out_start = reinterpret_cast<byte *>(*to);
    byte *out = out_start;
    int room = *to_left;
    int pos = 0;
    int unconvertible = 0;
    graphic_sets sets;

    // Stores n bytes, or only counts them when there is no output area.
    auto store = [&](const byte *bytes, int n) {
        if (room < n)
            return false;
        if (out_start != nullptr) {
            memcpy(out, bytes, static_cast<size_t>(n));
            out += n;
        }
        room -= n;
        return true;
    };
    // A pair of a CNS set: stored, or skipped and counted when it has no
    // Big5 character.
    auto pair = [&](ct_set set, byte c1, byte c2) {
        const big5_char b = big5_of(set, c1, c2);
        if (!b.valid) {
            unconvertible += 2;
        } else if (!store(b.bytes, 2)) {
            return false;
        }
        pos += 2;
        return true;
    };

    while (pos < length) {
        const byte b = in[pos];
        const int rest = length - pos;
        bool stored = true;
        if (b == ESC) {
            int end = pos + 1;
            while (end < length && is_intermediate(in[end]))
                end++;
            if (end < length && is_final(in[end])) {
                end++;
                const std::string_view seq(reinterpret_cast<const char *>(in + pos),
                                           static_cast<size_t>(end - pos));
                if (!apply_escape(seq, sets))
                    unconvertible++;
            } else {
                unconvertible++;
            }
            pos = end;
        } else if (is_gr(b)) {
            if (is_cns(sets.g1) && rest >= 2 && is_gr(in[pos + 1])) {
                stored = pair(sets.g1, b, in[pos + 1]);
            } else {
                unconvertible++;
                pos++;
            }
        } else if (is_layout_byte(b) || (sets.g0 == ct_set::ascii && is_gl_94(b))) {
            stored = store(&b, 1);
            if (stored)
                pos++;
        } else if (is_cns(sets.g0) && is_gl_94(b) && rest >= 2 && is_gl_94(in[pos + 1])) {
            stored = pair(sets.g0, b | 0x80, in[pos + 1] | 0x80);
        } else {
            unconvertible++;
            pos++;
        }
        if (!stored)
            break;
    }

    *from += pos;
    *from_left = length - pos;
    if (out_start != nullptr)
        *to = reinterpret_cast<XPointer>(out);
    *to_left = room;
    return unconvertible + (length - pos);
}

// Compound Text to wide characters: big5_ctstombs through the wide-character
// wrapper.  Its result is the decoder's, plus the bytes of any Big5
// character the locale has no wide character for.
int big5_ctstowcs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                  XPointer *args, int num_args) noexcept
{
    return to_wide_through(big5_ctstombs, conv, from, from_left, to, to_left, args, num_args);
}
