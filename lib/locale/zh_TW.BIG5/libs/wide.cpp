// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The bridge to the C library's wide characters: the multibyte form of a
// wide character, and the wide character of Big5 text, both as the C
// library answers them in the calling thread's locale.
//
// The answers are kept, one entry per character, for the locale they were
// asked in.  The C library's wide characters depend on the locale's code
// set alone, so a locale is known by the name of its code set.  Each code
// set met in turn gets a new generation number, and an entry counts only
// for the generation it was asked in: a call made in another code set than
// the last one met starts a new generation, and its characters are asked
// afresh.
#include <langinfo.h>
#include <limits.h>
#include <wchar.h>

#include "bridge.h"
#include "wide_bridge.h"

namespace vozid5 {

constinit std::atomic<uint32_t> kept_forms_of_wide[0x10000]{};
constinit std::atomic<uint32_t> kept_wides_of_big5[pair_count]{};
constinit std::atomic<uint32_t> kept_wides_of_ascii[0x80]{};

namespace {

constexpr unsigned generations = 255;

// The code set of the current generation, by a hash of its name, and the
// generation, which is 0 while they change (under the bridge's lock).
constinit std::atomic<uint64_t> generation_code_set{0};
constinit std::atomic<unsigned> current_generation{0};

template <size_t N>
void clear(std::atomic<uint32_t> (&entries)[N])
{
    for (auto &e : entries)
        e.store(0, std::memory_order_relaxed);
}

uint64_t code_set_key(const char *name)
{
    uint64_t h = 0xCBF29CE484222325u;  // FNV-1a
    for (const char *p = name; *p != '\0'; p++)
        h = (h ^ static_cast<byte>(*p)) * 0x100000001B3u;
    return h;
}

wide_char wide_asked(const byte *text, size_t length);

// The generation in which every ASCII byte is its own wide character, as
// in every locale of the C library's, or 0: the converters then widen runs
// of ASCII without asking.
constinit std::atomic<unsigned> ascii_itself_generation{0};

bool ascii_is_itself()
{
    for (int b = 0; b < 0x80; b++) {
        const byte c = static_cast<byte>(b);
        const wide_char wc = wide_asked(&c, 1);
        if (!wc.exists || wc.value != b)
            return false;
    }
    return true;
}

// The generation whose answers hold in the code set named `code_set`,
// started anew if it is not the current one.
unsigned generation_for(const char *code_set)
{
    const uint64_t key = code_set_key(code_set);
    const unsigned before = current_generation.load(std::memory_order_acquire);
    const uint64_t current = generation_code_set.load(std::memory_order_acquire);
    if (before != 0 && current == key && current_generation.load(std::memory_order_acquire) == before)
        return before;
    const bool itself = ascii_is_itself();
    lock_bridge();
    unsigned g = current_generation.load(std::memory_order_relaxed);
    if (g == 0 || generation_code_set.load(std::memory_order_relaxed) != key) {
        current_generation.store(0, std::memory_order_release);
        if (g == generations) {
            // The numbers come round again: nothing kept may pass for new.
            clear(kept_forms_of_wide);
            clear(kept_wides_of_big5);
            clear(kept_wides_of_ascii);
            g = 0;
        }
        g++;
        ascii_itself_generation.store(itself ? g : 0, std::memory_order_relaxed);
        generation_code_set.store(key, std::memory_order_release);
        current_generation.store(g, std::memory_order_release);
    }
    unlock_bridge();
    return g;
}

wide_form form_asked(wchar_t wc)
{
    char form[MB_LEN_MAX];
    mbstate_t state{};
    const size_t n = wcrtomb(form, wc, &state);
    // No form, or one of no bytes at all: glibc writes nothing for the
    // language tags U+E0000 to U+E007F.
    if (n == static_cast<size_t>(-1) || n == 0)
        return {char_class::other, {}, 0};
    const byte b[2] = {static_cast<byte>(form[0]), n >= 2 ? static_cast<byte>(form[1]) : byte{0}};
    if (n >= 2 && is_big5_code(b[0], b[1]))
        return {char_class::big5, {b[0], b[1]}, 0};
    if (is_ascii(b[0]))
        return {char_class::ascii, {b[0], 0}, 0};
    return {char_class::other, {}, 0};
}

wide_char wide_asked(const byte *text, size_t length)
{
    wchar_t wc = 0;
    mbstate_t state{};
    const size_t n = mbrtowc(&wc, reinterpret_cast<const char *>(text), length, &state);
    // The NUL byte gives the wide NUL, counted as 0.
    if (n != length && !(n == 0 && text[0] == 0))
        return {false, 0};
    return {true, wc};
}

}  // namespace

wide_bridge::wide_bridge()
    : generation_(generation_for(nl_langinfo(CODESET))),
      ascii_is_itself_(ascii_itself_generation.load(std::memory_order_relaxed) == generation_)
{
}

wide_form wide_bridge::ask_form(wchar_t wc) const
{
    const wide_form f = form_asked(wc);
    if (wc >= 0 && wc < 0x10000)
        kept_forms_of_wide[wc].store(generation_ << 24 | static_cast<uint32_t>(f.cls) << 16 |
                                         static_cast<uint32_t>(pair_key(f.bytes[0], f.bytes[1])),
                                     std::memory_order_relaxed);
    return f;
}

// A wide character is kept where the text has a place in the tables and
// the value fits.
wide_char wide_bridge::ask_wide(const byte *text, size_t length) const
{
    const wide_char wc = wide_asked(text, length);
    std::atomic<uint32_t> *entry = length == 2 && is_big5_code(text[0], text[1]) ? &kept_wides_of_big5[pair_key(text[0], text[1])]
                                   : length == 1 && is_ascii(text[0]) ? &kept_wides_of_ascii[text[0]]
                                                                      : nullptr;
    const bool fits = !wc.exists || (wc.value >= 0 && static_cast<uint32_t>(wc.value) < kept_wide_exists);
    if (entry != nullptr && fits)
        entry->store(generation_ << 24 | (wc.exists ? kept_wide_exists | static_cast<uint32_t>(wc.value) : 0),
                     std::memory_order_relaxed);
    return wc;
}

}  // namespace vozid5
