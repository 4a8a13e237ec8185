// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Compound Text, the encoding in which X clients exchange text.
//
// Big5 is none of Compound Text's character sets, so the encoders write
// each Big5 character as its CNS 11643 character: the plane's designation
// into G1, then the two GR bytes of the character.  ASCII goes into G0.  A
// Big5 character that CNS 11643 lacks goes into a UTF-8 segment, which the
// UTF-8 locales around a Big5 client read; a code the system maps to
// private use (ETen's extensions, rows C6A1 to C8FE) goes into a big5-0
// segment, as stock libX11 writes it, since only a Big5 reader gives such a
// code a meaning.
//
// The decoders read the text through the one tokenizer of Compound Text
// and every set of the table of sets: what the module writes, and what
// other clients write in which Big5 characters can stand.  Every character
// goes back into Big5 through the bridge, where Big5 has it.
#include <string.h>

#include "bridge.h"
#include "call.h"
#include "ct_tokens.h"
#include "outputs.h"
#include "procedures.h"
#include "runs.h"
#include "wide_bridge.h"

namespace vozid5 {
namespace {

// ---------------------------------------------------------------------------
// What the encoders write

// Where the encoders designate each set, from the table: ASCII into G0,
// CNS 11643 and Latin-1 into G1.
#define VOZID5_WRITTEN_INTO(row, kind, finals, into, written, ...) written,
constexpr unsigned char written_into[ct_set_count] = {VOZID5_CT_SETS(VOZID5_WRITTEN_INTO)};
#undef VOZID5_WRITTEN_INTO

// A designation the encoders write: of part `part` of `row`, into the G0 or
// G1 the table names, with the intermediates of the set's kind.
struct designation {
    byte bytes[4];
    int length;
};
constexpr designation designation_of(ct_set row, int part)
{
    const ct_set_row &r = ct_set_rows[row];
    const bool g1 = written_into[row] == CT_G1;
    const byte final = static_cast<byte>(r.finals[part]);
    if (r.kind == CT_94X94)
        return {{ESC, '$', static_cast<byte>(g1 ? ')' : '('), final}, 4};
    const byte into = r.kind == CT_96 ? (g1 ? '-' : ',') : (g1 ? ')' : '(');
    return {{ESC, into, final, 0}, 3};
}

// The designations the encoders write, by key: row and part.
constexpr int parts = 4;
constexpr int designation_key(ct_set row, int part) { return row * parts + part; }
constexpr int no_designation = -1;
struct written_designations {
    designation of[ct_set_count * parts];
    constexpr written_designations() : of{}
    {
        for (int row = 0; row < ct_set_count; row++)
            for (int part = 0; written_into[row] != 0 && ct_set_rows[row].finals[part] != '\0'; part++)
                of[designation_key(static_cast<ct_set>(row), part)] = designation_of(static_cast<ct_set>(row), part);
    }
};
constexpr written_designations written_designation_table;

// The segments the encoders open: UTF-8, to its closing escape, and big5-0,
// whose header carries its length.
constexpr byte utf8_begin[3] = {ESC, '%', 'G'};
constexpr byte utf8_end[3] = {ESC, '%', '@'};
constexpr int big5_header_length = 6 + 6 + 1;       // ESC % / 2, two length bytes, "big5-0", STX
constexpr int big5_segment_longest = ct_segment_longest;  // what the two length bytes can count
constexpr int big5_name_length = 6;
static_assert(ct_set_rows[ct_set_big5_segment].name[big5_name_length] == '\0');

// One character as the encoders write it.
enum class ct_form : unsigned char { skipped, designated, utf8_segment, big5_segment };
struct ct_char {
    ct_form form;
    unsigned char key;  // designated: the set's designation, by designation_key
    unsigned char length;
    byte bytes[utf8_form::longest];
};

constexpr ct_char skipped_char{ct_form::skipped, 0, 0, {}};

// The stand-in for a character whose EUC-TW form lies outside planes 1 to 3:
// FULLWIDTH QUESTION MARK of plane 1 (CNS 11643 1-2129).  glibc never gives
// such a form; another system's conversion might.
constexpr byte outside_planes_replacement[2] = {0xA1, 0xA9};

constexpr ct_char cns_char(int plane, byte c1, byte c2)
{
    return {ct_form::designated, static_cast<unsigned char>(designation_key(ct_set_cns, plane - 1)), 2, {c1, c2}};
}

// A code point of the Private Use Area, in its three bytes of UTF-8.
bool is_private_use(const utf8_form &f)
{
    return f.length() == 3 && (f.at(0) == 0xEE || (f.at(0) == 0xEF && f.at(1) <= 0xA3));
}

// A Big5 code as the encoders write it: its CNS 11643 character, else the
// character in a UTF-8 segment, or the code itself in a big5-0 segment
// where the system maps it to private use; a code of no character is
// skipped.
VOZID5_INLINE ct_char ct_of_big5(byte lead, byte trail)
{
    const euc_form f = euc_form_of_big5(lead, trail);
    switch (f.plane()) {
    case euc_form::no_plane:
        break;
    case euc_form::beyond_planes:
        return cns_char(1, outside_planes_replacement[0], outside_planes_replacement[1]);
    default:
        return cns_char(f.plane(), f.c1(), f.c2());
    }
    const utf8_form u = utf8_of_big5(lead, trail);
    if (u.length() == 0)
        return skipped_char;
    if (is_private_use(u))
        return {ct_form::big5_segment, 0, 2, {lead, trail}};
    ct_char ch{ct_form::utf8_segment, 0, static_cast<unsigned char>(u.length()), {}};
    for (int i = 0; i < u.length(); i++)
        ch.bytes[i] = u.at(i);
    return ch;
}

// Control bytes are copied, as every other ASCII byte, except ESC: an ESC of
// the text would make what follows it a designation.
ct_char ct_of_ascii(byte b)
{
    if (b == ESC)
        return skipped_char;
    return {ct_form::designated, static_cast<unsigned char>(designation_key(ct_set_ascii, 0)), 1, {b}};
}

// The CNS 11643 character of a UTF-8 character, taken only when it reads
// back as the same character, so that UTF-8 text comes back whole; every
// other character goes into a UTF-8 segment.
ct_char ct_of_unicode(const byte *bytes, int length, uint32_t code)
{
    const euc_form f = euc_form_of_utf8(bytes, length, code);
    if (f.reads_back())
        return cns_char(f.plane(), f.c1(), f.c2());
    ct_char ch{ct_form::utf8_segment, 0, static_cast<unsigned char>(length), {}};
    memcpy(ch.bytes, bytes, static_cast<size_t>(length));
    return ch;
}

// Writes characters with the designations and segments they need into a
// call's output.  One designation state covers G0 and G1, so every switch
// between ASCII and Chinese designates again and every run of CNS
// characters starts with its plane's designation.  A segment is closed
// before anything else follows it and at the end of the call (room for a
// UTF-8 segment's end is kept while it is open; a big5-0 segment's length
// is written into its header when it closes), and the designation is
// written again after it, which readers that cannot read the segment need
// to find their way back.  Each call starts with no designation written and
// ends with nothing open, so that what each call writes can be read by
// itself.
template <class In>
class ct_writer {
public:
    explicit ct_writer(call<In, byte> &c) : c_(c) {}

