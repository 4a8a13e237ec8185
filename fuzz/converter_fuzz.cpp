// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// One of the module's converters, driven through its method record with
// the real zh_TW.big5 locale data, on the input, room and arguments the
// fuzzer chooses.  Input and output lie in areas of exactly the sizes
// given, so that AddressSanitizer sees any access one unit too far.
//
// The fuzzer's bytes: a flags byte, two bytes of room, then the text (Big5
// or Compound Text bytes, or wide characters of four bytes each).
//
// Checked on every run besides that nothing crashes: the values written
// back agree with each other; Big5 output is ASCII and Big5 pairs only;
// Compound Text output holds only the designations the module writes, each
// followed by text of its set, and decodes back to the convertible
// characters of the input it consumed (through the system's conversion,
// asked here independently); a segment is one charset's bytes and the
// charset reported matches them; wide characters are the locale's; every
// unit of Big5 or wide input a call consumed is either in its output or
// counted in its result, so that no call reports success having dropped
// input.  And the text converted in pieces, each call into the fuzzer's
// room and continuing on the same converter object, gives what it gives
// with ample room (for the encoders, whose every call can be read alone,
// the same text once decoded).  For the decoders of Compound Text, also
// libX11's loop over an input method's commit, whose room is never given
// back: a call with no room, or too little for the next character, and
// input left ends it.
//
// Build with VOZID5_FUZZ_CONVERTER set to the name of the converter's
// procedure.
#include <iconv.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "conversions.h"
#include "bridge.h"
#include "procedures.h"
#include "xlc_client.h"

namespace {

using byte = unsigned char;

enum class output { compound_text, big5, segment, wide, utf8 };

// The fuzzed conversion, found by its procedure's name in the module's list.
struct converter {
    std::string_view procedure;
    const char *from_type;
    const char *to_type;

    constexpr bool wide_input() const { return std::string_view(from_type) == "wideChar"; }
    // args[0] is the segment's charset, not a place for it.
    constexpr bool charset_argument() const { return std::string_view(from_type) == "charSet"; }
    constexpr bool one_run() const
    {
        return std::string_view(to_type) == "charSet" || std::string_view(to_type) == "char";
    }
    constexpr output out() const
    {
        const std::string_view to(to_type);
        return to == "compoundText" ? output::compound_text
               : to == "multiByte"  ? output::big5
               : to == "wideChar"   ? output::wide
               : to == "utf8String" ? output::utf8
                                    : output::segment;
    }
    constexpr bool utf8_input() const { return std::string_view(from_type) == "utf8String"; }
    // The encodings of what it reads and writes, as iconv names them.
    static constexpr const char *encoding_of(std::string_view type)
    {
        return type == "wideChar" ? "WCHAR_T" : type == "utf8String" ? "UTF-8" : "BIG5";
    }
};

#define VOZID5_FUZZ_ROW(procedure, from_type, to_type) converter{#procedure, from_type, to_type},
constexpr converter converters[] = {VOZID5_CONVERSIONS(VOZID5_FUZZ_ROW)};
#define VOZID5_NAME_OF(name) #name
#define VOZID5_NAME(name) VOZID5_NAME_OF(name)

constexpr size_t index_of(std::string_view procedure)
{
    size_t i = 0;
    while (i < std::size(converters) && converters[i].procedure != procedure)
        i++;
    return i;
}
constexpr size_t fuzzed_index = index_of(VOZID5_NAME(VOZID5_FUZZ_CONVERTER));
static_assert(fuzzed_index < std::size(converters), "VOZID5_FUZZ_CONVERTER names no conversion of the module");
constexpr const converter &fuzzed = converters[fuzzed_index];

XLCd lcd;
XlcConv conv;
XlcConv decoder;  // Compound Text back to Big5, for the differential check
XlcCharSet ascii_charset, big5_charset;
iconv_t to_euc, from_euc, to_utf8;

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

// Big5 output: ASCII and Big5 codes, which the Compound Text decoders give
// for every code the system maps.
bool is_big5_text(const byte *p, size_t n)
{
    for (size_t i = 0; i < n;) {
        if (vozid5::is_ascii(p[i])) {
            i++;
        } else if (i + 1 < n && vozid5::is_big5_code(p[i], p[i + 1])) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The ASCII the decoders read back: TAB, LF and the bytes from SPACE up.
// The encoders copy the other control bytes too (all but ESC), which
// Compound Text does not carry.
bool read_back(byte b) { return b == 0x09 || b == 0x0A || (b >= 0x20 && b < 0x80); }

// Whether the system maps a Big5 code to a character.
bool has_character(byte lead, byte trail)
{
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)}, out[8];
    char *i = in, *o = out;
    size_t il = 2, ol = sizeof out;
    iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
    return iconv(to_utf8, &i, &il, &o, &ol) != static_cast<size_t>(-1) && il == 0;
}

// What Compound Text written for a Big5 code decodes back to: the Big5
// pair of its CNS 11643 character, as the system answers, or the code
// itself where CNS 11643 lacks it; nothing for a code of no character.
std::string round_trip(byte lead, byte trail)
{
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)}, euc[8], back[8];
    char *i = in, *o = euc;
    size_t il = 2, ol = sizeof euc;
    iconv(to_euc, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_euc, &i, &il, &o, &ol) == static_cast<size_t>(-1))
        return has_character(lead, trail) ? std::string(in, 2) : std::string();
    const size_t euc_length = sizeof euc - ol;
    const bool plane_1_to_3 = euc_length == 2 ||
                              (euc_length == 4 && static_cast<byte>(euc[0]) == 0x8E &&
                               (static_cast<byte>(euc[1]) == 0xA2 || static_cast<byte>(euc[1]) == 0xA3));
    if (!plane_1_to_3)
        return {};
    i = euc, il = euc_length, o = back, ol = sizeof back;
    iconv(from_euc, nullptr, nullptr, nullptr, nullptr);
    if (iconv(from_euc, &i, &il, &o, &ol) == static_cast<size_t>(-1) || sizeof back - ol != 2 ||
        !vozid5::is_big5_code(static_cast<byte>(back[0]), static_cast<byte>(back[1])))
        return {};
    return std::string(back, 2);
}

