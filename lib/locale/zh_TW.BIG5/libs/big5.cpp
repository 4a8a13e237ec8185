// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The bridge through which Big5 meets CNS 11643: one character at a time
// through the system's conversion between Big5 and EUC-TW, the EUC form of
// CNS 11643.  The same bridge reads the other sets that Compound Text
// carries into Big5.
//
// Every answer the conversion gives is kept in a memo, one entry per
// character, so that a character costs one conversion call per load and
// none after that.  The memo holds exactly what the conversion answered,
// "nothing" included; it is filled as characters are met, under the lock
// that serialises every use of a descriptor, and read without a lock.  A
// load forgets it together with closing the descriptors, each of which is
// opened again at the first conversion that needs it.
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "bridge.h"
#include "procedures.h"

// The module is linked without the toolchain's start files, which would
// define this handle; the C library's fork-handler registration names the
// module by it.  Anything linked with start files takes theirs instead.
extern "C" {
__attribute__((weak, visibility("hidden"))) void *__dso_handle = &__dso_handle;
}

// libX11's lock records and the function pointers it takes them through.
// Weak: a libX11 without threads has none of them, and the stand-in host
// of the tests is no libX11 at all.
struct x_lock_record {
    pthread_mutex_t *mutex;
};
extern "C" {
__attribute__((weak)) extern x_lock_record *_Xi18n_lock;
__attribute__((weak)) extern x_lock_record *_conv_lock;
__attribute__((weak)) extern x_lock_record *_Xglobal_lock;
__attribute__((weak)) extern void (*_XLockMutex_fn)(x_lock_record *);
__attribute__((weak)) extern void (*_XUnlockMutex_fn)(x_lock_record *);
}