    // False, with nothing written, when the character and what it needs
    // before it do not fit.
    bool put(const ct_char &ch)
    {
        switch (ch.form) {
        case ct_form::designated:
            if (!c_.fits(switch_to(ch.key) + ch.length))
                return false;
            designate(ch.key);
            c_.put_char(ch.bytes, ch.length);
            return true;
        case ct_form::utf8_segment:
            return put_in_segment(segment::utf8, ch);
        case ct_form::big5_segment:
            return put_in_segment(segment::big5, ch);
        case ct_form::skipped:
            break;
        }
        return true;
    }

    // Writes the run of ASCII bytes (ESC excluded) at the input position,
    // as far as the room goes, and consumes what it wrote: the run's
    // length, 0 when there is none, -1 when the room ran out before its end.
    int ascii_run()
    {
        return take_run<run_of::ascii_but_esc>(c_, [this](const byte *run, int n) { return put_ascii(run, n); });
    }

    // Closes what is open.
    void end() { close_segment(); }

    // Writes, in one loop over locals, what most Big5 text is made of: runs
    // of ASCII, and the Big5 codes whose CNS 11643 character of planes 1 to
    // 3 the memo holds, each with the designation it needs.  It stops
    // before anything else (ESC, a byte that begins no such code, a code
    // not asked yet) and before what does not fit, which the caller's steps
    // then judge.  It starts only with nothing open and an output area to
    // write into: the steps do all of counting mode.
    void fast_big5_run()
    {
        if (!fast_can_start())
            return;
        fast_cursor f(*this);
        while (f.left > 0) {
            // A run of ASCII, then whatever ended it.
            if (is_ascii(*f.in) && (!f.ascii_run() || f.left == 0))
                break;
            // A run of characters of the plane designated last, as far as
            // the input and the room go.
            const int pairs = (f.left < f.room ? f.left : f.room) / 2;
            if (pairs <= 0)
                break;
            int n = 0;
            euc_form e;
            while (static_cast<unsigned>((e = euc_forms_of_big5.peek(pair_key_at(f.in + 2 * n))).plane()) == f.plane) {
                store_word(f.out + 2 * n, e.pair());
                if (++n == pairs)
                    break;
            }
            f.took(2 * n, 2 * n);
            if (n == pairs || is_ascii(*f.in))
                continue;
            // A text met first after a load: its codes asked ahead, in one go.
            if (!e.asked() && is_big5_code(f.in[0], f.in[1])) {
                ask_ahead_euc_forms_of_big5(f.in, f.left < ask_ahead_bytes ? f.left : ask_ahead_bytes);
                continue;
            }
            if (!f.designate(static_cast<unsigned>(e.plane())))
                break;
        }
        f.commit(*this);
    }

