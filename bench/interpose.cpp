// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "interpose.h"

#include <dlfcn.h>
#include <iconv.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <map>
#include <vector>

namespace {

// Both totals are raised and read with relaxed atomics, since nothing but the number matters and
// no other memory is ordered by it.
long allocation_count, load_count;

// RTLD_NEXT skips the program's own function of the same name and finds the library's; a default
// lookup would find the wrapper again and recurse without end. The answer stays in `slot`, one for
// each function.
template <class F>
F next_definition(F &slot, const char *name)
{
    if (slot == nullptr)
        slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return slot;
}

// ---------------------------------------------------------------------------
// The system's answers

enum class ask_kind : unsigned char { iconv, to_wide, from_wide };

struct ask {
    ask_kind kind;
    // Capped at 8 by the wrappers, the size of `in`; a from_wide question has length 0 and uses
    // `wide` instead.
    unsigned char length;
    unsigned char in[8];
    // An index into `directions`, or -1 for the other kinds and for a descriptor that is not in
    // `direction_of`; the replay passes over an iconv question with -1.
    int direction;  // for iconv: which (to, from) pair
    wchar_t wide;
};

struct iconv_direction {
    std::string to, from;
};

bool recording;
// Counts the questions that found `asks` full too, so it can exceed the number kept.
long asked;
std::vector<ask> asks;
std::vector<iconv_direction> directions;
// A descriptor value may come back after a close; iconv_open then overwrites its entry with the
// new direction.
std::map<iconv_t, int> direction_of;

void keep(const ask &a)
{
    asked++;
    if (asks.size() < asks.capacity())  // never allocates while a converter runs
        asks.push_back(a);
}

// Entries are appended and not removed, so an index stored in an ask stays good for a later
// replay.
int direction_index(const char *to, const char *from)
{
    for (size_t i = 0; i < directions.size(); i++)
        if (directions[i].to == to && directions[i].from == from)
            return int(i);
    directions.push_back({to, from});
    return int(directions.size() - 1);
}

}  // namespace

extern "C" {

// The allocator is reached by glibc's own names and not through next_definition, because dlsym may
// itself allocate and would enter malloc again.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);

// `free` needs no counterpart here: the block comes from glibc's allocator, which also takes it
// back.
void *malloc(size_t size)
{
    __atomic_add_fetch(&allocation_count, 1, __ATOMIC_RELAXED);
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    __atomic_add_fetch(&allocation_count, 1, __ATOMIC_RELAXED);
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size)
{
    __atomic_add_fetch(&allocation_count, 1, __ATOMIC_RELAXED);
    return __libc_realloc(p, size);
}

using iconv_open_proc = iconv_t (*)(const char *, const char *);
using iconv_proc = size_t (*)(iconv_t, char **, size_t *, char **, size_t *);
using mbrtowc_proc = size_t (*)(wchar_t *, const char *, size_t, mbstate_t *);
using wcrtomb_proc = size_t (*)(char *, wchar_t, mbstate_t *);
static iconv_open_proc real_iconv_open;
static iconv_proc real_iconv;
static mbrtowc_proc real_mbrtowc;
static wcrtomb_proc real_wcrtomb;

iconv_t iconv_open(const char *to, const char *from)
{
    iconv_t cd = next_definition(real_iconv_open, "iconv_open")(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1))
        direction_of[cd] = direction_index(to, from);
    return cd;
}

size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left)
{
    // Recorded before the real call, which moves *in and lowers *in_left. A call with null input
    // resets or flushes the descriptor and is no question.
    if (recording && in != nullptr && *in != nullptr && in_left != nullptr) {
        // The caller passes the whole rest of its text: of 20 bytes left the first 8 are kept, of
        // 3 left all 3.
        ask a{ask_kind::iconv, static_cast<unsigned char>(*in_left < 8 ? *in_left : 8), {}, -1, 0};
        memcpy(a.in, *in, a.length);
        const auto d = direction_of.find(cd);
        a.direction = d == direction_of.end() ? -1 : d->second;
        keep(a);
    }
    return next_definition(real_iconv, "iconv")(cd, in, in_left, out, out_left);
}