namespace vozid5 {

// Each set's memos, as the table of sets sizes them.
#define VOZID5_DEFINE_MEMOS(row, kind, finals, into, written, name, code_set, answers, form, to_big5, to_utf8) \
    constinit memo<big5_form, to_big5> row##_big5{};                                                     \
    constinit memo<utf8_form, to_utf8> row##_utf8{};
VOZID5_CT_SETS(VOZID5_DEFINE_MEMOS)
#undef VOZID5_DEFINE_MEMOS
constinit memo<euc_form, pair_count> euc_forms_of_big5{};
constinit memo<euc_form, 0x10000> euc_forms_of_utf8{};

euc_form euc_form::of(const answer &a)
{
    const byte *b = a.bytes;
    word plane = no_plane, c1 = 0, c2 = 0;
    if (a.length == 2 && b[0] != SS2 && is_gr94(b[0]) && is_gr94(b[1])) {
        plane = 1, c1 = b[0], c2 = b[1];
    } else if (a.length == 4 && b[0] == SS2) {
        if (b[1] != 0xA2 && b[1] != 0xA3)
            plane = beyond_planes;
        else if (is_gr94(b[2]) && is_gr94(b[3]))
            plane = b[1] - 0xA0u, c1 = b[2], c2 = b[3];
    }
    word bits = c1 | c2 << 8 | plane << 16 | word(a.length) << 24 | asked_mark;
    for (int i = 0; i < a.length && i < longest; i++)
        bits |= word(b[i]) << (8 * (4 + i));
    return euc_form(bits);
}

big5_form big5_form::of(const answer &a)
{
    word bits = asked_bit | word(a.length) << 16;
    if (a.length > 0)
        bits |= a.bytes[0];
    if (a.length > 1)
        bits |= word(a.bytes[1]) << 8;
    if (a.length == 2 && is_big5_code(a.bytes[0], a.bytes[1]))
        bits |= 1u << 20;
    return big5_form(bits);
}

utf8_form utf8_form::of(const answer &a)
{
    if (a.length > longest)
        return utf8_form(asked_bit);
    word bits = asked_bit | word(a.length) << 56;
    for (int i = 0; i < a.length; i++)
        bits |= word(a.bytes[i]) << (8 * i);
    return utf8_form(bits);
}

namespace {

// The descriptors and everything derived from them are guarded by one lock:
// a glibc descriptor must never be used by two threads at once.
constinit pthread_mutex_t bridge_lock = PTHREAD_MUTEX_INITIALIZER;
constinit pthread_once_t fork_handlers_once = PTHREAD_ONCE_INIT;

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

constexpr code_set_names utf8_code_set = {nullptr, "UTF-8"};

// A slot holds null while its direction has not been opened since the last
// load (and before the first), and iconv_open's failure value when it could
// not be opened.  Every direction is opened at the first conversion that
// needs it, so that a program that opens the Big5 locale and converts
// nothing, or only ASCII, maps none of the system's conversions (the
// tables of CNS 11643 among them): the two between Big5 and EUC-TW, each
// set into Big5 and into UTF-8, and UTF-8 into EUC-TW.  "_fd" names an
// iconv conversion descriptor, not a file descriptor; the two between Big5
// and EUC-TW keep the mixed-case names the module has always given them.
constinit iconv_t big5ToEuc_fd = nullptr;
constinit iconv_t EucToBig5_fd = nullptr;
constinit iconv_t utf8_to_euc_fd = nullptr;
constinit iconv_t into_big5_fd[ct_set_count]{};
constinit iconv_t into_utf8_fd[ct_set_count]{};

// The two directions between Big5 and EUC-TW say so on standard error,
// once after each load, when they cannot be opened; the others, which only
// read what peers write beside those, are quiet.
enum report { no_report = -1, to_euc_report, to_big5_report, report_count };
constexpr const char *report_text[report_count] = {"can not open zh_TW-big5 to zh_TW-euc conversion",
                                                   "can not open zh_TW-euc to zh_TW-big5 conversion"};
// The reports due, a bit each, and the errno of each: set with the lock
// held by the thread whose opening failed, told once the lock is given up.
constinit std::atomic<unsigned> reports_due{0};
constinit std::atomic<int> report_errno[report_count]{};

// One direction of the system's conversion.
struct direction {
    code_set_names from;
    code_set_names to;
    report failure;
    iconv_t *descriptor;
};

constexpr direction big5_to_cns{big5_code_set, euc_tw_code_set, to_euc_report, &big5ToEuc_fd};
constexpr direction utf8_to_cns{utf8_code_set, euc_tw_code_set, no_report, &utf8_to_euc_fd};

direction into_big5(ct_set row)
{
    if (row == ct_set_cns)
        return {euc_tw_code_set, big5_code_set, to_big5_report, &EucToBig5_fd};
    return {{nullptr, answers_of[row].code_set}, big5_code_set, no_report, &into_big5_fd[row]};
}

direction into_utf8(ct_set row)
{
    return {{nullptr, answers_of[row].code_set}, utf8_code_set, no_report, &into_utf8_fd[row]};
}

// Opens a direction not opened since the last load.  Called with the lock
// held: the C library keeps a lock of its own while it opens a descriptor,
// and a fork must not find it held.
void open_direction(const direction &d)
{
    iconv_t &cd = *d.descriptor;
    cd = open_conversion(d.to, d.from);
    if (is_failure(cd) && d.failure != no_report) {
        report_errno[d.failure].store(errno, std::memory_order_relaxed);
        reports_due.fetch_or(1u << d.failure, std::memory_order_release);
    }
}

// The conversion's own answer for one character.  It is never told of more
// room than `room`, and never handed a descriptor that failed to open.
// Called with the lock held.
answer ask(const direction &d, const byte *form, size_t length, int room)
{
    iconv_t &cd = *d.descriptor;
    if (cd == nullptr)
        open_direction(d);
    answer a{};
    if (!is_open(cd))
        return a;
    char *in = reinterpret_cast<char *>(const_cast<byte *>(form));
    size_t in_left = length;
    char *out = reinterpret_cast<char *>(a.bytes);
    size_t out_left = static_cast<size_t>(room);
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1))
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    a.length = room - static_cast<int>(out_left);
    return a;
}

// A memo seen apart from its size, so that memos of every size stand in
// one table.
template <class Form>
struct memo_view {
    std::atomic<typename Form::word> *entries;
    bool *filled;
    size_t size;
};
template <class Form, size_t N>
constexpr memo_view<Form> view(memo<Form, N> &m)
{
    if constexpr (N == 0)
        return {};
    else
        return {m.entries, m.filled, N};
}

// Forgets every answer of a memo.  Called with the lock held.
template <class Form>
void forget(memo_view<Form> m)
{
    for (size_t block = 0; block * memo_block < m.size; block++) {
        if (!m.filled[block])
            continue;
        const size_t end = block * memo_block + memo_block < m.size ? block * memo_block + memo_block : m.size;
        for (size_t i = block * memo_block; i < end; i++)
            m.entries[i].store(0, std::memory_order_relaxed);
        m.filled[block] = false;
    }
}