    // The same for UTF-8 text, with the characters whose CNS 11643
    // character the memo holds and reads back as the same character.
    void fast_utf8_run()
    {
        if (!fast_can_start())
            return;
        fast_cursor f(*this);
        while (f.left > 0) {
            if (is_ascii(*f.in)) {
                if (!f.ascii_run())
                    break;
                continue;
            }
            const short_utf8 ch = read_short_utf8(f.in, f.left);
            if (ch.length == 0 || ch.code < 0x100)
                break;
            const euc_form e = kept_euc_form_of_utf8(f.in, f.left, ch.code);
            if (!e.reads_back())
                break;
            if (static_cast<unsigned>(e.plane()) != f.plane && !f.designate(static_cast<unsigned>(e.plane())))
                break;
            if (f.room < 2)
                break;
            store_word(f.out, e.pair());
            f.took(ch.length, 2);
        }
        f.commit(*this);
    }

    // The same for wide characters whose forms the wide bridge keeps: each
    // by its form, as fast_big5_run writes that form.
    void fast_wide_run(const wide_bridge &wide)
    {
        if (!fast_can_start())
            return;
        fast_cursor f(*this);
        const uint32_t ascii_tag = wide.kept_tag(char_class::ascii), big5_tag = wide.kept_tag(char_class::big5);
        while (f.left > 0) {
            const uint32_t form = wide.kept_form_bits(*f.in);
            if (form >> 16 == ascii_tag) {
                const byte b = static_cast<byte>(form);
                if (b == ESC || !f.fits_ascii(1))
                    break;
                f.designate_ascii();
                *f.out = b;
                f.took(1, 1);
                continue;
            }
            if (form >> 16 != big5_tag)
                break;
            euc_form e = euc_forms_of_big5.peek(form & 0xFFFF);
            if (static_cast<unsigned>(e.plane()) != f.plane && !f.designate(static_cast<unsigned>(e.plane())))
                break;
            // A run of characters of that plane.
            for (;;) {
                if (f.room < 2)
                    goto stop;
                store_word(f.out, e.pair());
                f.took(1, 2);
                if (f.left == 0)
                    break;
                const uint32_t next = wide.kept_form_bits(*f.in);
                if (next >> 16 != big5_tag || static_cast<unsigned>((e = euc_forms_of_big5.peek(next & 0xFFFF)).plane()) != f.plane)
                    break;
            }
        }
    stop:
        f.commit(*this);
    }

private:
    enum class segment : unsigned char { none, utf8, big5 };
    static constexpr int ascii_key = designation_key(ct_set_ascii, 0);

    bool fast_can_start() const { return c_.out != nullptr && open_ == segment::none; }

    // The cursors of a fast loop, in locals, which no store of a byte of
    // output can be taken to change, and what they write besides
    // characters: the designations of ASCII and of the planes of CNS
    // 11643.  `plane` is the plane designated last, or a value that no
    // memo entry's plane field holds: an entry is of that plane, asked and
    // with a character, exactly when its plane field equals it.
    struct fast_cursor {
        static constexpr unsigned no_plane = 16;
        const In *in;
        byte *out;
        int left, room, key;
        unsigned plane;