size_t mbrtowc(wchar_t *wc, const char *s, size_t n, mbstate_t *state)
{
    if (recording && s != nullptr) {
        ask a{ask_kind::to_wide, static_cast<unsigned char>(n < 8 ? n : 8), {}, -1, 0};
        memcpy(a.in, s, a.length);
        keep(a);
    }
    return next_definition(real_mbrtowc, "mbrtowc")(wc, s, n, state);
}

size_t wcrtomb(char *s, wchar_t wc, mbstate_t *state)
{
    // With a null `s` the call concerns the shift state alone, so it is not kept.
    if (recording && s != nullptr)
        keep({ask_kind::from_wide, 0, {}, -1, wc});
    return next_definition(real_wcrtomb, "wcrtomb")(s, wc, state);
}

// libX11's loaders, each counted.
#define VOZID5_BENCH_COUNTED_LOADER(name)                     \
    static XLCdLoadProc real_##name;                         \
    XLCd name(const char *locale)                            \
    {                                                        \
        __atomic_add_fetch(&load_count, 1, __ATOMIC_RELAXED); \
        return next_definition(real_##name, #name)(locale);  \
    }
// Each use makes a slot and a wrapper; the count rises before the call, so a load that fails is
// counted too.
VOZID5_BENCH_COUNTED_LOADER(_XlcUtf8Loader)
VOZID5_BENCH_COUNTED_LOADER(_XlcGenericLoader)
VOZID5_BENCH_COUNTED_LOADER(_XlcDefaultLoader)
#undef VOZID5_BENCH_COUNTED_LOADER

}  // extern "C"

namespace vozid5::bench {

long allocations() { return __atomic_load_n(&allocation_count, __ATOMIC_RELAXED); }
long locale_loads() { return __atomic_load_n(&load_count, __ATOMIC_RELAXED); }

void start_recording()
{
    asks.clear();
    // Room for 1048576 questions is taken before `recording` is set, since `keep` does not grow
    // the vector.
    asks.reserve(size_t(1) << 20);
    asked = 0;
    recording = true;
}

long stop_recording()
{
    recording = false;
    return asked;
}

double replay_asks()
{
    std::vector<iconv_t> cds(directions.size(), reinterpret_cast<iconv_t>(-1));
    // Opens one descriptor for each direction that was asked, ahead of the clock so that opening
    // is not timed, and past the wrapper so that `direction_of` stays as it is.
    for (const ask &a : asks)
        if (a.kind == ask_kind::iconv && a.direction >= 0 && cds[size_t(a.direction)] == reinterpret_cast<iconv_t>(-1))
            cds[size_t(a.direction)] = next_definition(real_iconv_open, "iconv_open")(
                directions[size_t(a.direction)].to.c_str(), directions[size_t(a.direction)].from.c_str());
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (const ask &a : asks) {
        char out[16];
        if (a.kind == ask_kind::iconv) {
            if (a.direction < 0 || cds[size_t(a.direction)] == reinterpret_cast<iconv_t>(-1))
                continue;
            iconv_t cd = cds[size_t(a.direction)];
            char *in = const_cast<char *>(reinterpret_cast<const char *>(a.in)), *o = out;
            size_t in_left = a.length, out_left = sizeof out;
            // The pointer is already set: an iconv question is kept only by the wrapper, which
            // then looks the function up. The reset after a failure keeps one question from
            // affecting the next.
            if (real_iconv(cd, &in, &in_left, &o, &out_left) == size_t(-1))
                real_iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (a.kind == ask_kind::to_wide) {
            wchar_t wc;
            mbstate_t state{};
            next_definition(real_mbrtowc, "mbrtowc")(&wc, reinterpret_cast<const char *>(a.in), a.length, &state);
        } else {
            mbstate_t state{};
            next_definition(real_wcrtomb, "wcrtomb")(out, a.wide, &state);
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    for (iconv_t cd : cds)
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    // The nanosecond difference may be negative and still adds up: from 1 s 900000000 ns to 2 s
    // 100000000 ns gives 1e9 - 8e8 = 2e8.
    return double(end.tv_sec - start.tv_sec) * 1e9 + double(end.tv_nsec - start.tv_nsec);
}

}  // namespace vozid5::bench
