// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The character-set segment converters: Big5 and wide-character text cut
// into runs of one of the locale's two character sets, ASCII or Big5.
//
// The locale description gives ASCII a char_size of 1 and Big5 one of 2,
// the bytes one character of each takes.  The counts here move by the bytes
// actually read and written, so that a count and its pointer can never
// disagree, whatever sizes a locale description might declare.  With *to
// null nothing is stored, *to stays null, and *to_left goes down as if the
// output had been stored.
#include <limits.h>
#include <string.h>
#include <wchar.h>

#include "internal.h"

namespace vozid5 {
namespace {

using byte = unsigned char;

// The charsets reported for each run: the first charset of the locale's
// first code set (ASCII) and of its second (Big5), or null where the locale
// has no such code set.
struct locale_charsets {
    XlcCharSet ascii;
    XlcCharSet big5;
};

locale_charsets charsets_of(XlcConv conv)
{
    const XLCdGenericPart &gen =
        reinterpret_cast<XLCd>(conv->state)->core->gen;
    return {gen.codeset_num >= 1 ? gen.codeset_list[0]->charset_list[0] : nullptr,
            gen.codeset_num >= 2 ? gen.codeset_list[1]->charset_list[0] : nullptr};
}

void report_charset(XPointer *args, int num_args, XlcCharSet charset)
{
    if (num_args > 0)
        *reinterpret_cast<XlcCharSet *>(args[0]) = charset;
}

}  // namespace

wide_form form_of_wide(wchar_t wc)
{
    char form[MB_LEN_MAX];
    mbstate_t state{};
    const size_t n = wcrtomb(form, wc, &state);
    // No form, or one of no bytes at all: glibc writes nothing for the
    // language tags U+E0000 to U+E007F.
    if (n == static_cast<size_t>(-1) || n == 0)
        return {char_class::other, {}};
    const unsigned char lead = static_cast<unsigned char>(form[0]);
    if (n >= 2 && is_big5_pair(lead, static_cast<unsigned char>(form[1])))
        return {char_class::big5, {lead, static_cast<unsigned char>(form[1])}};
    if (is_ascii(lead))
        return {char_class::ascii, {lead, 0}};
    return {char_class::other, {}};
}

namespace {

// The forms of the first of `n` wide characters, from the bytes the system
// wrote for all of them at once, as far as the split of the bytes is
// certain: in a locale of one-byte forms, and in one of at most two bytes
// up to the first non-ASCII byte that begins no Big5 pair (`longest` is
// the locale's MB_CUR_MAX).  Returns how
// many forms that was, or -1 when the bytes ran out before the characters:
// then some character was written as no bytes at all, and the split is
// not to be trusted.
int split_forms(const byte *bytes, size_t length, int n, size_t longest, wide_form *forms)
{
    size_t at = 0;
    int k = 0;
    for (; at < length && k < n; k++) {
        const byte lead = bytes[at];
        if (is_ascii(lead)) {
            forms[k] = {char_class::ascii, {lead, 0}};
            at++;
        } else if (longest == 2 && at + 1 < length && is_big5_pair(lead, bytes[at + 1])) {
            forms[k] = {char_class::big5, {lead, bytes[at + 1]}};
            at += 2;
        } else if (longest == 1) {
            forms[k] = {char_class::other, {}};
            at++;
        } else {
            return k;
        }
    }
    return at == length && k < n ? -1 : k;
}

// Characters asked about alone, never in a stretch: the language tags
// U+E0000 to U+E007F, which glibc writes as no bytes at all (so the bytes
// of a stretch would not show where they stood, and a stretch of nothing
// else makes glibc abort), and the wide NUL, at which the bulk call stops.
constexpr bool asked_alone(wchar_t wc) { return wc == 0 || (wc >= 0xE0000 && wc <= 0xE007F); }

}  // namespace

void wide_forms::fill()
{
    int n = left_ < chunk ? left_ : chunk;
    if (n > limit_)
        n = limit_;
    if (!by_runs_) {
        // The first chunks are short, for a caller that stops early.
        n = n < want_ ? n : want_;
        want_ = want_ * 8 < chunk ? want_ * 8 : chunk;
    }
    const bool ascii = in_[0] >= 0 && in_[0] < 0x80;
    int stretch = 1;
    if (!asked_alone(in_[0]))
        while (stretch < n && !asked_alone(in_[stretch]) &&
               (!by_runs_ || (in_[stretch] >= 0 && in_[stretch] < 0x80) == ascii))
            stretch++;
    n = stretch;
    at_ = 0;
    const size_t longest = MB_CUR_MAX;  // the longest form in the current locale
    if (n > 1 && longest <= 2) {
        // The whole chunk in one call, as far as the first wide character
        // without a form; that one is judged alone.
        byte bytes[2 * chunk];
        const wchar_t *src = in_;
        mbstate_t state{};
        size_t length = wcsnrtombs(reinterpret_cast<char *>(bytes), &src, static_cast<size_t>(n), sizeof bytes,
                                   &state);
        int converted = n;
        if (length == static_cast<size_t>(-1)) {
            // The bytes of the characters before the one without a form,
            // asked for again.
            converted = static_cast<int>(src - in_);
            length = 0;
            if (converted > 0) {
                src = in_;
                state = mbstate_t{};
                length = wcsnrtombs(reinterpret_cast<char *>(bytes), &src, static_cast<size_t>(converted),
                                    sizeof bytes, &state);
            }
        }
        const int split =
            length == static_cast<size_t>(-1) ? -1 : split_forms(bytes, length, converted, longest, forms_);
        if (split > 0) {
            count_ = split;
            in_ += split;
            left_ -= split;
            return;
        }
        // The first character is one the bulk call could not settle; or the
        // bytes could not be split, and each character is asked alone.
        n = split < 0 && converted > 0 ? converted : 1;
    }
    count_ = n;
    for (int k = 0; k < n; k++)
        forms_[k] = form_of_wide(in_[k]);
    in_ += n;
    left_ -= n;
}

}  // namespace vozid5

