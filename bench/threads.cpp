// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Threads converting at once, as a Big5 program's do: in processes of their
// own in zh_TW.BIG5, one with the registrar preloaded (the module serves the
// locale) and one without (stock libX11), each thread calling libX11's
// public calls on pieces of the messages through one display, with 1 to 16
// threads.  Kept apart from the other files, because Xlib's own header and
// the module's declarations of libX11 cannot meet in one file.
#include "threads.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "rounds.h"
#include "texts.h"

namespace vozid5::bench {
namespace {

constexpr int thread_counts[] = {1, 2, 4, 8, 16};
constexpr size_t piece_sizes[] = {64, 4096};
const char *const calls_made[] = {"XmbTextListToTextProperty", "XmbTextPropertyToTextList"};

// The bytes each thread converts, whatever the number of threads: a few
// milliseconds' work for one.
size_t work_per_thread(size_t piece) { return piece < 1024 ? size_t(256) << 10 : size_t(1) << 20; }

// One piece through one of the calls; returns the bytes it gave.
size_t convert(Display *d, int call, const bytes &piece)
{
    if (call == 0) {
        char *list[1] = {const_cast<char *>(piece.data())};
        XTextProperty p{};
        if (XmbTextListToTextProperty(d, list, 1, XCompoundTextStyle, &p) < Success || p.value == nullptr)
            return 0;
        const size_t n = p.nitems;
        XFree(p.value);
        return n;
    }
    XTextProperty p{};
    p.value = reinterpret_cast<unsigned char *>(const_cast<char *>(piece.data()));
    p.nitems = piece.size();
    p.format = 8;
    p.encoding = XInternAtom(d, "COMPOUND_TEXT", False);
    char **list = nullptr;
    int count = 0;
    size_t n = 0;
    if (XmbTextPropertyToTextList(d, &p, &list, &count) >= Success && list != nullptr) {
        for (int i = 0; i < count; i++)
            n += strlen(list[i]);
        XFreeStringList(list);
    }
    return n;
}

}  // namespace

int threads_child(const std::string &messages_path)
{
    if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr || !XSupportsLocale())
        return 1;
    XInitThreads();
    Display *d = XOpenDisplay(nullptr);
    std::ifstream file(messages_path, std::ios::binary);
    const bytes messages{std::istreambuf_iterator<char>(file), {}};
    if (d == nullptr || messages.empty())
        return 1;
    for (size_t size : piece_sizes) {
        // Text pieces, NUL-terminated as the calls take them, and each
        // one's Compound Text as this process writes it.
        std::vector<bytes> pieces[2];
        for (const bytes &p : pieces_of(prefix_of(messages, size_t(256) << 10), size)) {
            char *list[1] = {const_cast<char *>(p.c_str())};
            XTextProperty ct{};
            if (XmbTextListToTextProperty(d, list, 1, XCompoundTextStyle, &ct) < Success || ct.value == nullptr)
                continue;
            pieces[0].push_back(p);
            pieces[1].push_back(bytes(reinterpret_cast<char *>(ct.value), ct.nitems));
            XFree(ct.value);
        }
        for (int call = 0; call < 2; call++)
            for (int threads : thread_counts) {
                std::atomic<int> ready{0};
                std::atomic<bool> go{false};
                std::atomic<size_t> given{0};
                std::vector<std::thread> running;
                for (int t = 0; t < threads; t++)
                    running.emplace_back([&, t] {
                        const std::vector<bytes> &mine = pieces[call];
                        const size_t goal = work_per_thread(size);
                        ready++;
                        while (!go)
                            std::this_thread::yield();
                        size_t done = 0, out = 0;
                        for (size_t i = size_t(t); done < goal; i = (i + size_t(threads)) % mine.size()) {
                            out += convert(d, call, mine[i]);
                            done += mine[i].size();
                        }
                        given += out;
                    });
                while (ready < threads)
                    std::this_thread::yield();
                const double t0 = now_ns();
                go = true;
                for (std::thread &t : running)
                    t.join();
                const double ns = now_ns() - t0;
                printf("%d %zu %d %.0f %zu %zu\n", call, size, threads, ns, work_per_thread(size) * size_t(threads),
                       given.load());
            }
    }
    XCloseDisplay(d);
    return 0;
}

std::vector<thread_scaling> measure_threads(const std::string &self, const std::string &messages_path,
                                            const std::string &registrar, const std::string &module, int rounds)
{
    std::vector<thread_scaling> all;
    for (int call = 0; call < 2; call++)
        for (size_t size : piece_sizes)
            for (const char *label : {"module", "stock zh_TW.big5"})
                all.push_back({calls_made[call], size, label, std::vector<series>(std::size(thread_counts)), true});
    auto find = [&](int call, size_t size, const char *label) -> thread_scaling * {
        for (thread_scaling &t : all)
            if (t.call == calls_made[call] && t.piece == size && t.side == label)
                return &t;
        return nullptr;
    };
    for (int r = 0; r < rounds; r++)
        for (int k = 0; k < 2; k++) {
            const bool with_module = (k + r) % 2 == 0;
            const std::string preload =
                with_module ? "LD_PRELOAD='" + registrar + "' VOZID5_MODULE='" + module + "' " : std::string();
            const std::string command = preload + "'" + self + "' --threads '" + messages_path + "' 2>/dev/null";
            FILE *child = popen(command.c_str(), "r");
            if (child == nullptr)
                continue;
            int call = 0, threads = 0;
            size_t size = 0, work = 0, given = 0;
            double ns = 0;
            while (fscanf(child, "%d %zu %d %lf %zu %zu", &call, &size, &threads, &ns, &work, &given) == 6) {
                thread_scaling *t = find(call, size, with_module ? "module" : "stock zh_TW.big5");
                const size_t at = size_t(std::find(std::begin(thread_counts), std::end(thread_counts), threads) -
                                         std::begin(thread_counts));
                if (t == nullptr || at >= std::size(thread_counts))
                    continue;
                t->bytes_per_second[at].push_back(double(work) / ns * 1e9);
                t->gave_output = t->gave_output && given > 0;
            }
            pclose(child);
        }
    return all;
}

std::vector<int> thread_numbers() { return {std::begin(thread_counts), std::end(thread_counts)}; }

}  // namespace vozid5::bench