// The answer for the character at `index` of a memo, asked only the first
// time; a character outside the memo (`unindexed`) is asked each time.
// The same with the lock held.
template <class Form>
Form kept_locked(const direction &d, memo_view<Form> m, size_t index, const byte *form, size_t length)
{
    Form f = index < m.size ? Form(m.entries[index].load(std::memory_order_relaxed)) : Form();
    if (!f.asked()) {
        f = Form::of(ask(d, form, length, Form::longest));
        if (index < m.size) {
            m.filled[index / memo_block] = true;
            m.entries[index].store(f.bits(), std::memory_order_release);
        }
    }
    return f;
}

template <class Form>
Form kept(const direction &d, memo_view<Form> m, size_t index, const byte *form, size_t length)
{
    if (index < m.size) {
        const Form f(m.entries[index].load(std::memory_order_acquire));
        if (f.asked())
            return f;
    }
    lock_bridge();
    const Form f = kept_locked(d, m, index, form, length);
    unlock_bridge();
    return f;
}

void replace_descriptor(iconv_t &slot, iconv_t cd)
{
    if (is_open(slot))
        iconv_close(slot);
    slot = cd;
}

}  // namespace

namespace {

// The lock given back without telling anything: the fork handlers' way.
void release_bridge() { pthread_mutex_unlock(&bridge_lock); }

// What failed to open, told outside the lock: standard error's own lock
// is never waited for while a converter's is held.  Whichever thread gives
// the lock back first tells a report, once.
void tell_reports_due()
{
    const unsigned due = reports_due.exchange(0, std::memory_order_acquire);
    const int saved = errno;
    for (int r = 0; r < report_count; r++)
        if ((due & 1u << r) != 0) {
            errno = report_errno[r].load(std::memory_order_relaxed);
            perror(report_text[r]);
        }
    errno = saved;
}

}  // namespace

void lock_bridge() { pthread_mutex_lock(&bridge_lock); }
void unlock_bridge()
{
    release_bridge();
    if (reports_due.load(std::memory_order_relaxed) != 0)
        tell_reports_due();
}

namespace {

// A child has only the thread that forked: a lock that another thread held
// at that moment stays held in the child for ever, and the child's first
// conversion waits on it.  So the thread that forks takes, before the fork,
// every lock a conversion takes, and both processes give them back after.
//
// libX11 takes its locks only once XInitThreads has run (Debian's libX11
// runs it when it is mapped; before that the records and the functions are
// null): _Xi18n_lock around every locale open, with the loaders (the
// module's entry point among them) running inside it; _conv_lock around
// every converter open, with the opener inside it; _Xglobal_lock around its
// quark table, which every converter open goes through, inside the others
// and around nothing.  The bridge lock is taken in convert calls and by the
// entry point, never around a call into libX11.  They are taken in that
// order: _Xi18n_lock, _conv_lock, the bridge lock, _Xglobal_lock.
//
// When the registrar is in the process, its handlers take these locks and
// its own in one order, and the module hands the bridge lock over to them
// instead of registering handlers of its own: two sets of handlers, each
// run in its turn, could keep no order between them, and would take
// libX11's locks twice.

// A lock of libX11's that the thread forking holds, and how to give it back.
struct held_x_lock {
    x_lock_record *record;
    void (*unlock)(x_lock_record *);
};
constinit held_x_lock held_i18n{}, held_conv{}, held_global{};

held_x_lock take_x_lock(x_lock_record *const *record)
{
    if (record == nullptr || *record == nullptr || (*record)->mutex == nullptr || &_XLockMutex_fn == nullptr ||
        _XLockMutex_fn == nullptr || _XUnlockMutex_fn == nullptr)
        return {};
    _XLockMutex_fn(*record);
    return {*record, _XUnlockMutex_fn};
}

void give_back(held_x_lock &held)
{
    if (held.record != nullptr)
        held.unlock(held.record);
    held = {};
}

void before_fork()
{
    held_i18n = take_x_lock(&_Xi18n_lock);
    held_conv = take_x_lock(&_conv_lock);
    lock_bridge();
    held_global = take_x_lock(&_Xglobal_lock);
}

void after_fork()
{
    give_back(held_global);
    release_bridge();
    give_back(held_conv);
    give_back(held_i18n);
}

// The registrar's: says whether its handlers will take the bridge lock.
using hand_over_proc = int (*)(void (*lock)(), void (*unlock)());

void hold_locks_across_fork()
{
    const auto hand_over = reinterpret_cast<hand_over_proc>(dlsym(RTLD_DEFAULT, "vozid5_registrar_hold_across_fork"));
    if (hand_over == nullptr || hand_over(lock_bridge, release_bridge) == 0)
        pthread_atfork(before_fork, after_fork, after_fork);
}

// Each set's memos of its answers in Big5 and in UTF-8, by row; an empty
// one where the set's answers in that form are not kept: Big5 into Big5,
// and Latin-1 and UTF-8 into UTF-8, need no conversion, and emacs's halves
// of Big5 are Big5's characters.
struct set_memos {
    memo_view<big5_form> big5;
    memo_view<utf8_form> utf8;
};

#define VOZID5_MEMO_VIEWS(row, ...) {view(row##_big5), view(row##_utf8)},
constinit const set_memos memos_of[ct_set_count] = {VOZID5_CT_SETS(VOZID5_MEMO_VIEWS)};
#undef VOZID5_MEMO_VIEWS

}  // namespace