        explicit fast_cursor(const ct_writer &w)
            : in(w.c_.in), out(w.c_.out), left(w.c_.in_left), room(w.c_.room), key(w.key_),
              plane(w.key_ >= cns_key(1) && w.key_ <= cns_key(3) ? static_cast<unsigned>(w.key_ - cns_key(1)) + 1 : no_plane) {}
        void commit(ct_writer &w) const
        {
            w.c_.in = in;
            w.c_.in_left = left;
            w.c_.out = out;
            w.c_.room = room;
            w.key_ = key;
        }
        void took(int units, int written)
        {
            in += units, left -= units;
            out += written, room -= written;
        }

        bool fits_ascii(int n) const { return room >= n + (key == ascii_key ? 0 : ascii_designation_length); }
        void designate_ascii()
        {
            if (key == ascii_key)
                return;
            // Four bytes stored, three written: the fourth is room that
            // the first byte of ASCII then takes.
            store_word32(out, word32_of(ESC, '(', 'B', 0));
            took(0, ascii_designation_length);
            key = ascii_key, plane = no_plane;
        }
        // The plane of another character, designated, if it is one and
        // the character fits after its designation.
        bool designate(unsigned other)
        {
            if (other - 1 >= 3 || room < cns_designation_length + 2)
                return false;
            store_word32(out, cns_designation(other));
            took(0, cns_designation_length);
            key = cns_key(static_cast<int>(other)), plane = other;
            return true;
        }
        // The run of ASCII bytes (ESC excluded) at the input position, as
        // far as the room goes; false when not one byte of it fits.
        bool ascii_run()
        {
            if (*in == ESC || !fits_ascii(1))
                return false;
            designate_ascii();
            const int limit = left < room ? left : room;
            const int n = copy_run<run_of::ascii_but_esc>(in, limit, out);
            took(n, n);
            return true;
        }
    };

    static constexpr int cns_key(int plane) { return designation_key(ct_set_cns, plane - 1); }
    // The designations of the loop that writes ASCII and CNS 11643, as it
    // stores them.
    static constexpr int ascii_designation_length = 3, cns_designation_length = 4;
    static constexpr uint32_t cns_designation(unsigned plane) { return word32_of(ESC, '$', ')', static_cast<byte>('F' + plane)); }
    static_assert(written_designation_table.of[cns_key(1)].bytes[3] == 'G' && written_designation_table.of[cns_key(3)].bytes[3] == 'I');
    static_assert(written_designation_table.of[ascii_key].length == ascii_designation_length &&
                  written_designation_table.of[ascii_key].bytes[1] == '(' && written_designation_table.of[ascii_key].bytes[2] == 'B');
    static_assert(written_designation_table.of[cns_key(1)].length == cns_designation_length &&
                  written_designation_table.of[cns_key(1)].bytes[1] == '$' && written_designation_table.of[cns_key(1)].bytes[2] == ')');

    // Writes as much of a run of ASCII bytes (ESC excluded) as fits, with
    // the designation it needs, and returns how many bytes that was.
    int put_ascii(const byte *run, int n)
    {
        const int ascii = designation_key(ct_set_ascii, 0);
        const int before = switch_to(ascii);
        const int fit = c_.room - before < n ? c_.room - before : n;
        if (fit <= 0)
            return 0;
        designate(ascii);
        c_.put(run, fit);
        return fit;
    }

    int close_length() const { return open_ == segment::utf8 ? static_cast<int>(sizeof utf8_end) : 0; }

    // The bytes that a character of the designation `key` needs before it.
    int switch_to(int key) const
    {
        return key == key_ && open_ == segment::none ? 0 : close_length() + written_designation_table.of[key].length;
    }

    bool put_in_segment(segment kind, const ct_char &ch)
    {
        const bool in_it = open_ == kind && (kind != segment::big5 || big5_text_ + ch.length <= big5_room());
        const int opening = in_it ? 0 : close_length() + (kind == segment::utf8 ? static_cast<int>(sizeof utf8_begin) : big5_header_length);
        const int closing = kind == segment::utf8 ? static_cast<int>(sizeof utf8_end) : 0;
        if (!c_.fits(opening + ch.length + closing))
            return false;
        if (!in_it) {
            close_segment();
            open(kind);
        }
        c_.put(ch.bytes, ch.length);
        if (kind == segment::big5)
            big5_text_ += ch.length;
        return true;
    }