using namespace vozid5;

// One run per call: from the input position, every character of the
// charset of the first one, with the bytes that are neither ASCII nor Big5
// before, inside and after it skipped and counted.
//
// -1 when a Big5 character does not fit or its charset is missing; then
// *from, *to and the charset variable are as on entry, while *from_left and
// *to_left already carry what the call took before it stopped.  An ASCII
// character that does not fit ends the run instead.  No input at all gives
// an empty run: result 0, a null charset.
int big5_mbstocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to,
                 int *to_left, XPointer *args, int num_args) noexcept
{
    const locale_charsets sets = charsets_of(conv);
    const byte *in = reinterpret_cast<const byte *>(*from);
    byte *out = reinterpret_cast<byte *>(*to);
    int in_left = *from_left;
    int out_left = *to_left;
    char_class run = char_class::other;  // other: no character has joined yet
    XlcCharSet charset = nullptr;
    int unconvertible = 0;

    auto stop = [&] {
        *from_left = in_left;
        *to_left = out_left;
        return -1;
    };

    while (in_left > 0) {
        if (in_left >= 2 && is_big5_pair(in[0], in[1])) {
            if (run == char_class::ascii)
                break;
            run = char_class::big5;
            if (sets.big5 == nullptr)
                return stop();
            charset = sets.big5;
            if (out_left < 2)
                return stop();
            store(out, in, 2);
            in += 2, in_left -= 2;
            out_left -= 2;
        } else if (is_ascii(in[0])) {
            if (run == char_class::big5)
                break;
            run = char_class::ascii;
            if (sets.ascii == nullptr)
                return stop();
            charset = sets.ascii;
            if (out_left < 1)
                break;
            store(out, in, 1);
            in++, in_left--, out_left--;
        } else {
            in++, in_left--;
            unconvertible++;
        }
    }

    *from = reinterpret_cast<XPointer>(const_cast<byte *>(in));
    *from_left = in_left;
    *to = reinterpret_cast<XPointer>(out);
    *to_left = out_left;
    report_charset(args, num_args, charset);
    return unconvertible;
}

