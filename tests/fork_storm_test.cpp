// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// A client whose threads convert at once, as users meet it: sixteen
// threads read and write Compound Text through libX11's public calls, each
// on a display of its own.  Every thread must get what one thread alone
// gets, and the process must not abort: libX11 makes the wide characters
// of its generic locales (zh_TW.eucTW among them) with the C library's
// mbtowc, whose hidden state every thread shares, so nothing the project
// runs may touch it.
//
// The fork storm adds a fork every 20 ms, and each child makes the same
// calls and exits.  A child still running at its deadline is killed and
// counted as hung: it waits on a lock that some thread of the parent held
// when the process forked, which in the child nobody will ever release.
//
// Two ways of having the module, each in a process of its own: the
// registrar preloaded, as a whole session preloads it (zh_TW.UTF-8 and
// zh_TW.EUC-TW read through its readers, zh_TW.BIG5 through the module it
// maps); and the module alone at the head of the loader list, as a libX11
// that loads locale modules has it.  The thread storms call XInitThreads
// first, as a threaded client does.
//
// The calls need a display for their atoms: run by xserver/with_xvfb.sh.
// Every thread has a display of its own, and the children use the forking
// thread's, whose atoms are fetched before the storm, so that a child never
// talks to the server nor waits on a display another thread was using.
//
// VOZID5_FORK_STORM_SECONDS and VOZID5_THREAD_STORM_SECONDS set how long
// each storm lasts (2 s by default).
#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/host.h"