    static int big5_room() { return big5_segment_longest - big5_name_length - 1; }

    void open(segment kind)
    {
        if (kind == segment::utf8) {
            c_.put(utf8_begin, sizeof utf8_begin);
        } else {
            // The length bytes are written when the segment closes.
            length_at_ = c_.out != nullptr ? c_.out + 4 : nullptr;
            const byte header[big5_header_length] = {ESC, '%', '/', '2', 0x80, 0x80, 'b', 'i', 'g', '5', '-', '0', STX};
            c_.put(header, big5_header_length);
            big5_text_ = 0;
        }
        open_ = kind;
        key_ = no_designation;
    }

    void close_segment()
    {
        if (open_ == segment::utf8) {
            c_.put(utf8_end, sizeof utf8_end);
        } else if (open_ == segment::big5 && length_at_ != nullptr) {
            const int length = big5_name_length + 1 + big5_text_;
            ct_put_declared_length(length_at_, length);
        }
        open_ = segment::none;
    }

    // Writes the designation if it is not the one written last; the caller
    // has made room for it.
    void designate(int key)
    {
        if (key == key_ && open_ == segment::none)
            return;
        close_segment();
        const designation &d = written_designation_table.of[key];
        c_.put(d.bytes, d.length);
        key_ = key;
    }

    call<In, byte> &c_;
    int key_ = no_designation;
    segment open_ = segment::none;
    byte *length_at_ = nullptr;  // where an open big5-0 segment's length goes
    int big5_text_ = 0;          // the bytes of its text so far
};

// An encoder stops before the first character that does not fit, and
// then counts the input left in its result, as the decoders do.
template <class In>
int finish_encoding(call<In, byte> &c, ct_writer<In> &writer, int unconvertible)
{
    writer.end();
    return c.finish_counting_left(unconvertible);
}

// ---------------------------------------------------------------------------
// Decoder

// The Compound Text decoder, over one call: it reads the call's input
// token by token, hands what it decodes to an output (Big5 text, wide
// characters or UTF-8), and keeps in `state` what the next call of the same
// text needs.  Each step consumes what it judged; a step whose character
// does not fit consumes nothing and stops the call.
template <class Output, class Call>
class ct_decoder {
public:
    ct_decoder(Call &c, Output &out, ct_scan &state) : c_(c), out_(out), st_(state) {}

    // Decodes until the input ends or the room does; returns the number of
    // units skipped.
    int run()
    {
        while (c_.in_left > 0) {
            fast();
            if (c_.in_left == 0 || !step(ct_next(&st_, c_.in, c_.in_left, scan_limit())))
                break;
        }
        return unconvertible_;
    }

private:
    // What most Compound Text is made of, read without tokens: GL text with
    // ASCII in G0, CNS 11643 pairs in G1 whose answers the memos hold, and
    // the designations of these two.  It stops before anything else, or
    // what does not fit, and leaves it to the tokens; what it reads it reads
    // as they do.
    void fast()
    {
        if (st_.segment != ct_set_none || st_.in_utf8 || !out_.writes())
            return;
        const byte *in = c_.in;
        int left = c_.in_left, room = c_.room;
        typename Output::unit *out = out_.out();
        while (left > 0) {
            int n = 0;
            if (in[0] == ESC) {
                const ct_token t = common_designation(in, left);
                if (t.length == 0)
                    break;
                ct_accept(&st_, &t, in, t.length);
                n = t.length;
            } else if (is_ascii(in[0])) {
                if (st_.set[0] == ct_set_ascii)
                    n = out_.fast_text(in, left, out, room);
            } else if (st_.set[1] == ct_set_cns) {
                n = out_.fast_cns(st_.part[1] + 1, in, left, out, room);
            }
            if (n == 0)
                break;
            in += n, left -= n;
        }
        c_.in = in;
        c_.in_left = left;
        c_.out = out;
        c_.room = room;
    }

    // The pairs of CNS 11643 in G1 at the input position, looked at as far
    // as n bytes, that the fast loop takes; the bytes taken.
    int fast_cns(int n)
    {
        if (!out_.writes())
            return 0;
        typename Output::unit *out = out_.out();
        int room = c_.room;
        const int taken = out_.fast_cns(st_.part[1] + 1, c_.in, n, out, room);
        c_.take(taken);
        c_.out = out;
        c_.room = room;
        return taken;
    }

