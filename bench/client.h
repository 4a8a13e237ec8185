// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The whole session's side of the benchmark, measured as clients meet it:
// in processes of their own, each opening zh_TW.UTF-8 through libX11's
// loader list, one with the registrar preloaded (as a whole session
// preloads it: a registrar may stand in for libX11's own calls, which only
// preloading makes it do) and one without.  The benchmark writes the texts
// and the work into a directory, starts the clients, and asks each in turn
// to do a piece of work so many times and say how long it took, so that
// their times are taken round by round as every other comparison is.
#ifndef VOZID5_BENCH_CLIENT_H
#define VOZID5_BENCH_CLIENT_H

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "host.h"

namespace vozid5::bench {

// A piece of work: Compound Text texts read into `to`, each as libX11's
// text-property readers take it (a converter opened for the text), through
// one converter with little room call after call, or through the public
// call of that type, in a locale (zh_TW.UTF-8 unless named).
enum class work_kind { text, room, public_call };
struct client_work {
    work_kind kind;
    std::string to;
    std::vector<bytes> texts;
    // Under callgrind: where the count goes, and what it is divided by.
    std::string table = {}, row = {};
    double units = 1;
    std::string locale = "zh_TW.UTF-8";
};

// Writes the work into `dir`, numbered from 0 in order.
bool write_work(const std::string &dir, const std::vector<client_work> &work);

// The client's own part (vozid5-bench --client DIR): reads the work, opens
// the locale of each as a client opens its own (the C library's set, then
// libX11's by name, through libX11's loader list, where a preloaded
// registrar has put its loader), and sets the C library's to it before
// each piece of work; answers "time ID N" with the nanoseconds N runs took and "output ID FILE"
// by writing the output of the first text into FILE.  With `column`, under
// callgrind, it counts the instructions of each piece of work instead,
// under the table names of the work's labels.
int client_main(const std::string &dir, const std::string &column);

// A client process, seen from the benchmark.
class client {
public:
    // Starts `self --client dir` with the registrar and module given
    // preloaded (none: libX11 alone).
    client(const std::string &self, const std::string &dir, const std::string &registrar, const std::string &module);
    ~client();
    client(const client &) = delete;
    client &operator=(const client &) = delete;
    bool ready() const { return in_ != nullptr; }
    double time(size_t work, long runs);
    // The output of the work's first text, in units of `to`.
    form output(size_t work, const std::string &to, const std::string &dir);

private:
    std::string ask(const std::string &line);
    pid_t pid_ = -1;
    FILE *in_ = nullptr, *out_ = nullptr;  // its answers; what it is told
};

}  // namespace vozid5::bench

#endif