// The Big5 text that Compound Text written for `big5` decodes back to.
std::string expected_back(const byte *p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n;) {
        if (i + 1 < n && vozid5::is_big5_code(p[i], p[i + 1])) {
            out += round_trip(p[i], p[i + 1]);
            i += 2;
        } else {
            if (read_back(p[i]))
                out += static_cast<char>(p[i]);
            i++;
        }
    }
    return out;
}

// The same for wide characters, through each one's form in the locale.
std::string expected_back(const wchar_t *w, size_t n)
{
    std::string out;
    for (size_t k = 0; k < n; k++) {
        char form[MB_LEN_MAX];
        mbstate_t state{};
        const size_t length = wcrtomb(form, w[k], &state);
        if (length == static_cast<size_t>(-1) || length == 0)  // no form, or no bytes
            continue;
        const byte lead = static_cast<byte>(form[0]);
        if (length >= 2 && vozid5::is_big5_code(lead, static_cast<byte>(form[1])))
            out += round_trip(lead, static_cast<byte>(form[1]));
        else if (read_back(lead))
            out += form[0];
    }
    return out;
}

std::string decode(const byte *ct, size_t n)
{
    std::string big5(2 * n + 16, '\0');
    XPointer from = reinterpret_cast<XPointer>(const_cast<byte *>(ct));
    XPointer to = big5.data();
    int from_left = static_cast<int>(n), to_left = static_cast<int>(big5.size());
    decoder->methods->reset(decoder);
    decoder->methods->convert(decoder, &from, &from_left, &to, &to_left, nullptr, 0);
    check(from_left == 0, "the decoder takes all of the encoder's Compound Text");
    big5.resize(big5.size() - static_cast<size_t>(to_left));
    return big5;
}