    // ESC ( B and the designations of CNS 11643 planes into G1, as the
    // tokenizer makes them; a token of no bytes for anything else.
    static ct_token common_designation(const byte *p, int n)
    {
        ct_token t = ct_token_of(CT_DESIGNATION, 0);
        if (n >= 3 && p[1] == '(' && p[2] == 'B') {
            t.set = ct_set_ascii;
            t.length = 3;
        } else if (n >= 4 && p[1] == '$' && p[2] == ')' && in_range(p[3], 'G', 'I')) {
            t.set = ct_set_cns;
            t.part = static_cast<unsigned char>(p[3] - 'G');
            t.g = 1;
            t.length = 4;
        }
        return t;
    }

    // How far a run is looked at: no character of the input takes less
    // than a unit of room for every two bytes, so a call never looks at
    // much more than it can write.
    int scan_limit() const { return c_.room < c_.in_left / 2 ? 2 * (c_.room > 0 ? c_.room : 0) + 8 : c_.in_left; }

    bool step(const ct_token &t)
    {
        switch (t.kind) {
        case CT_TEXT_GL:
            return gl_run(t.length);
        case CT_TEXT_GR:
            return gr_run(t.length);
        case CT_UTF8_TEXT:
            return utf8_run(t.length);
        case CT_SEGMENT_TEXT:
            return segment_run(t);
        case CT_EUC_FORM:
            // EUC-TW's form of a plane-2 or plane-3 character, as a peer
            // without those planes' designations writes it inside a CNS run;
            // any other plane's form, or one cut short, is skipped whole, so
            // that no byte of it is taken for a character of the run.
            if (!t.cut && (t.part == 2 || t.part == 3))
                return took(out_.of_pair(ct_set_cns, t.part - 1, c_.in[2], c_.in[3]), 4, 4);
            skip(t.length, t.length);
            return true;
        case CT_DESIGNATION:
            // A set the module does not know counts once; what G0 or G1 held
            // no longer holds either way.
            return accept(t, t.set == ct_set_unknown ? 1 : 0);
        case CT_SEGMENT_HEADER:
            // A segment of an encoding the module does not read is consumed
            // whole and counts once; so does a segment cut by the end of the
            // input, whose characters are read as far as they go.
            return accept(t, t.set == ct_set_unknown || t.cut ? 1 : 0);
        case CT_UTF8_BEGIN:
        case CT_UTF8_END:
            return accept(t, 0);
        default:
            // Controls, control sequences, escapes of no effect, and broken
            // sequences: Big5 text has no place for what they control.
            skip(t.length, 1);
            return true;
        }
    }

    void skip(int bytes, int count)
    {
        c_.take(bytes);
        unconvertible_ += count;
    }

    bool accept(const ct_token &t, int count)
    {
        ct_accept(&st_, &t, c_.in, t.length);
        skip(t.length, count);
        return true;
    }

    // Accounts for what the output made of `taken` input bytes: stored, or
    // skipped and counted `count_if_skipped`.  False when it did not fit.
    bool took(outcome o, int taken, int count_if_skipped)
    {
        if (o == outcome::full)
            return false;
        if (o == outcome::skipped)
            unconvertible_ += count_if_skipped;
        c_.take(taken);
        return true;
    }

    // Bytes of text are copied whatever the run's set, as far as the room goes.
    bool text(int n)
    {
        const int stored = out_.text(c_.in, n);
        c_.take(stored);
        return stored == n;
    }

    // The second byte of a pair whose first byte is the last of a run that
    // was looked at only in part still belongs to it.
    bool pair_follows(int at, bool (*in_pair)(byte)) const { return at + 1 < c_.in_left && in_pair(c_.in[at + 1]); }

    // A run of GL bytes, characters of the set in G0.  The layout bytes are
    // text whatever the set; a pair of a 94 by 94 set is read from its GL
    // bytes as from its GR bytes; every other byte counts once.
    bool gl_run(int n)
    {
        const ct_set set = static_cast<ct_set>(st_.set[0]);
        if (set == ct_set_ascii)
            return text(n);
        const bool pairs = set < ct_set_count && ct_set_rows[set].kind == CT_94X94;
        for (int i = 0; i < n;) {
            const byte b = c_.in[0];
            if (b == ' ' || b == 0x7F || b == '\t' || b == '\n') {
                if (!text(1))
                    return false;
                i++;
            } else if (pairs && is_gl94(b) && pair_follows(0, [](byte x) { return is_gl94(x); })) {
                if (!took(out_.of_pair(set, st_.part[0], b | 0x80, c_.in[1] | 0x80), 2, 2))
                    return false;
                i += 2;
            } else {
                skip(1, 1);
                i++;
            }
        }
        return true;
    }