euc_form ask_euc_form_of_big5(byte lead, byte trail)
{
    const byte pair[2] = {lead, trail};
    return kept(big5_to_cns, view(euc_forms_of_big5), is_big5_code(lead, trail) ? pair_key(lead, trail) : unindexed,
                pair, 2);
}

big5_form ask_big5(ct_set row, size_t index, const byte *form, size_t length)
{
    const memo_view<big5_form> &m = memos_of[row].big5;
    return m.entries != nullptr ? kept(into_big5(row), m, index, form, length) : big5_form();
}

utf8_form ask_utf8(ct_set row, size_t index, const byte *form, size_t length)
{
    const memo_view<utf8_form> &m = memos_of[row].utf8;
    return m.entries != nullptr ? kept(into_utf8(row), m, index, form, length) : utf8_form();
}

namespace {

// The EUC-TW form of a UTF-8 character, marked with whether the character
// reads back from it as itself.  Called with the lock held.
euc_form checked_euc_form_of_utf8(const byte *bytes, int length, uint32_t code)
{
    const memo_view<euc_form> m = view(euc_forms_of_utf8);
    const size_t index = code < m.size ? code : unindexed;
    euc_form f = kept_locked(utf8_to_cns, m, index, bytes, static_cast<size_t>(length));
    if (f.read_back())
        return f;
    // A form of no plane that Compound Text carries reads back as nothing.
    bool same = false;
    if (f.plane() >= 1 && f.plane() <= 3) {
        const system_form cns = system_form_of_pair(form_kind::euc_tw_pair, f.plane() - 1, f.c1(), f.c2());
        const utf8_form back = kept_locked(into_utf8(ct_set_cns), memos_of[ct_set_cns].utf8, cns.index, cns.bytes, cns.length);
        same = back.length() == length;
        for (int i = 0; same && i < length; i++)
            same = back.at(i) == bytes[i];
    }
    f = f.marked(same);
    if (index < m.size)
        m.entries[index].store(f.bits(), std::memory_order_release);
    return f;
}

// Each character of `n` bytes of text as `next` reads it (true, with its
// place and bytes; false at the end), handed to `keep` under one hold of
// the lock.  What `next` finds no character is stepped over by a byte.
template <class Next, class Keep>
void ask_ahead(const byte *text, int n, Next next, Keep keep)
{
    lock_bridge();
    for (int i = 0; i < n;) {
        const int units = next(text + i, n - i, keep);
        i += units > 0 ? units : 1;
    }
    unlock_bridge();
}

// The Big5 code at p, if one starts there: given to `keep` with its key.
template <class Keep>
int big5_code_ahead(const byte *p, int left, Keep keep)
{
    if (left < 2 || !is_big5_code(p[0], p[1]))
        return 1;
    keep(pair_key(p[0], p[1]), p, 2);
    return 2;
}

// The UTF-8 character at p within the Basic Multilingual Plane and beyond
// ASCII, if one starts there: given to `keep` with its code point.
template <class Keep>
int utf8_char_ahead(const byte *p, int left, Keep keep)
{
    const utf8_char ch = decode_utf8(p, left);
    if (ch.length == 0)
        return ch.malformed;
    if (ch.code >= 0x80 && ch.code < 0x10000)
        keep(ch.code, p, ch.length);
    return ch.length;
}

}  // namespace

