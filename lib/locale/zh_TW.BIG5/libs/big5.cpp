// The Big5 character test, and the conversion descriptors through which
// Big5 meets CNS 11643.
#include <iconv.h>
#include <pthread.h>
#include <stdio.h>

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
pthread_mutex_t descriptor_lock = PTHREAD_MUTEX_INITIALIZER;
iconv_t big5ToEuc_fd = nullptr;
iconv_t EucToBig5_fd = nullptr;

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

}  // namespace

void reopen_descriptors()
{
    iconv_t to_euc = open_conversion(euc_tw_code_set, big5_code_set);
    if (is_failure(to_euc))
        perror("can not open zh_TW-big5 to zh_TW-euc conversion\n");
    iconv_t to_big5 = open_conversion(big5_code_set, euc_tw_code_set);
    if (is_failure(to_big5))
        perror("can not open zh_TW-euc to zh_TW-big5 conversion\n");

    pthread_mutex_lock(&descriptor_lock);
    replace_descriptor(big5ToEuc_fd, to_euc);
    replace_descriptor(EucToBig5_fd, to_big5);
    pthread_mutex_unlock(&descriptor_lock);
}

}  // namespace vozid5