    // A run of GR bytes, characters of the set in G1: CNS 11643 pairs in one
    // loop, the other 94 by 94 sets pair by pair, a 96-character set byte by
    // byte.  A byte of no pair (0xA0, 0xFF, a lone byte) counts once, and so
    // does each byte of a set the module does not know.
    bool gr_run(int n)
    {
        const ct_set set = static_cast<ct_set>(st_.set[1]);
        const int kind = set < ct_set_count ? ct_set_rows[set].kind : -1;
        int i = 0;
        while (i < n) {
            if (set == ct_set_cns) {
                // The pairs the memos hold in the fast loop, then one the
                // slower way.
                i += fast_cns(n - i);
                if (i >= n)
                    break;
            }
            if (kind == CT_94X94 && is_gr94(c_.in[0]) && pair_follows(0, [](byte x) { return is_gr94(x); })) {
                if (!took(out_.of_pair(set, st_.part[1], c_.in[0], c_.in[1]), 2, 2))
                    return false;
                i += 2;
            } else if (kind == CT_96) {
                if (!took(out_.gr96(set, c_.in[0]), 1, 1))
                    return false;
                i++;
            } else {
                skip(1, 1);
                i++;
            }
        }
        return true;
    }

    // A run of a UTF-8 segment: each character whole; ASCII as in G0 (no
    // control but TAB and LF), C1 controls and malformed bytes counted.
    bool utf8_run(int n)
    {
        for (int i = 0; i < n;) {
            const utf8_char ch = decode_utf8(c_.in, c_.in_left);
            if (ch.length == 0) {
                skip(ch.malformed, 1);
                i += ch.malformed;
            } else if (ch.code < 0x80) {
                if (is_gl_text(c_.in[0]) ? !text(1) : (skip(1, 1), false))
                    return false;
                i++;
            } else if (ch.code < 0xA0) {
                skip(ch.length, 1);
                i += ch.length;
            } else {
                if (!took(out_.utf8(c_.in, ch.length, ch.code), ch.length, 1))
                    return false;
                i += ch.length;
            }
        }
        return true;
    }

    // A run of an extended segment's text, two bytes to a character: a
    // Big5 code, or a GBK or Big5-HKSCS pair.  A step that stops for want
    // of room leaves the rest of the segment to the next call.
    bool segment_run(const ct_token &t)
    {
        const ct_set set = static_cast<ct_set>(st_.segment);
        const bool big5 = set == ct_set_big5_segment;
        for (int i = 0; i < t.length;) {
            const int available = st_.segment_left < c_.in_left ? st_.segment_left : c_.in_left;
            int taken = 1;
            if (available < 2 || (big5 ? !is_big5_code(c_.in[0], c_.in[1]) : !ct_is_pair_lead(ct_segment_pairs(set), c_.in[0]))) {
                skip(1, 1);
            } else {
                if (!took(out_.of_pair(set, 0, c_.in[0], c_.in[1]), 2, big5 ? 2 : 1))
                    return false;
                taken = 2;
            }
            ct_accept(&st_, &t, c_.in, taken);
            i += taken;
        }
        return true;
    }

    Call &c_;
    Output &out_;
    ct_scan &st_;
    int unconvertible_ = 0;
};

// Runs the decoder over one call.
template <class Output, class Call>
int decode(XlcConv conv, Call &c, Output out)
{
    ct_scan local = ct_scan_start();
    ct_decoder<Output, Call> decoder(c, out, ct_state_of(conv, local));
    return c.finish_counting_left(decoder.run());
}

// The shape of the encoders of text in bytes: each run of ASCII through the
// writer, every other character through `step`, which consumes what it has
// judged, counts what it skipped, and says false when the writer could not
// take it.
template <class Fast, class Step>
int encode_bytes(XPointer *from, int *from_left, XPointer *to, int *to_left, Fast fast, Step step)
{
    call<byte, byte> c(from, from_left, to, to_left);
    ct_writer<byte> writer(c);
    int unconvertible = 0;
    while (c.in_left > 0) {
        fast(writer);
        if (c.in_left == 0)
            break;
        const int run = writer.ascii_run();
        if (run < 0)
            break;
        if (run == 0 && !step(c, writer, unconvertible))
            break;
    }
    return finish_encoding(c, writer, unconvertible);
}

}  // namespace
}  // namespace vozid5