// Compound Text as the encoders write it: ESC ( B and then ASCII other
// than ESC, a CNS 11643 plane's ESC $ ) G, H or I and then GR pairs, ESC -
// A and then Latin-1's right half, ESC % G, well-formed UTF-8 and ESC % @,
// or a big5-0 segment of the Big5 codes of private use, its length right;
// every designation followed by at least one character of its set.
void check_compound_text(const byte *p, size_t n)
{
    enum { none, ascii, cns, latin1 } state = none;
    bool empty = false;
    for (size_t i = 0; i < n;) {
        if (p[i] == 0x1B) {
            check(!empty, "a designation with no text after it");
            if (n - i >= 3 && p[i + 1] == '(' && p[i + 2] == 'B') {
                check(state != ascii, "ASCII designated twice in a row");
                state = ascii, i += 3;
            } else if (n - i >= 4 && p[i + 1] == '$' && p[i + 2] == ')' && p[i + 3] >= 'G' && p[i + 3] <= 'I') {
                state = cns, i += 4;
            } else if (n - i >= 3 && p[i + 1] == '-' && p[i + 2] == 'A') {
                state = latin1, i += 3;
            } else if (n - i >= 3 && p[i + 1] == '%' && p[i + 2] == 'G') {
                i += 3;
                size_t characters = 0;
                while (i < n && p[i] != 0x1B) {
                    const vozid5::utf8_char c = vozid5::decode_utf8(p + i, static_cast<int>(n - i));
                    check(c.length > 0 && c.code >= 0xA0, "malformed UTF-8, or a control, in a UTF-8 segment");
                    i += static_cast<size_t>(c.length), characters++;
                }
                check(characters > 0, "an empty UTF-8 segment");
                check(n - i >= 3 && p[i + 1] == '%' && p[i + 2] == '@', "a UTF-8 segment left open");
                state = none, i += 3;
                continue;
            } else if (n - i >= 13 && memcmp(p + i + 1, "%/2", 3) == 0 && memcmp(p + i + 6, "big5-0\x02", 7) == 0) {
                check(p[i + 4] >= 0x80 && p[i + 5] >= 0x80, "a big5-0 segment's length without its top bits");
                const size_t length = static_cast<size_t>(p[i + 4] - 0x80) * 128 + (p[i + 5] - 0x80);
                check(length > 7 && (length - 7) % 2 == 0 && i + 6 + length <= n, "a big5-0 segment's length is wrong");
                for (size_t k = i + 13; k < i + 6 + length; k += 2)
                    check(vozid5::is_big5_code(p[k], p[k + 1]) && !vozid5::isbig5(p + k),
                          "a big5-0 segment holds more than the codes of private use");
                state = none, i += 6 + length;
                continue;
            } else {
                fail("an escape sequence the encoders do not write");
            }
            empty = true;
            continue;
        }
        if (state == ascii) {
            check(p[i] < 0x80, "a byte outside ASCII after ESC ( B");
            i++;
        } else if (state == cns) {
            check(n - i >= 2 && p[i] >= 0xA1 && p[i] <= 0xFE && p[i + 1] >= 0xA1 && p[i + 1] <= 0xFE,
                  "no GR pair after a CNS 11643 designation");
            i += 2;
        } else if (state == latin1) {
            check(p[i] >= 0xA0, "no Latin-1 byte after ESC - A");
            i++;
        } else {
            fail("text before any designation");
        }
        empty = false;
    }
    check(!empty, "a designation with no text after it");
}

// What UTF-8 text comes back as from the Compound Text the encoder writes
// for it: every well-formed character but ESC and the C1 controls, ASCII as
// the decoders read it back.
std::string expected_back_utf8(const byte *p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n;) {
        const vozid5::utf8_char c = vozid5::decode_utf8(p + i, static_cast<int>(n - i));
        if (c.length == 0) {
            i += static_cast<size_t>(c.malformed);
            continue;
        }
        if (c.length == 1 ? read_back(p[i]) : c.code >= 0xA0)
            out.append(reinterpret_cast<const char *>(p + i), static_cast<size_t>(c.length));
        i += static_cast<size_t>(c.length);
    }
    return out;
}

bool is_utf8(const byte *p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const vozid5::utf8_char c = vozid5::decode_utf8(p + i, static_cast<int>(n - i));
        if (c.length == 0)
            return false;
        i += static_cast<size_t>(c.length);
    }
    return true;
}

