// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The bridge to the C library's wide characters: the multibyte form of a
// wide character, and the wide character of Big5 text, as the C library
// answers them in the calling thread's locale, kept per code set.
#ifndef VOZID5_WIDE_BRIDGE_H
#define VOZID5_WIDE_BRIDGE_H

#include <wchar.h>

#include <atomic>

#include "bytes.h"

namespace vozid5 {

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
extern std::atomic<uint32_t> kept_wides_of_big5[pair_count];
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
        if (is_big5_code(lead, trail)) {
            const uint32_t e = kept_wides_of_big5[pair_key(lead, trail)].load(std::memory_order_relaxed);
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

    // A wide character's kept form, for a converter's loop: the entry's
    // bits, whose bits 16 and up equal kept_tag(cls) exactly when the form
    // is kept for this code set and of class cls (its bytes, bits 0 to 15,
    // are then a Big5 pair as pair_key_at reads one, or an ASCII byte).
    VOZID5_INLINE uint32_t kept_form_bits(wchar_t wc) const
    {
        return wc >= 0 && wc < 0x10000 ? kept_forms_of_wide[wc].load(std::memory_order_relaxed) : 0;
    }
    uint32_t kept_tag(char_class cls) const { return generation_ << 8 | static_cast<uint32_t>(cls); }

    // Whether every ASCII byte is its own wide character in this code set.
    bool ascii_is_itself() const { return ascii_is_itself_; }

    // The same, as far as it is kept: none where it is not.
    VOZID5_INLINE wide_char kept_of_pair(byte lead, byte trail) const
    {
        const uint32_t e = kept_wides_of_big5[pair_key(lead, trail)].load(std::memory_order_relaxed);
        return e >> 24 == generation_ ? unpack(e) : wide_char{false, 0};
    }
    VOZID5_INLINE wide_char kept_of_byte(byte b) const
    {
        const uint32_t e = kept_wides_of_ascii[b & 0x7F].load(std::memory_order_relaxed);
        return e >> 24 == generation_ && is_ascii(b) ? unpack(e) : wide_char{false, 0};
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
    bool ascii_is_itself_;
};

}  // namespace vozid5

#endif