using namespace vozid5;

// Big5 text to Compound Text.  Every Big5 code the system maps survives:
// as CNS 11643, or in a UTF-8 or big5-0 segment.  Bytes that begin no Big5
// code, ESC, and codes of no character are skipped and counted.  Never -1.
int big5_mbstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    const auto fast = [](ct_writer<byte> &writer) { writer.fast_big5_run(); };
    return encode_bytes(from, from_left, to, to_left, fast, [](call<byte, byte> &c, ct_writer<byte> &writer, int &unconvertible) {
        if (c.in_left < 2 || !is_big5_code(c.in[0], c.in[1])) {
            // ESC, or a byte that begins no character.
            unconvertible++;
            c.take(1);
            return true;
        }
        // One Big5 code: what follows it is the fast loop's again.
        const ct_char ch = ct_of_big5(c.in[0], c.in[1]);
        if (ch.form == ct_form::skipped)
            unconvertible += 2;
        else if (!writer.put(ch))
            return false;
        c.take(2);
        return true;
    });
}

// Wide characters to Compound Text, each judged by its multibyte form in
// the current locale and written as big5_mbstocts writes that form; one
// without a form is skipped and counted like any other character that
// cannot be written.  Never -1.
int big5_wcstocts(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left, XPointer *, int) noexcept
{
    call<wchar_t, byte> c(from, from_left, to, to_left);
    ct_writer<wchar_t> writer(c);
    const wide_bridge wide;
    int unconvertible = 0;

    while (c.in_left > 0) {
        writer.fast_wide_run(wide);
        if (c.in_left == 0)
            break;
        const wide_form form = wide.form_of(*c.in);
        const ct_char ch = form.cls == char_class::big5    ? ct_of_big5(form.bytes[0], form.bytes[1])
                           : form.cls == char_class::ascii ? ct_of_ascii(form.bytes[0])
                                                           : skipped_char;
        if (ch.form == ct_form::skipped)
            unconvertible++;
        else if (!writer.put(ch))
            break;
        c.take(1);
    }
    return finish_encoding(c, writer, unconvertible);
}

// Compound Text to Big5: every set of the table of sets, designated into G0
// or G1, and its segments.  A designation holds until another replaces it,
// across calls until the converter is reset; a new text starts as Compound
// Text does, with ASCII in G0 and the right half of Latin-1 in G1.
//
// Skipped and counted: control bytes other than TAB and LF, in any form;
// each control sequence, escape sequence of no effect, and broken or cut
// sequence (1); the designation of a set the module does not know (1), and
// each byte of that set's characters; each byte of no set; a pair whose
// character Big5 lacks (2); a lone byte of a pair; each character of a
// segment that Big5 lacks; each extended segment of another encoding (1,
// consumed whole); a segment whose length runs past the end of the input
// (1, its characters read as far as the input or an ESC goes).
//
// A text byte needs 1 byte of room and a pair 2, checked only once the
// byte or pair is known to give something.  Without room the call stops
// before it and counts the input left in its result; a call given no room
// at all consumes that input too.  Never -1.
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
    const auto fast = [](ct_writer<byte> &writer) { writer.fast_utf8_run(); };
    return encode_bytes(from, from_left, to, to_left, fast, [](call<byte, byte> &c, ct_writer<byte> &writer, int &unconvertible) {
        const utf8_char ch = decode_utf8(c.in, c.in_left);
        if (ch.length == 0 || ch.code < 0xA0) {  // malformed, ESC, or a C1 control
            const int skipped = ch.length == 0 ? ch.malformed : ch.length;
            unconvertible += skipped;
            c.take(skipped);
            return true;
        }
        const ct_char latin1{ct_form::designated, static_cast<unsigned char>(designation_key(ct_set_latin1, 0)), 1,
                             {static_cast<byte>(ch.code)}};
        if (!writer.put(ch.code <= 0xFF ? latin1 : ct_of_unicode(c.in, ch.length, ch.code)))
            return false;
        c.take(ch.length);
        return true;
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
