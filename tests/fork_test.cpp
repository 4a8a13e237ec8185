// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// A process that forks while its threads convert: the child, which has
// only the thread that forked, converts too and exits.  Sixteen threads
// convert text the memo has not seen (a fresh load through the module's
// entry point empties it), so that the module's lock is taken over and
// over while they run, and the process forks among them.  A child that
// does not finish is killed after a deadline, and the test fails instead
// of hanging.  A load opens no descriptor, so each round's threads also
// race to open them, and the fork may come while they do.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/characters.h"
#include "support/rows.h"

namespace vozid5::test {
namespace {

using wide = std::vector<wchar_t>;

constexpr int rounds = 20;
constexpr int storm_threads = 16;
// Far more than a child needs, converting a few hundred characters.
constexpr auto child_deadline = std::chrono::seconds(30);

// One text in Big5 and in wide characters, and what one thread alone makes
// of it: its Compound Text, and that read back (the few Big5 characters that
// share a CNS 11643 character with another come back as that one).
struct storm_text {
    bytes big5;
    wide wc;
    bytes ct;
    bytes back;
    wide back_wc;
};

storm_text storm_text_of(XLCd lcd, const bytes &big5)
{
    host_converter encoder(lcd, "multiByte", "compoundText");
    host_converter decoder(lcd, "compoundText", "multiByte");
    host_converter wide_decoder(lcd, "compoundText", "wideChar");
    const int room_needed = static_cast<int>(6 * big5.size() + 16);
    storm_text t{big5, wide_text_of(big5), {}, {}, {}};
    t.ct = convert<unsigned char>(encoder.get(), big5, room(room_needed)).written;
    t.back = convert<unsigned char>(decoder.get(), t.ct, room(room_needed)).written;
    t.back_wc = convert<unsigned char, wchar_t>(wide_decoder.get(), t.ct, room(room_needed)).written;
    return t;
}

// Every Big5 character with a CNS 11643 equivalent and a wide character:
// every 50th for the child, the others dealt out among the threads.
struct storm_texts {
    storm_text child;
    std::vector<storm_text> threads;
    bytes beyond_plane;  // a UTF-8 segment of characters past the Basic Multilingual Plane
};

const storm_texts &texts()
{
    static const storm_texts t = [] {
        XLCd lcd = big5_lcd();
        bytes child;
        std::vector<bytes> dealt(storm_threads);
        size_t n = 0;
        for (const bytes &pair : all_big5_pairs()) {
            if (!euc_of(pair) || !wide_of(pair))
                continue;
            bytes &to = n % 50 == 0 ? child : dealt[n % storm_threads];
            to.insert(to.end(), pair.begin(), pair.end());
            n++;
        }
        storm_texts s;
        s.child = storm_text_of(lcd, child);
        for (const bytes &d : dealt)
            s.threads.push_back(storm_text_of(lcd, d));
        // Characters Big5 lacks, which the module asks the system about
        // each time it meets them, under its lock.
        s.beyond_plane = {0x1B, '%', 'G'};
        for (int i = 0; i < 16; i++)
            s.beyond_plane.insert(s.beyond_plane.end(), {0xF0, 0xA0, 0x80, static_cast<unsigned char>(0x80 + i)});
        s.beyond_plane.insert(s.beyond_plane.end(), {0x1B, '%', '@'});
        return s;
    }();
    return t;
}

// A thread of the storm: its own converters, its text in the form its
// number gives, round after round until told to stop.  Returns how many
// conversions came out other than one thread alone made them.
int storm(XLCd lcd, int t, const std::atomic<bool> &stop, std::atomic<int> &started)
{
    const storm_text &text = texts().threads[static_cast<size_t>(t)];
    host_converter encoder(lcd, "multiByte", "compoundText");
    host_converter wide_encoder(lcd, "wideChar", "compoundText");
    host_converter decoder(lcd, "compoundText", "multiByte");
    host_converter wide_decoder(lcd, "compoundText", "wideChar");
    const int room_needed = static_cast<int>(text.ct.size() + 16);
    int wrong = 0;
    started++;
    do {
        switch (t % 4) {
        case 0:
            wrong += convert<unsigned char>(encoder.get(), text.big5, room(room_needed)).written != text.ct;
            break;
        case 1:
            wrong += convert<unsigned char>(decoder.get(), text.ct, room(room_needed)).written != text.back;
            break;
        case 2:
            wrong += convert<wchar_t>(wide_encoder.get(), text.wc, room(room_needed)).written != text.ct;
            break;
        case 3:
            wrong += convert<unsigned char, wchar_t>(wide_decoder.get(), text.ct, room(room_needed)).written != text.back_wc;
            break;
        }
        wrong += !convert<unsigned char>(decoder.get(), texts().beyond_plane, room(64)).written.empty();
    } while (!stop);
    return wrong;
}

// What the child does: converts the characters no thread converts, both
// ways and to wide characters, and exits with a bit set for each wrong one.
[[noreturn]] void child_converts(XlcConv encoder, XlcConv decoder, XlcConv wide_decoder)
{
    const storm_text &c = texts().child;
    const int room_needed = static_cast<int>(c.ct.size() + 16);
    int status = 0;
    const auto ct = convert<unsigned char>(encoder, c.big5, room(room_needed));
    status |= ct.written != c.ct ? 1 : 0;
    status |= convert<unsigned char>(decoder, c.ct, room(room_needed)).written != c.back ? 2 : 0;
    status |= convert<unsigned char, wchar_t>(wide_decoder, c.ct, room(room_needed)).written != c.back_wc ? 4 : 0;
    _exit(status);
}

// The child's converters, opened before the fork as a program's are.
struct child_converters {
    explicit child_converters(XLCd lcd)
        : encoder(lcd, "multiByte", "compoundText"), decoder(lcd, "compoundText", "multiByte"),
          wide_decoder(lcd, "compoundText", "wideChar")
    {
    }
    [[noreturn]] void convert() const { child_converts(encoder.get(), decoder.get(), wide_decoder.get()); }
    host_converter encoder, decoder, wide_decoder;
};

struct child_end {
    bool hung;
    int status;
};

child_end wait_for(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + child_deadline;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return {false, status};
        if (r < 0)
            return {false, -1};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {true, status};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(Threads, AChildForkedWhileSixteenThreadsConvertOnAColdMemoFinishes)
{
    XLCd lcd = big5_lcd();
    texts();
    const child_converters child(lcd);
    int hung = 0, failed = 0;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        XLCd fresh = module_entry()("zh_TW.BIG5");  // closes the descriptors, empties the memo
        ASSERT_NE(fresh, nullptr);
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::vector<int> wrong(storm_threads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < storm_threads; t++)
            threads.emplace_back([&, t] { wrong[static_cast<size_t>(t)] = storm(lcd, t, stop, started); });
        while (started < storm_threads)
            std::this_thread::yield();

        const pid_t pid = fork();
        if (pid == 0)
            child.convert();
        ASSERT_GT(pid, 0) << "fork failed";
        const child_end end = wait_for(pid);
        stop = true;
        for (std::thread &t : threads)
            t.join();
        _XlcDestroyLC(fresh);

        if (end.hung) {
            hung++;
            ADD_FAILURE() << "the child did not finish within the deadline, and was killed";
        } else if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0) {
            failed++;
            ADD_FAILURE() << "the child ended with status " << end.status << " (exit bits: 1 encoder, 2 decoder, 4 wide decoder)";
        }
        for (int t = 0; t < storm_threads; t++)
            EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
    }
    EXPECT_EQ(hung, 0) << "children hung of " << rounds;
    EXPECT_EQ(failed, 0) << "children converted wrongly of " << rounds;
}

// A load opens none of the system's conversions: the first conversion
// after it does.  A child forked between the two opens them itself, and
// converts as the parent does after it.
TEST(Threads, AChildForkedBeforeTheFirstConversionConvertsRight)
{
    XLCd lcd = big5_lcd();
    texts();
    const child_converters child(lcd);
    XLCd fresh = module_entry()("zh_TW.BIG5");  // closes the descriptors, empties the memo
    ASSERT_NE(fresh, nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        child.convert();
    ASSERT_GT(pid, 0) << "fork failed";
    const child_end end = wait_for(pid);
    EXPECT_FALSE(end.hung) << "the child did not finish within the deadline, and was killed";
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
        << "the child ended with status " << end.status << " (exit bits: 1 encoder, 2 decoder, 4 wide decoder)";
    const storm_text &c = texts().child;
    const int room_needed = static_cast<int>(c.ct.size() + 16);
    EXPECT_EQ(convert<unsigned char>(child.encoder.get(), c.big5, room(room_needed)).written, c.ct);
    EXPECT_EQ(convert<unsigned char>(child.decoder.get(), c.ct, room(room_needed)).written, c.back);
    _XlcDestroyLC(fresh);
}

// Threads let go at once right after a load race to its first conversion,
// each way, and every one of them converts as one thread alone does.
TEST(Threads, ThreadsRacingToTheFirstConversionAfterALoadConvertRight)
{
    XLCd lcd = big5_lcd();
    texts();
    constexpr int race_rounds = 30;
    for (int round = 0; round < race_rounds; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        XLCd fresh = module_entry()("zh_TW.BIG5");
        ASSERT_NE(fresh, nullptr);
        std::latch go(storm_threads);
        std::vector<int> wrong(storm_threads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < storm_threads; t++)
            threads.emplace_back([&, t] {
                const storm_text &text = texts().threads[static_cast<size_t>(t)];
                host_converter encoder(lcd, "multiByte", "compoundText");
                host_converter decoder(lcd, "compoundText", "multiByte");
                const int room_needed = static_cast<int>(text.ct.size() + 16);
                go.arrive_and_wait();
                if (t % 2 == 0)
                    wrong[static_cast<size_t>(t)] =
                        convert<unsigned char>(encoder.get(), text.big5, room(room_needed)).written != text.ct;
                else
                    wrong[static_cast<size_t>(t)] =
                        convert<unsigned char>(decoder.get(), text.ct, room(room_needed)).written != text.back;
            });
        for (std::thread &t : threads)
            t.join();
        _XlcDestroyLC(fresh);
        for (int t = 0; t < storm_threads; t++)
            EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t << (t % 2 == 0 ? " (encoding)" : " (decoding)");
    }
}

}  // namespace
}  // namespace vozid5::test