euc_form euc_form_of_utf8(const byte *bytes, int length, uint32_t code)
{
    if (code < euc_forms_of_utf8.size) {
        const euc_form f = euc_forms_of_utf8.at(code);
        if (f.read_back())
            return f;
    }
    lock_bridge();
    const euc_form f = checked_euc_form_of_utf8(bytes, length, code);
    unlock_bridge();
    return f;
}

void ask_ahead_euc_forms_of_big5(const byte *text, int n)
{
    ask_ahead(text, n, [](const byte *p, int left, auto) {
        return big5_code_ahead(p, left, [](size_t key, const byte *form, size_t length) {
            kept_locked(big5_to_cns, view(euc_forms_of_big5), key, form, length);
        });
    }, 0);
}

void ask_ahead_utf8_of_big5(const byte *text, int n)
{
    ask_ahead(text, n, [](const byte *p, int left, auto) {
        return big5_code_ahead(p, left, [](size_t key, const byte *form, size_t length) {
            kept_locked(into_utf8(ct_set_big5_segment), memos_of[ct_set_big5_segment].utf8, key, form, length);
        });
    }, 0);
}

void ask_ahead_big5_of_utf8(const byte *text, int n)
{
    ask_ahead(text, n, [](const byte *p, int left, auto) {
        return utf8_char_ahead(p, left, [](size_t code, const byte *form, size_t length) {
            kept_locked(into_big5(ct_set_utf8), memos_of[ct_set_utf8].big5, code, form, length);
        });
    }, 0);
}

void ask_ahead_euc_forms_of_utf8(const byte *text, int n)
{
    ask_ahead(text, n, [](const byte *p, int left, auto) {
        return utf8_char_ahead(p, left, [](size_t code, const byte *form, size_t length) {
            if (code > 0xFF)
                checked_euc_form_of_utf8(form, static_cast<int>(length), static_cast<uint32_t>(code));
        });
    }, 0);
}

int euc_to_big5(const byte *euc, byte *big5, size_t length)
{
    big5_form f;
    if (length == 2 && euc[0] != SS2)
        f = of_pair<big5_form>(ct_set_cns, 0, euc[0], euc[1]);
    else if (length == 4 && euc[0] == SS2 && in_range(euc[1], 0xA2, 0xA3))
        f = of_pair<big5_form>(ct_set_cns, euc[1] - 0xA1, euc[2], euc[3]);
    else if (length <= 4)
        f = ask_big5(ct_set_cns, unindexed, euc, length);
    if (f.length() > 0)
        big5[0] = f.lead();
    if (f.length() > 1)
        big5[1] = f.trail();
    return 4 - f.length();
}

void renew_descriptors()
{
    pthread_once(&fork_handlers_once, hold_locks_across_fork);

    // Closed under the lock, as every descriptor is opened and used.
    lock_bridge();
    for (iconv_t *slot : {&big5ToEuc_fd, &EucToBig5_fd, &utf8_to_euc_fd})
        replace_descriptor(*slot, nullptr);
    for (int row = 0; row < ct_set_count; row++) {
        replace_descriptor(into_big5_fd[row], nullptr);
        replace_descriptor(into_utf8_fd[row], nullptr);
    }
    forget(view(euc_forms_of_big5));
    forget(view(euc_forms_of_utf8));
    for (const set_memos &m : memos_of) {
        forget(m.big5);
        forget(m.utf8);
    }
    unlock_bridge();
}

}  // namespace vozid5

using namespace vozid5;

// The plane front ends: each builds its plane's EUC-TW form of a pair as
// Compound Text writes it.
void euc_to_big_5_1(char c1, char c2, char *big5) noexcept
{
    const byte euc[2] = {static_cast<byte>(c1), static_cast<byte>(c2)};
    euc_to_big5(euc, reinterpret_cast<byte *>(big5), sizeof euc);
}

void euc_to_big_5_2(char c1, char c2, char *big5) noexcept
{
    const byte euc[4] = {SS2, 0xA2, static_cast<byte>(c1), static_cast<byte>(c2)};
    euc_to_big5(euc, reinterpret_cast<byte *>(big5), sizeof euc);
}

void euc_to_big_5_3(char c1, char c2, char *big5) noexcept
{
    const byte euc[4] = {SS2, 0xA3, static_cast<byte>(c1), static_cast<byte>(c2)};
    euc_to_big5(euc, reinterpret_cast<byte *>(big5), sizeof euc);
}
