// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The Big5 character test, and the bridge through which Big5 meets
// CNS 11643: one character at a time through the system's conversion
// between Big5 and EUC-TW, the EUC form of CNS 11643.  The same bridge
// reads the other sets that Compound Text carries into Big5.
//
// Every answer the conversion gives is kept in a memo, one entry per
// character, so that a character costs one conversion call per load and
// none after that.  The memo holds exactly what the conversion answered,
// "nothing" included; it is filled as characters are met, under the lock
// that serialises every use of a descriptor, and read without a lock.  A
// load clears it together with reopening the descriptors.
#include <iconv.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "internal.h"

namespace vozid5 {

constinit memo_entry euc_forms[256 * 256]{};
constinit memo_entry cns_big5[3 * 94 * 94]{};
constinit std::atomic<uint16_t> cns_pairs[3 * 94 * 94]{};

int isbig5(const unsigned char *s)
{
    return is_big5_lead(s[0]) && is_big5_trail(s[0], s[1]);
}

namespace {

using byte = unsigned char;

// The descriptors and everything derived from them are guarded by one lock:
// a glibc descriptor must never be used by two threads at once.
constinit pthread_mutex_t descriptor_lock = PTHREAD_MUTEX_INITIALIZER;

bool is_failure(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }
bool is_open(iconv_t cd) { return cd != nullptr && !is_failure(cd); }

// A code set under the name that X's Big5 locale has always asked for, if
// it has one, and under the name that glibc knows it by.
struct code_set_names {
    const char *x_name;
    const char *iconv_name;
};
constexpr code_set_names big5_code_set = {"zh_TW-big5", "BIG5"};
constexpr code_set_names euc_tw_code_set = {"zh_TW-euc", "EUC-TW"};

iconv_t open_conversion(code_set_names to, code_set_names from)
{
    const char *first_to = to.x_name ? to.x_name : to.iconv_name;
    const char *first_from = from.x_name ? from.x_name : from.iconv_name;
    iconv_t cd = iconv_open(first_to, first_from);
    if (is_failure(cd))
        cd = iconv_open(to.iconv_name, from.iconv_name);
    return cd;
}

uint64_t pack(const answer &a)
{
    uint64_t e = memo_asked | uint64_t(a.length) << 32;
    for (int i = 0; i < a.length; i++)
        e |= uint64_t(a.bytes[i]) << (8 * i);
    return e;
}

bool is_gr_94(byte b) { return in_range(b, 0xA1, 0xFE); }

// An EUC-TW form, with its plane and the two GR bytes that carry it in
// Compound Text, so that the encoders need not take the form apart.
uint64_t pack_euc_form(const answer &a)
{
    const byte *b = a.bytes;
    uint64_t plane = 0, c1 = 0, c2 = 0;
    if (a.length == 2 && b[0] != 0x8E && is_gr_94(b[0]) && is_gr_94(b[1])) {
        plane = 1, c1 = b[0], c2 = b[1];
    } else if (a.length == 4 && b[0] == 0x8E) {
        if (b[1] != 0xA2 && b[1] != 0xA3)
            plane = memo_outside_planes;
        else if (is_gr_94(b[2]) && is_gr_94(b[3]))
            plane = b[1] - 0xA0u, c1 = b[2], c2 = b[3];
    }
    return pack(a) | plane << 40 | c1 << 44 | c2 << 52;
}

// An answer in Big5, marked when it is Big5 text: a pair that passes the
// Big5 test, or one ASCII byte.
uint64_t pack_big5(const answer &a)
{
    uint64_t text = 0;
    if (a.length == 2 && is_big5_pair(a.bytes[0], a.bytes[1]))
        text = memo_big5_pair;
    else if (a.length == 1 && is_ascii(a.bytes[0]))
        text = memo_ascii_byte;
    return pack(a) | text;
}

// The answers of one direction, an entry per character, with a mark for
// each block of entries that may hold answers, so that a load clears only
// what was filled.
constexpr size_t block_size = 1024;

template <size_t N>
using filled_blocks = bool[(N + block_size - 1) / block_size];

// Big5 pairs are indexed by their two bytes; the characters of 94 by 94
// sets by row and cell (0xA1 to 0xFE each, as GR bytes); the right half of
// Latin-1 by its byte; UTF-8 by code point, within the Basic Multilingual
// Plane (characters beyond it are asked each time they are met); GBK pairs
// by their two bytes.
constexpr size_t plane_size = 94 * 94;
constinit memo_entry gb2312_entries[plane_size]{};
constinit memo_entry jisx0208_entries[plane_size]{};
constinit memo_entry ksc5601_entries[plane_size]{};
constinit memo_entry latin1_entries[96]{};
constinit memo_entry utf8_entries[0x10000]{};
constinit memo_entry gbk_entries[126 * 191]{};  // leads 0x81 to 0xFE, trails 0x40 to 0xFE

constinit filled_blocks<256 * 256> euc_forms_filled{};
constinit filled_blocks<3 * plane_size> cns_big5_filled{};
constinit filled_blocks<plane_size> gb2312_filled{};
constinit filled_blocks<plane_size> jisx0208_filled{};
constinit filled_blocks<plane_size> ksc5601_filled{};
constinit filled_blocks<96> latin1_filled{};
constinit filled_blocks<0x10000> utf8_filled{};
constinit filled_blocks<126 * 191> gbk_filled{};

// A slot holds null while its direction has not been opened since the last
// load (and before the first), and iconv_open's failure value when it could
// not be opened.
constinit iconv_t big5ToEuc_fd = nullptr;
constinit iconv_t EucToBig5_fd = nullptr;
constinit iconv_t gb2312_fd = nullptr;
constinit iconv_t jisx0208_fd = nullptr;
constinit iconv_t ksc5601_fd = nullptr;
constinit iconv_t latin1_fd = nullptr;
constinit iconv_t utf8_fd = nullptr;
constinit iconv_t gbk_fd = nullptr;

// One direction of the system's conversion and the memo of its answers.
// The two directions between Big5 and EUC-TW are opened by every load;
// the others, which most clients never need, when first needed.
struct conversion {
    code_set_names from;
    code_set_names to;
    bool opened_at_load;
    iconv_t &descriptor;
    uint64_t (*pack)(const answer &);
    memo_entry *entries;
    bool *filled;
    size_t size;
    // Keeps (or, given 0, forgets) what the converters take from an entry
    // in a table of its own, where there is one.
    void (*derive)(size_t index, uint64_t entry);
};

template <size_t N>
constexpr conversion conversion_of(code_set_names from, code_set_names to, bool at_load,
                                   iconv_t &descriptor, uint64_t (*pack)(const answer &),
                                   memo_entry (&entries)[N], filled_blocks<N> &filled,
                                   void (*derive)(size_t, uint64_t) = nullptr)
{
    return {from, to, at_load, descriptor, pack, entries, filled, N, derive};
}

void derive_cns_pair(size_t index, uint64_t e)
{
    cns_pairs[index].store((e & memo_big5_pair) ? static_cast<uint16_t>(e & 0xFFFF) : 0, std::memory_order_relaxed);
}

constinit conversion conversions[] = {
    conversion_of(big5_code_set, euc_tw_code_set, true, big5ToEuc_fd, pack_euc_form, euc_forms, euc_forms_filled),
    conversion_of(euc_tw_code_set, big5_code_set, true, EucToBig5_fd, pack_big5, cns_big5, cns_big5_filled,
                  derive_cns_pair),
    conversion_of({nullptr, "EUC-CN"}, big5_code_set, false, gb2312_fd, pack_big5, gb2312_entries, gb2312_filled),
    conversion_of({nullptr, "EUC-JP"}, big5_code_set, false, jisx0208_fd, pack_big5, jisx0208_entries, jisx0208_filled),
    conversion_of({nullptr, "EUC-KR"}, big5_code_set, false, ksc5601_fd, pack_big5, ksc5601_entries, ksc5601_filled),
    conversion_of({nullptr, "ISO-8859-1"}, big5_code_set, false, latin1_fd, pack_big5, latin1_entries, latin1_filled),
    conversion_of({nullptr, "UTF-8"}, big5_code_set, false, utf8_fd, pack_big5, utf8_entries, utf8_filled),
    conversion_of({nullptr, "GBK"}, big5_code_set, false, gbk_fd, pack_big5, gbk_entries, gbk_filled),
};
conversion &big5_to_cns = conversions[0];
conversion &cns_to_big5 = conversions[1];

conversion &conversion_from(foreign_set set)
{
    return conversions[2 + static_cast<int>(set)];
}

// The conversion's own answer for one character.  It is never told of more
// room than the answer has, and never handed a descriptor that failed to
// open.  Called with the lock held.
answer ask(conversion &c, const byte *form, size_t length)
{
    if (!c.opened_at_load && c.descriptor == nullptr)
        c.descriptor = open_conversion(c.to, c.from);
    answer a{};
    if (!is_open(c.descriptor))
        return a;
    char *in = reinterpret_cast<char *>(const_cast<byte *>(form));
    size_t in_left = length;
    char *out = reinterpret_cast<char *>(a.bytes);
    size_t out_left = sizeof a.bytes;
    if (iconv(c.descriptor, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1))
        iconv(c.descriptor, nullptr, nullptr, nullptr, nullptr);
    a.length = static_cast<int>(sizeof a.bytes - out_left);
    return a;
}

constexpr size_t unindexed = static_cast<size_t>(-1);

// The memo entry for the character at `index` of the conversion's memo,
// asked only the first time; a character outside the memo (`unindexed`) is
// asked each time.
uint64_t convert(conversion &c, size_t index, const byte *form, size_t length)
{
    if (index < c.size) {
        const uint64_t e = c.entries[index].load(std::memory_order_acquire);
        if (e != 0)
            return e;
    }
    pthread_mutex_lock(&descriptor_lock);
    uint64_t e;
    if (index >= c.size) {
        e = c.pack(ask(c, form, length));
    } else {
        e = c.entries[index].load(std::memory_order_relaxed);
        if (e == 0) {
            e = c.pack(ask(c, form, length));
            c.filled[index / block_size] = true;
            c.entries[index].store(e, std::memory_order_release);
            if (c.derive != nullptr)
                c.derive(index, e);
        }
    }
    pthread_mutex_unlock(&descriptor_lock);
    return e;
}

// Called with the lock held.
void forget_answers(conversion &c)
{
    for (size_t block = 0; block * block_size < c.size; block++) {
        if (!c.filled[block])
            continue;
        const size_t end = block * block_size + block_size < c.size ? block * block_size + block_size : c.size;
        for (size_t i = block * block_size; i < end; i++) {
            c.entries[i].store(0, std::memory_order_relaxed);
            if (c.derive != nullptr)
                c.derive(i, 0);
        }
        c.filled[block] = false;
    }
}

void replace_descriptor(iconv_t &slot, iconv_t cd)
{
    if (is_open(slot))
        iconv_close(slot);
    slot = cd;
}

size_t index_94(byte c1, byte c2)
{
    if (!is_gr_94(c1) || !is_gr_94(c2))
        return unindexed;
    return size_t(c1 - 0xA1) * 94 + size_t(c2 - 0xA1);
}

// The UTF-8 bytes of a code point below 0x110000.
size_t utf8_of(uint32_t cp, byte *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<byte>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<byte>(0xC0 | cp >> 6);
        out[1] = static_cast<byte>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<byte>(0xE0 | cp >> 12);
        out[1] = static_cast<byte>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<byte>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<byte>(0xF0 | cp >> 18);
    out[1] = static_cast<byte>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<byte>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<byte>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

uint64_t ask_euc_of_big5(byte lead, byte trail)
{
    const byte pair[2] = {lead, trail};
    return convert(big5_to_cns, size_t{lead} << 8 | trail, pair, 2);
}

uint64_t ask_big5_of_cns(int plane, byte c1, byte c2)
{
    if (plane < 1 || plane > 3)
        return memo_asked;
    // Planes 1 to 3 in their EUC-TW forms: b1 b2, 8E A2 b1 b2, 8E A3 b1 b2.
    const byte form[4] = {0x8E, static_cast<byte>(0xA0 + plane), c1, c2};
    return convert(cns_to_big5, cns_index(plane, c1, c2), plane == 1 ? form + 2 : form, plane == 1 ? 2 : 4);
}

answer big5_of_foreign(foreign_set set, uint32_t code)
{
    conversion &c = conversion_from(set);
    byte form[4];
    switch (set) {
    case foreign_set::latin1:
        if (code < 0xA0 || code > 0xFF)
            return answer{};
        form[0] = static_cast<byte>(code);
        return unpack(convert(c, code - 0xA0, form, 1));
    case foreign_set::utf8: {
        if (code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF))
            return answer{};
        const size_t length = utf8_of(code, form);
        return unpack(convert(c, code < c.size ? code : unindexed, form, length));
    }
    case foreign_set::gbk: {
        form[0] = static_cast<byte>(code >> 8);
        form[1] = static_cast<byte>(code);
        const bool indexed = code <= 0xFFFF && in_range(form[0], 0x81, 0xFE) && in_range(form[1], 0x40, 0xFE);
        return unpack(
            convert(c, indexed ? size_t(form[0] - 0x81) * 191 + size_t(form[1] - 0x40) : unindexed, form, 2));
    }
    default: {
        // The EUC form of a 94 by 94 set is its two GR bytes.
        form[0] = static_cast<byte>(code >> 8);
        form[1] = static_cast<byte>(code);
        return unpack(convert(c, code > 0xFFFF ? unindexed : index_94(form[0], form[1]), form, 2));
    }
    }
}

int big5_to_euc(const byte *big5, byte *euc)
{
    const answer a = euc_of_big5(big5[0], big5[1]);
    memcpy(euc, a.bytes, static_cast<size_t>(a.length));
    return 4 - a.length;
}

int euc_to_big5(const byte *euc, byte *big5, size_t length)
{
    answer a{};
    if (length == 2 && euc[0] != 0x8E)
        a = big5_of_cns(1, euc[0], euc[1]);
    else if (length == 4 && euc[0] == 0x8E && in_range(euc[1], 0xA2, 0xA3))
        a = big5_of_cns(euc[1] - 0xA0, euc[2], euc[3]);
    else if (length <= 4)
        a = unpack(convert(cns_to_big5, unindexed, euc, length));
    memcpy(big5, a.bytes, static_cast<size_t>(a.length < 2 ? a.length : 2));
    return 4 - a.length;
}

void reopen_descriptors()
{
    iconv_t to_euc_fd = open_conversion(euc_tw_code_set, big5_code_set);
    if (is_failure(to_euc_fd))
        perror("can not open zh_TW-big5 to zh_TW-euc conversion\n");
    iconv_t to_big5_fd = open_conversion(big5_code_set, euc_tw_code_set);
    if (is_failure(to_big5_fd))
        perror("can not open zh_TW-euc to zh_TW-big5 conversion\n");

    pthread_mutex_lock(&descriptor_lock);
    for (conversion &c : conversions) {
        replace_descriptor(c.descriptor, nullptr);
        forget_answers(c);
    }
    big5ToEuc_fd = to_euc_fd;
    EucToBig5_fd = to_big5_fd;
    pthread_mutex_unlock(&descriptor_lock);
}

}  // namespace vozid5

using namespace vozid5;

namespace {

void store_big5_of_cns(int plane, char c1, char c2, char *big5)
{
    const answer a = big5_of_cns(plane, static_cast<unsigned char>(c1),
                                 static_cast<unsigned char>(c2));
    memcpy(big5, a.bytes, static_cast<size_t>(a.length < 2 ? a.length : 2));
}

}  // namespace

void euc_to_big_5_1(char c1, char c2, char *big5) noexcept { store_big5_of_cns(1, c1, c2, big5); }
void euc_to_big_5_2(char c1, char c2, char *big5) noexcept { store_big5_of_cns(2, c1, c2, big5); }
void euc_to_big_5_3(char c1, char c2, char *big5) noexcept { store_big5_of_cns(3, c1, c2, big5); }
