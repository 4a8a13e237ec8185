// The Big5 character test, and the bridge through which Big5 meets
// CNS 11643: one character at a time through the system's conversion
// between Big5 and EUC-TW, the EUC form of CNS 11643.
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

int isbig5(const unsigned char *s)
{
    return is_big5_lead(s[0]) && is_big5_trail(s[0], s[1]);
}

namespace {

// The descriptors and everything derived from them are guarded by one lock:
// a glibc descriptor must never be used by two threads at once.  A slot
// holds null before the first load, and iconv_open's failure value after a
// load that could not open its direction.
constinit pthread_mutex_t descriptor_lock = PTHREAD_MUTEX_INITIALIZER;
constinit iconv_t big5ToEuc_fd = nullptr;
constinit iconv_t EucToBig5_fd = nullptr;

bool is_failure(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }
bool is_open(iconv_t cd) { return cd != nullptr && !is_failure(cd); }

// A code set under the name that X's Big5 locale has always asked for, and
// under the name that glibc knows it by.
struct code_set_names {
    const char *x_name;
    const char *iconv_name;
};
constexpr code_set_names big5_code_set = {"zh_TW-big5", "BIG5"};
constexpr code_set_names euc_tw_code_set = {"zh_TW-euc", "EUC-TW"};

iconv_t open_conversion(code_set_names to, code_set_names from)
{
    iconv_t cd = iconv_open(to.x_name, from.x_name);
    if (is_failure(cd))
        cd = iconv_open(to.iconv_name, from.iconv_name);
    return cd;
}

void replace_descriptor(iconv_t &slot, iconv_t cd)
{
    if (is_open(slot))
        iconv_close(slot);
    slot = cd;
}

// A memo entry: 0 while the conversion has not been asked, otherwise the
// answer packed with the `asked` bit.
using entry = std::atomic<uint64_t>;
constexpr uint64_t asked = uint64_t{1} << 63;

uint64_t pack(const answer &a)
{
    uint64_t e = asked | uint64_t(a.length) << 32;
    for (int i = 0; i < a.length; i++)
        e |= uint64_t(a.bytes[i]) << (8 * i);
    return e;
}

answer unpack(uint64_t e)
{
    answer a{};
    a.length = static_cast<int>(e >> 32 & 0x7);
    for (int i = 0; i < 4; i++)
        a.bytes[i] = static_cast<unsigned char>(e >> (8 * i));
    return a;
}

// One direction of the conversion with the memo of its answers.
struct memoised_conversion {
    iconv_t &descriptor;
    entry *memo;
    size_t size;
    bool used;  // whether any entry may be filled; guarded by the lock
};

// Big5 pairs are indexed by their two bytes; CNS 11643 characters by plane
// (1 to 3), row and cell, each of the last two from 0xA1 to 0xFE.
constexpr size_t cns_plane_size = 94 * 94;
constinit entry big5_memo[256 * 256];
constinit entry cns_memo[3 * cns_plane_size];

constinit memoised_conversion big5_to_cns{big5ToEuc_fd, big5_memo, 256 * 256, false};
constinit memoised_conversion cns_to_big5{EucToBig5_fd, cns_memo, 3 * cns_plane_size, false};

// The conversion's own answer for one character.  It is never told of more
// room than the answer has, and never handed a descriptor that failed to
// open.  Called with the lock held.
answer ask(iconv_t cd, const unsigned char *form, size_t length)
{
    answer a{};
    if (!is_open(cd))
        return a;
    char *in = reinterpret_cast<char *>(const_cast<unsigned char *>(form));
    size_t in_left = length;
    char *out = reinterpret_cast<char *>(a.bytes);
    size_t out_left = sizeof a.bytes;
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1))
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    a.length = static_cast<int>(sizeof a.bytes - out_left);
    return a;
}

answer convert(memoised_conversion &c, size_t index, const unsigned char *form,
               size_t length)
{
    uint64_t e = c.memo[index].load(std::memory_order_acquire);
    if (e != 0)
        return unpack(e);
    pthread_mutex_lock(&descriptor_lock);
    e = c.memo[index].load(std::memory_order_relaxed);
    if (e == 0) {
        e = pack(ask(c.descriptor, form, length));
        c.used = true;
        c.memo[index].store(e, std::memory_order_release);
    }
    pthread_mutex_unlock(&descriptor_lock);
    return unpack(e);
}

// A character outside the memo's index, asked afresh each time.
answer convert_unindexed(memoised_conversion &c, const unsigned char *form,
                         size_t length)
{
    pthread_mutex_lock(&descriptor_lock);
    answer a = ask(c.descriptor, form, length);
    pthread_mutex_unlock(&descriptor_lock);
    return a;
}

void clear(memoised_conversion &c)
{
    if (!c.used)
        return;
    for (size_t i = 0; i < c.size; i++)
        c.memo[i].store(0, std::memory_order_relaxed);
    c.used = false;
}

bool is_cns_byte(unsigned char b) { return in_range(b, 0xA1, 0xFE); }

}  // namespace

answer euc_of_big5(unsigned char lead, unsigned char trail)
{
    const unsigned char pair[2] = {lead, trail};
    return convert(big5_to_cns, size_t{lead} << 8 | trail, pair, 2);
}

answer big5_of_cns(int plane, unsigned char c1, unsigned char c2)
{
    // Planes 1 to 3 in their EUC-TW forms: b1 b2, 8E A2 b1 b2, 8E A3 b1 b2.
    if (plane < 1 || plane > 3)
        return answer{};
    const unsigned char form[4] = {0x8E, static_cast<unsigned char>(0xA0 + plane), c1, c2};
    const unsigned char *start = plane == 1 ? form + 2 : form;
    const size_t length = plane == 1 ? 2 : 4;
    if (!is_cns_byte(c1) || !is_cns_byte(c2))
        return convert_unindexed(cns_to_big5, start, length);
    const size_t index = size_t(plane - 1) * cns_plane_size +
                         size_t(c1 - 0xA1) * 94 + size_t(c2 - 0xA1);
    return convert(cns_to_big5, index, start, length);
}

int big5_to_euc(const unsigned char *big5, unsigned char *euc)
{
    const answer a = euc_of_big5(big5[0], big5[1]);
    memcpy(euc, a.bytes, static_cast<size_t>(a.length));
    return 4 - a.length;
}

int euc_to_big5(const unsigned char *euc, unsigned char *big5, size_t length)
{
    answer a{};
    if (length == 2 && is_cns_byte(euc[0]))
        a = big5_of_cns(1, euc[0], euc[1]);
    else if (length == 4 && euc[0] == 0x8E && in_range(euc[1], 0xA2, 0xA3))
        a = big5_of_cns(euc[1] - 0xA0, euc[2], euc[3]);
    else if (length <= 4)
        a = convert_unindexed(cns_to_big5, euc, length);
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
    replace_descriptor(big5ToEuc_fd, to_euc_fd);
    replace_descriptor(EucToBig5_fd, to_big5_fd);
    clear(big5_to_cns);
    clear(cns_to_big5);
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