// After the host declarations, which define Bool as libX11 does.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vozid5::test {
namespace {

using steady = std::chrono::steady_clock;

constexpr int storm_threads = 16;
constexpr auto fork_interval = std::chrono::milliseconds(20);
// Far more than a child needs for a few conversions.
constexpr auto child_deadline = std::chrono::seconds(30);

std::chrono::milliseconds storm_length(bool forks)
{
    const char *s = getenv(forks ? "VOZID5_FORK_STORM_SECONDS" : "VOZID5_THREAD_STORM_SECONDS");
    const double seconds = s != nullptr && *s != '\0' ? atof(s) : 2.0;
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// ---------------------------------------------------------------------------
// What every thread and every child converts

struct storm_text {
    const char *name;
    std::string ct;
};

struct storm_locale {
    const char *name;
    const char *locale;
    std::vector<storm_text> texts;
    // What the module or the registrar makes of the first text that stock
    // libX11 would not: proof that the row runs through the project.
    std::string read_by_the_project;
};

const std::string cns_text = "\x1b$)G\xc4\xe3\xc5\xc6\x1b(B Big5 \x1b$)H\xa1\xa1";  // 中文 Big5 乂
const std::string big5_segment = std::string("\x1b%/2\x80\x8b" "big5-0\x02\xa4\xa4\xa4\xe5", 17);  // 中文
// Characters beyond the Basic Multilingual Plane, which the module asks
// the system about each time it meets them, under its lock.
const std::string beyond_plane = "\x1b%G\xf0\xa0\x80\x80\xf0\xa0\x80\x81\x1b%@";

const storm_locale registrar_utf8{"zh_TW.UTF-8, through the registrar's readers", "zh_TW.UTF-8",
                                  {{"the module's CNS 11643", cns_text},
                                   {"a big5-0 segment, which libX11 reads", big5_segment},
                                   {"beyond the plane, then CNS 11643", beyond_plane + "\x1b$)G\xc4\xe3"}},
                                  "中文 Big5 乂"};
// In zh_TW.EUC-TW libX11 reads CNS 11643 planes 1 and 2 in G1 itself,
// and the readers read again what it loses: plane 3, big5-0 segments, a
// character the code set lacks among them, in each of the three calls.
const std::string title_text = cns_text + "\x1b(B \x1b$)I\xd7\xe4";  // 中文 Big5 乂 彝
const storm_locale registrar_euc_tw{"zh_TW.EUC-TW, through the registrar's readers", "zh_TW.EUC-TW",
                                    {{"the module's CNS 11643, planes 1 to 3", title_text},
                                     {"a big5-0 segment", big5_segment},
                                     {"a character EUC-TW lacks, then plane 3", "\x1b%G\xed\x95\x9c\x1b%@\x1b$)I\xd7\xe4"}},
                                    "\xc4\xe3\xc5\xc6 Big5 \x8e\xa2\xa1\xa1 \x8e\xa3\xd7\xe4"};
const storm_locale module_big5{"zh_TW.BIG5, through the module", "zh_TW.BIG5",
                               {{"the module's CNS 11643", cns_text},
                                {"beyond the plane", beyond_plane},
                                {"a big5-0 segment", big5_segment}},
                               "\xa4\xa4\xa4\xe5 Big5 \xc9\x40"};

// One text through libX11's three readers and back through its writer, as
// one string to compare: each call's result and what it gave.
std::string converted(Display *d, const storm_text &t)
{
    XTextProperty prop{};
    prop.value = reinterpret_cast<unsigned char *>(const_cast<char *>(t.ct.data()));
    prop.encoding = XInternAtom(d, "COMPOUND_TEXT", False);
    prop.format = 8;
    prop.nitems = t.ct.size();
    std::string out;
    int count = 0;

    char **mb = nullptr;
    out += "mb " + std::to_string(XmbTextPropertyToTextList(d, &prop, &mb, &count)) + ":";
    for (int i = 0; mb != nullptr && i < count; i++)
        out += std::string(mb[i]) + "|";

    wchar_t **wc = nullptr;
    out += " wc " + std::to_string(XwcTextPropertyToTextList(d, &prop, &wc, &count)) + ":";
    for (int i = 0; wc != nullptr && i < count; i++)
        for (const wchar_t *w = wc[i]; *w != 0; w++)
            out += std::to_string(static_cast<long>(*w)) + ",";
    if (wc != nullptr)
        XwcFreeStringList(wc);

    char **utf8 = nullptr;
    out += " utf8 " + std::to_string(Xutf8TextPropertyToTextList(d, &prop, &utf8, &count)) + ":";
    for (int i = 0; utf8 != nullptr && i < count; i++)
        out += std::string(utf8[i]) + "|";
    if (utf8 != nullptr)
        XFreeStringList(utf8);

    if (mb != nullptr && count > 0) {
        XTextProperty back{};
        out += " ct " + std::to_string(XmbTextListToTextProperty(d, mb, 1, XCompoundTextStyle, &back)) + ":";
        out.append(reinterpret_cast<const char *>(back.value), back.nitems);
        XFree(back.value);
    }
    if (mb != nullptr)
        XFreeStringList(mb);
    return out;
}

std::vector<std::string> converted_all(Display *d, const storm_locale &l)
{
    std::vector<std::string> all;
    for (const storm_text &t : l.texts)
        all.push_back(converted(d, t));
    return all;
}

// ---------------------------------------------------------------------------
// The storm

Display *open_display()
{
    Display *d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        fprintf(stderr, "cannot open the X display: run this program through tests/xserver/with_xvfb.sh\n");
        abort();
    }
    return d;
}

struct storm_figures {
    int forks = 0, hung = 0, failed = 0;
    long conversions = 0, wrong = 0;
};

struct child {
    pid_t pid;
    steady::time_point deadline;
};

// Waits for each child that has ended, and kills those past their deadline;
// returns how many are still running.
size_t reap(std::vector<child> &running, storm_figures &f)
{
    for (size_t i = 0; i < running.size();) {
        int status = 0;
        const pid_t r = waitpid(running[i].pid, &status, WNOHANG);
        if (r == 0 && steady::now() < running[i].deadline) {
            i++;
            continue;
        }
        if (r == 0) {
            kill(running[i].pid, SIGKILL);
            waitpid(running[i].pid, &status, 0);
            f.hung++;
        } else if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            f.failed++;
        }
        running[i] = running.back();
        running.pop_back();
    }
    return running.size();
}