// One character per call.  An unconvertible byte is consumed alone, with a
// result of 1 and a null charset.  -1, with nothing changed, when no input
// is left, when the character does not fit, or when its charset is missing.
int big5_mbtocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to,
                int *to_left, XPointer *args, int num_args) noexcept
{
    if (*from_left <= 0)
        return -1;
    const locale_charsets sets = charsets_of(conv);
    const byte *in = reinterpret_cast<const byte *>(*from);
    byte *out = reinterpret_cast<byte *>(*to);

    int taken = 1;
    int written = 0;
    XlcCharSet charset = nullptr;
    if (*from_left >= 2 && is_big5_pair(in[0], in[1])) {
        if (sets.big5 == nullptr || *to_left < 2)
            return -1;
        store(out, in, 2);
        taken = written = 2;
        charset = sets.big5;
    } else if (is_ascii(in[0])) {
        if (sets.ascii == nullptr || *to_left < 1)
            return -1;
        store(out, in, 1);
        written = 1;
        charset = sets.ascii;
    }

    *from += taken;
    *from_left -= taken;
    *to = reinterpret_cast<XPointer>(out);
    *to_left -= written;
    report_charset(args, num_args, charset);
    return written == 0 ? 1 : 0;
}

// One run per call, as big5_mbstocs, with each wide character judged by its
// multibyte form in the current locale.  The counts differ from the
// multibyte run: *from_left counts one per wide character and is written
// back only at the normal exit, and an ASCII character without room is an
// error like a Big5 one.  -1 also when no input is left; after -1, *from,
// *from_left, *to and the charset variable are as on entry and *to_left
// carries the bytes already written.
int big5_wcstocs(XlcConv conv, XPointer *from, int *from_left, XPointer *to,
                 int *to_left, XPointer *args, int num_args) noexcept
{
    if (*from_left <= 0)
        return -1;
    const locale_charsets sets = charsets_of(conv);
    const wchar_t *in = reinterpret_cast<const wchar_t *>(*from);
    byte *out = reinterpret_cast<byte *>(*to);
    int in_left = *from_left;
    int out_left = *to_left;
    char_class run = char_class::other;  // other: no character has joined yet
    XlcCharSet charset = nullptr;
    int unconvertible = 0;

    auto stop = [&] {
        *to_left = out_left;
        return -1;
    };

    wide_forms forms(in, in_left, out_left, true);
    while (in_left > 0) {
        const wide_form form = forms.next();
        if (form.cls == char_class::other) {
            unconvertible++;
        } else {
            if (run != char_class::other && run != form.cls)
                break;
            run = form.cls;
            const bool big5 = form.cls == char_class::big5;
            const int size = big5 ? 2 : 1;
            charset = big5 ? sets.big5 : sets.ascii;
            if (charset == nullptr || out_left < size)
                return stop();
            store(out, form.bytes, size);
            out_left -= size;
        }
        in++, in_left--;
    }

    *from = reinterpret_cast<XPointer>(const_cast<wchar_t *>(in));
    *from_left = in_left;
    *to = reinterpret_cast<XPointer>(out);
    *to_left = out_left;
    report_charset(args, num_args, charset);
    return unconvertible;
}

namespace vozid5 {

// Joins a segment back into Big5 text: every ASCII byte and Big5 character
// is copied, whatever charset the segment was reported in, and every other
// byte is skipped and counted.  No input gives result 0.  -1 when the next
// byte or character does not fit; then *from and *to are as on entry, while
// *from_left and *to_left already carry what the call took before it
// stopped.
int big5_cstombs(XlcConv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                 XPointer *, int) noexcept
{
    const byte *in = reinterpret_cast<const byte *>(*from);
    byte *out = reinterpret_cast<byte *>(*to);
    int in_left = *from_left;
    int out_left = *to_left;
    int unconvertible = 0;

    while (in_left > 0) {
        int size = 0;
        if (in_left >= 2 && is_big5_pair(in[0], in[1]))
            size = 2;
        else if (is_ascii(in[0]))
            size = 1;
        if (size == 0) {
            in++, in_left--;
            unconvertible++;
            continue;
        }
        if (out_left < size) {
            *from_left = in_left;
            *to_left = out_left;
            return -1;
        }
        store(out, in, size);
        in += size, in_left -= size;
        out_left -= size;
    }

    *from = reinterpret_cast<XPointer>(const_cast<byte *>(in));
    *from_left = in_left;
    *to = reinterpret_cast<XPointer>(out);
    *to_left = out_left;
    return unconvertible;
}

// A segment to wide characters: big5_cstombs through the wide-character
// wrapper.  A segment of k Big5 characters needs a room of 2k, although it
// gives only k wide characters; with less the result is -1.
int big5_cstowcs(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                 XPointer *args, int num_args) noexcept
{
    return to_wide_through(big5_cstombs, conv, from, from_left, to, to_left, args, num_args);
}

}  // namespace vozid5