// The input units that `n` output units stand for: the output put back
// into the input's encoding by iconv.
int represented_units(const void *out, size_t n)
{
    const char *to = converter::encoding_of(fuzzed.from_type), *from = converter::encoding_of(fuzzed.to_type);
    const size_t out_unit = fuzzed.out() == output::wide ? sizeof(wchar_t) : 1;
    const size_t in_unit = fuzzed.wide_input() ? sizeof(wchar_t) : 1;
    if (strcmp(to, from) == 0)
        return static_cast<int>(n);
    iconv_t cd = iconv_open(to, from);
    std::vector<char> back(n * out_unit * 4 + 16);
    char *i = static_cast<char *>(const_cast<void *>(out)), *o = back.data();
    size_t il = n * out_unit, ol = back.size();
    const size_t r = iconv(cd, &i, &il, &o, &ol);
    iconv_close(cd);
    check(r != static_cast<size_t>(-1), "output that iconv cannot put back into the input's encoding");
    return static_cast<int>((back.size() - ol) / in_unit);
}

// The decoder of Compound Text to UTF-8, for the UTF-8 encoder's check.
XlcConv utf8_decoder;

std::string decode_to_utf8(const byte *ct, size_t n)
{
    std::string text(4 * n + 16, '\0');
    XPointer from = reinterpret_cast<XPointer>(const_cast<byte *>(ct));
    XPointer to = text.data();
    int from_left = static_cast<int>(n), to_left = static_cast<int>(text.size());
    utf8_decoder->methods->reset(utf8_decoder);
    utf8_decoder->methods->convert(utf8_decoder, &from, &from_left, &to, &to_left, nullptr, 0);
    check(from_left == 0, "the decoder takes all of the encoder's Compound Text");
    text.resize(text.size() - static_cast<size_t>(to_left));
    return text;
}

// The input units a call on Big5 text consumed that it skipped and should
// have counted: bytes that begin no Big5 code, ESC, and codes of no
// character (two each) for the encoders; bytes that begin no Big5
// character for the segment converters.
int skipped_units(const byte *p, size_t n, bool encoder)
{
    int skipped = 0;
    for (size_t i = 0; i < n;) {
        if (i + 1 < n && (encoder ? vozid5::is_big5_code(p[i], p[i + 1]) : vozid5::isbig5(p + i) != 0)) {
            skipped += encoder && !has_character(p[i], p[i + 1]) ? 2 : 0;
            i += 2;
        } else {
            skipped += !vozid5::is_ascii(p[i]) || (encoder && p[i] == 0x1B) ? 1 : 0;
            i++;
        }
    }
    return skipped;
}

// The same for wide characters: those without a form of ASCII or Big5, ESC
// and Big5 characters without CNS 11643 for the encoders.
int skipped_units(const wchar_t *w, size_t n, bool encoder)
{
    int skipped = 0;
    for (size_t k = 0; k < n; k++) {
        char form[MB_LEN_MAX];
        mbstate_t state{};
        const size_t length = wcrtomb(form, w[k], &state);
        const byte *b = reinterpret_cast<const byte *>(form);
        if (length == static_cast<size_t>(-1) || length == 0)
            skipped++;
        else if (length >= 2 && (encoder ? vozid5::is_big5_code(b[0], b[1]) : vozid5::isbig5(b) != 0))
            skipped += encoder && skipped_units(b, 2, true) != 0 ? 1 : 0;
        else if (!vozid5::is_ascii(b[0]) || (encoder && b[0] == 0x1B))
            skipped++;
    }
    return skipped;
}

// The text converted call after call on one converter object, each call
// into `room` units, until the input is used up or a call can make no
// progress.
struct pieces {
    std::vector<std::vector<byte>> each;  // the output of each call, as bytes
    bool whole;                           // all of the input was consumed
    bool ended = false;                   // by a call that wrote nothing and took the rest
};