storm_figures storm(const storm_locale &l, bool forks)
{
    static Display *forking = open_display();
    static std::vector<Display *> displays = [] {
        std::vector<Display *> all;
        for (int t = 0; t < storm_threads; t++)
            all.push_back(open_display());
        return all;
    }();
    if (setlocale(LC_ALL, l.locale) == nullptr) {
        ADD_FAILURE() << "no glibc locale " << l.locale << " (LOCPATH=" << (getenv("LOCPATH") ? getenv("LOCPATH") : "") << ")";
        return {};
    }
    // What one thread alone makes of the texts, with every atom fetched.
    const std::vector<std::string> expected = converted_all(forking, l);
    EXPECT_NE(expected[0].find("mb 0:" + l.read_by_the_project + "|"), std::string::npos)
        << "the row does not run through the project: " << expected[0];
    XSync(forking, False);

    storm_figures f;
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<long> conversions(storm_threads, 0), wrong(storm_threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < storm_threads; t++)
        threads.emplace_back([&, t] {
            const size_t i = static_cast<size_t>(t);
            started++;
            do {
                wrong[i] += converted_all(displays[i], l) != expected;
                conversions[i] += static_cast<long>(l.texts.size());
            } while (!stop);
        });
    while (started < storm_threads)
        std::this_thread::yield();

    std::vector<child> running;
    const steady::time_point end = steady::now() + storm_length(forks);
    if (!forks)
        std::this_thread::sleep_until(end);
    for (steady::time_point next = steady::now(); next < end; next += fork_interval) {
        std::this_thread::sleep_until(next);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(converted_all(forking, l) == expected ? 0 : 1);
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        f.forks++;
        running.push_back({pid, steady::now() + child_deadline});
        reap(running, f);
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    while (reap(running, f) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int t = 0; t < storm_threads; t++) {
        f.conversions += conversions[static_cast<size_t>(t)];
        f.wrong += wrong[static_cast<size_t>(t)];
    }
    printf("%s: %d of %d children hung, %d ended otherwise than they should; %ld texts converted by the threads, %ld of "
           "them wrongly\n",
           l.name, f.hung, f.forks, f.failed, f.conversions, f.wrong);
    return f;
}

void expect_calm(const storm_locale &l, bool forks = true)
{
    SCOPED_TRACE(l.name);
    const storm_figures f = storm(l, forks);
    EXPECT_EQ(f.forks > 0, forks);
    EXPECT_EQ(f.hung, 0) << "children hung of " << f.forks;
    EXPECT_EQ(f.failed, 0) << "children that converted wrongly or died, of " << f.forks;
    EXPECT_EQ(f.wrong, 0) << "wrong conversions in the threads, of " << f.conversions;
}

// AddressSanitizer's allocator (GCC 12's) holds none of its locks across
// fork: a child's first malloc can wait for ever on one that a thread of
// the parent held, whatever the project does.
#ifdef __SANITIZE_ADDRESS__
constexpr bool allocator_survives_fork = false;
#else
constexpr bool allocator_survives_fork = true;
#endif

// How this process has the module; the first test to run decides.
enum class arrangement { none, registrar, module_alone };
arrangement arranged = arrangement::none;

bool arrange(arrangement a)
{
    if (arranged == arrangement::none) {
        arranged = a;
        if (a == arrangement::registrar) {
            // It stands in for libX11's _XlcOpenConverter: preloaded, as a
            // whole session preloads it.
            const char *preload = getenv("LD_PRELOAD");
            if (preload == nullptr || strstr(preload, "vozid5-registrar") == nullptr)
                ADD_FAILURE() << "run with LD_PRELOAD=" << VOZID5_REGISTRAR_PATH << " (ctest does)";
        } else {
            big5_lcd();  // the module at the head of the loader list
        }
    }
    return arranged == a;
}

TEST(Threads, ForkStormWithTheRegistrar)
{
    if (!allocator_survives_fork)
        GTEST_SKIP() << "AddressSanitizer's allocator hangs children of its own";
    if (!arrange(arrangement::registrar))
        GTEST_SKIP() << "runs in a process of its own (--gtest_filter)";
    expect_calm(registrar_utf8);
    expect_calm(module_big5);
}

// Sixteen threads and no forks, in each locale the registrar serves.
void expect_calm_threads(const storm_locale &l)
{
    if (!arrange(arrangement::registrar))
        GTEST_SKIP() << "runs in a process of its own (--gtest_filter)";
    XInitThreads();
    expect_calm(l, false);
}

TEST(Threads, StormWithTheRegistrarInEucTw) { expect_calm_threads(registrar_euc_tw); }
TEST(Threads, StormWithTheRegistrarInUtf8) { expect_calm_threads(registrar_utf8); }
TEST(Threads, StormWithTheRegistrarInBig5) { expect_calm_threads(module_big5); }

TEST(Threads, ForkStormWithTheModuleAlone)
{
    if (!allocator_survives_fork)
        GTEST_SKIP() << "AddressSanitizer's allocator hangs children of its own";
    if (!arrange(arrangement::module_alone))
        GTEST_SKIP() << "runs in a process of its own (--gtest_filter)";
    expect_calm(module_big5);
}

}  // namespace
}  // namespace vozid5::test