pieces convert_in_pieces(const void *in, size_t units, int room)
{
    const size_t unit = fuzzed.wide_input() ? sizeof(wchar_t) : 1;
    const size_t out_unit = fuzzed.out() == output::wide ? sizeof(wchar_t) : 1;
    if (conv->methods->reset != nullptr)
        conv->methods->reset(conv);
    XPointer from = static_cast<XPointer>(const_cast<void *>(in));
    int from_left = static_cast<int>(units);
    std::vector<byte> area(static_cast<size_t>(room) * out_unit);
    pieces p{{}, false};
    for (size_t calls = 0; from_left > 0 && calls <= units + 1; calls++) {
        XPointer to = reinterpret_cast<XPointer>(area.data());
        int to_left = room;
        XlcCharSet reported = nullptr;
        XPointer args[1] = {fuzzed.charset_argument() ? reinterpret_cast<XPointer>(ascii_charset)
                                                      : reinterpret_cast<XPointer>(&reported)};
        const XPointer before = from;
        const int result = conv->methods->convert(conv, &from, &from_left, &to, &to_left, args, 1);
        if (result < 0)
            break;
        const size_t written = static_cast<size_t>(room - to_left) * out_unit;
        if (written == 0 && from == before)
            break;
        p.each.emplace_back(area.begin(), area.begin() + static_cast<long>(written));
        // A call that writes nothing and takes the rest may have ended the
        // text for want of room, the rest counted: what was written is
        // then a start of the text.
        if (written == 0 && from_left <= 0 && result > 0)
            p.ended = true;
    }
    (void)unit;
    p.whole = from_left <= 0;
    return p;
}

std::vector<byte> joined(const pieces &p)
{
    std::vector<byte> all;
    for (const std::vector<byte> &piece : p.each)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Converted in the fuzzer's room, the text gives what it gives with ample
// room: the same units, or for the encoders the same text once each call's
// Compound Text is decoded.
void check_continuation(const void *in, size_t units, int room)
{
    const pieces small = convert_in_pieces(in, units, room);
    const pieces ample = convert_in_pieces(in, units, static_cast<int>(8 * units + 16));
    check(ample.whole, "ample room did not take the whole text");
    if (fuzzed.out() == output::compound_text) {
        std::string small_text, ample_text;
        auto read = [](const std::vector<byte> &piece) {
            return fuzzed.utf8_input() ? decode_to_utf8(piece.data(), piece.size()) : decode(piece.data(), piece.size());
        };
        for (const std::vector<byte> &piece : small.each)
            small_text += read(piece);
        for (const std::vector<byte> &piece : ample.each)
            ample_text += read(piece);
        check(small.whole && !small.ended ? small_text == ample_text
                                          : ample_text.compare(0, small_text.size(), small_text) == 0,
              "the text converted in pieces reads other than converted whole");
        return;
    }
    const std::vector<byte> a = joined(ample), s = joined(small);
    check(small.whole && !small.ended ? s == a : s.size() <= a.size() && std::equal(s.begin(), s.end(), a.begin()),
          "the text converted in pieces is other than converted whole");
}

// libX11's loop over a commit of an input method: one area of the
// fuzzer's room for the whole text, the decoder called again while input
// is left, the room never given back.  A call given no room at all while
// input is left must take the rest of the input (counting it), so that
// the loop ends, and so must a call with some room left that can take
// nothing (the next character is larger than that room); what the calls
// before wrote is the start of what ample room gives.
void check_host_loop(const void *in, size_t units, int room)
{
    const size_t out_unit = fuzzed.out() == output::wide ? sizeof(wchar_t) : 1;
    const std::vector<byte> ample = joined(convert_in_pieces(in, units, static_cast<int>(8 * units + 16)));
    // One unit more than the room, so that no room is still a place.
    std::vector<byte> area((static_cast<size_t>(room) + 1) * out_unit);
    if (conv->methods->reset != nullptr)
        conv->methods->reset(conv);
    XPointer from = static_cast<XPointer>(const_cast<void *>(in));
    XPointer to = reinterpret_cast<XPointer>(area.data());
    int from_left = static_cast<int>(units), to_left = room;
    for (size_t calls = 0; from_left > 0; calls++) {
        check(calls <= units + 1, "the host's loop does not end");
        const int room_before = to_left;
        const XPointer before = from;
        if (conv->methods->convert(conv, &from, &from_left, &to, &to_left, nullptr, 0) < 0)
            return;
        if (room_before == 0)
            check(from_left == 0, "a call with no room and input left does not end the host's loop");
        else
            check(from != before || to_left != room_before, "a call that took nothing while input was left does not end the host's loop");
    }
    const size_t written = static_cast<size_t>(room - to_left) * out_unit;
    check(written <= ample.size() && std::equal(area.begin(), area.begin() + static_cast<long>(written), ample.begin()),
          "the host's loop wrote other than the start of the text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr) {
        fprintf(stderr, "the glibc zh_TW.BIG5 locale is missing (LOCPATH=%s)\n", getenv("LOCPATH"));
        exit(1);
    }
    lcd = _VavIzu5Ravize("zh_TW.BIG5");
    if (lcd == nullptr) {
        fprintf(stderr, "libX11 has no zh_TW.big5 locale data\n");
        exit(1);
    }
    conv = _XlcOpenConverter(lcd, fuzzed.from_type, lcd, fuzzed.to_type);
    decoder = _XlcOpenConverter(lcd, "compoundText", lcd, "multiByte");
    utf8_decoder = _XlcOpenConverter(lcd, "compoundText", lcd, "utf8String");
    const XLCdGenericPart &gen = lcd->core->gen;
    ascii_charset = gen.codeset_list[0]->charset_list[0];
    big5_charset = gen.codeset_list[1]->charset_list[0];
    to_euc = iconv_open("EUC-TW", "BIG5");
    from_euc = iconv_open("BIG5", "EUC-TW");
    to_utf8 = iconv_open("UTF-8", "BIG5");
    if (conv == nullptr || decoder == nullptr || utf8_decoder == nullptr || to_euc == reinterpret_cast<iconv_t>(-1) || from_euc == reinterpret_cast<iconv_t>(-1)) {
        fprintf(stderr, "no %s to %s converter, or no iconv between BIG5 and EUC-TW\n", fuzzed.from_type,
                fuzzed.to_type);
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const byte flags = data[0];
    const bool to_null = flags & 0x01;
    const int num_args = (flags >> 1 & 0x3) == 0 ? 1 : (flags >> 1 & 0x3) == 1 ? 0 : (flags >> 1 & 0x3) == 2 ? -1 : 2;
    const bool args_null = (flags & 0x08) && num_args <= 0;
    const bool count_given = flags & 0x10;  // a zero or negative count instead of the text's length
    const bool room_negative = flags & 0x20;
    const bool charset_is_big5 = flags & 0x40;
    const int room = room_negative ? -static_cast<int>(data[1]) : (data[1] | data[2] << 8) % 4096;
    data += 3, size -= 3;

    const size_t unit = fuzzed.wide_input() ? sizeof(wchar_t) : 1;
    const size_t units = size / unit;
    void *in = malloc(units * unit);
    memcpy(in, data, units * unit);
    const size_t out_unit = fuzzed.out() == output::wide ? sizeof(wchar_t) : 1;
    const size_t out_units = room > 0 ? static_cast<size_t>(room) : 0;
    void *out = malloc(out_units * out_unit);

    XlcCharSet reported = nullptr;
    XlcCharSet *reported_at = &reported;
    XPointer args_area[2] = {fuzzed.charset_argument()
                                 ? reinterpret_cast<XPointer>(charset_is_big5 ? big5_charset : ascii_charset)
                                 : reinterpret_cast<XPointer>(reported_at),
                             nullptr};
    XPointer *args = args_null ? nullptr : args_area;

    XPointer from = static_cast<XPointer>(in);
    const int from_left_given = count_given ? -static_cast<int>(units % 3) : static_cast<int>(units);
    int from_left = from_left_given;
    XPointer to = to_null ? nullptr : static_cast<XPointer>(out);
    int to_left = room;
    if (conv->methods->reset != nullptr)
        conv->methods->reset(conv);
    const int result = conv->methods->convert(conv, &from, &from_left, &to, &to_left, args, num_args);

    if (result != -1) {
        check(result >= 0, "a result below -1");
        const long consumed = (from - static_cast<XPointer>(in)) / static_cast<long>(unit);
        if (from_left_given <= 0) {
            check(consumed == 0 && from_left == from_left_given, "a count of no input moved something");
        } else {
            check(from_left >= 0 && from_left <= from_left_given, "*from_left out of its range");
            check(consumed == from_left_given - from_left, "*from moved other than *from_left");
        }
        check(to_left <= room || room < 0, "*to_left grew");
        check(room < 0 || to_left >= 0, "*to_left below 0");
        const long written = room - to_left;
        if (to_null) {
            check(to == nullptr, "a null *to was moved");
        } else {
            check((to - static_cast<XPointer>(out)) / static_cast<long>(out_unit) == (room < 0 ? 0 : written),
                  "*to moved other than *to_left");
        }
        if (!to_null && written > 0) {
            const byte *o = static_cast<const byte *>(out);
            const size_t n = static_cast<size_t>(written);
            switch (fuzzed.out()) {
            case output::compound_text: {
                check_compound_text(o, n);
                const size_t taken = static_cast<size_t>(consumed);
                const std::string expected =
                    fuzzed.wide_input()   ? expected_back(static_cast<const wchar_t *>(in), taken)
                    : fuzzed.utf8_input() ? expected_back_utf8(static_cast<const byte *>(in), taken)
                                          : expected_back(static_cast<const byte *>(in), taken);
                const std::string decoded = fuzzed.utf8_input() ? decode_to_utf8(o, n) : decode(o, n);
                if (decoded != expected) {
                    fprintf(stderr, "Compound Text:");
                    for (size_t i = 0; i < n; i++)
                        fprintf(stderr, " %02X", o[i]);
                    fprintf(stderr, "\ndecoded:");
                    for (const char c : decoded)
                        fprintf(stderr, " %02X", static_cast<byte>(c));
                    fprintf(stderr, "\nexpected:");
                    for (const char c : expected)
                        fprintf(stderr, " %02X", static_cast<byte>(c));
                    fprintf(stderr, "\n");
                    fail("Compound Text that does not decode to the input's characters");
                }
                break;
            }
            case output::big5:
                check(is_big5_text(o, n), "Big5 output that is not ASCII and Big5 pairs");
                break;
            case output::utf8:
                check(is_utf8(o, n), "UTF-8 output that is not well-formed");
                break;
            case output::segment:
                if (num_args >= 1 && !args_null) {
                    check(reported == ascii_charset || reported == big5_charset, "no charset for a segment");
                    if (reported == ascii_charset) {
                        for (size_t i = 0; i < n; i++)
                            check(o[i] < 0x80, "a byte outside ASCII in an ASCII segment");
                    } else {
                        check(n % 2 == 0, "half a pair in a Big5 segment");
                        for (size_t i = 0; i < n; i += 2)
                            check(vozid5::isbig5(o + i), "no Big5 pair in a Big5 segment");
                    }
                }
                break;
            case output::wide:
                for (size_t k = 0; k < n; k++) {
                    char form[MB_LEN_MAX];
                    mbstate_t state{};
                    check(wcrtomb(form, static_cast<const wchar_t *>(out)[k], &state) != static_cast<size_t>(-1),
                          "a wide character the locale does not have");
                }
                break;
            }
        }
        // Every unit consumed is in the output or counted.
        if (!to_null && room >= 0 && from_left_given > 0 && fuzzed.out() != output::compound_text &&
            std::string_view(fuzzed.from_type) != "compoundText") {
            // The text converters count the input a stop for room left; the
            // segment converters do not.
            const bool counts_left = !fuzzed.one_run() && !fuzzed.charset_argument();
            const int left = counts_left ? from_left : 0;
            check(result - left + represented_units(out, static_cast<size_t>(written)) == consumed,
                  "a call consumed input it neither converted nor counted");
        } else if (fuzzed.out() == output::compound_text && from_left_given > 0 && !fuzzed.utf8_input()) {
            const int skipped = fuzzed.wide_input()
                                    ? skipped_units(static_cast<const wchar_t *>(in), static_cast<size_t>(consumed), true)
                                    : skipped_units(static_cast<const byte *>(in), static_cast<size_t>(consumed), true);
            // With no room at all the call takes the whole text, counted;
            // with too little for the next character, a call that takes
            // nothing before it does too.
            if (room <= 0) {
                check(from_left == 0 && result == consumed, "a call given no room did not end the text");
            } else if (written == 0 && from_left == 0) {
                check(result == consumed, "an encoder that wrote nothing did not count what it took");
            } else {
                check(result == skipped + from_left, "an encoder's count is not what it skipped and left");
                check(written > 0 || consumed > 0, "a call that took nothing while input was left did not end the text");
            }
        }
    }
    if (room > 0 && !to_null && !count_given && units > 0)
        check_continuation(in, units, room);
    if (std::string_view(fuzzed.from_type) == "compoundText" && room >= 0 && !count_given && units > 0)
        check_host_loop(in, units, room);
    free(in);
    free(out);
    return 0;
}
