// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "client.h"

#include <fcntl.h>
#include <locale.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "instructions.h"
#include "public_calls.h"
#include "rounds.h"

namespace vozid5::bench {
namespace {

// Counted in units of the target type, not bytes: for wideChar each call of run_in_room offers
// room for 64 wchar_t.
constexpr int little_room = 64;  // units per call

// Indexed by the value of work_kind, so the order must follow the enumerators; read_work compares
// against the same words.
const char *const kind_names[] = {"text", "room", "public"};

std::string text_path(const std::string &dir, size_t work, size_t text)
{
    return dir + "/text." + std::to_string(work) + "." + std::to_string(text);
}

bool read_all(const std::string &path, bytes &data)
{
    std::ifstream file(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(file), {});
    return file.is_open();
}

// Reads back the list write_work made. The first five fields are split at white space, so none may
// hold a space; table and row are ended by tabs and may. The ignore(1) steps over the tab after
// the units, without which the table would read as empty.
std::vector<client_work> read_work(const std::string &dir)
{
    std::vector<client_work> work;
    std::ifstream list(dir + "/work");
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::string kind, to, locale, table, row;
        size_t texts = 0;
        double units = 1;
        fields >> kind >> to >> locale >> texts >> units;
        fields.ignore(1);
        std::getline(fields, table, '\t');
        std::getline(fields, row, '\t');
        // A kind that is neither room nor public is taken as text.
        client_work w{kind == "room" ? work_kind::room : kind == "public" ? work_kind::public_call : work_kind::text,
                      to, {}, table, row, units, locale};
        for (size_t k = 0; k < texts; k++) {
            w.texts.emplace_back();
            // The work is pushed only after its texts are read, so work.size() is still its own
            // number here.
            read_all(text_path(dir, work.size(), k), w.texts.back());
        }
        work.push_back(std::move(w));
    }
    return work;
}

client_text client_type_of(const std::string &to)
{
    return to == "wideChar" ? client_text::wide : to == "utf8String" ? client_text::utf8 : client_text::multibyte;
}

// One piece of work in the client, on the locale data the client opened.
struct job {
    client_work w;
    XLCd lcd;
    XlcConv kept = nullptr;  // the little room's converter, opened once
    std::vector<form> forms;

    // Converts every text once and drops the results. The little room reuses its open converter,
    // while text_call opens and closes one for each text, so that cost is part of the run.
    void run()
    {
        for (const form &f : forms) {
            if (w.kind == work_kind::room)
                run_in_room(kept, f, little_room, w.to.c_str());
            else if (w.kind == work_kind::public_call)
                from_compound_text(lcd, client_type_of(w.to), f.data);
            else
                text_call(lcd, "compoundText", w.to.c_str(), f);
        }
    }
    // Converts the first text only, so the work needs at least one. A public call's output is also
    // taken through a converter opened here, not through the call that run() makes.
    form output()
    {
        if (w.kind == work_kind::room) {
            form out;
            out.unit = unit_of(w.to.c_str());
            run_in_room(kept, forms.front(), little_room, w.to.c_str(), &out);
            return out;
        }
        XlcConv conv = _XlcOpenConverter(lcd, "compoundText", lcd, w.to.c_str());
        form out = collect(conv, forms.front(), "compoundText", w.to.c_str());
        _XlcCloseConverter(conv);
        return out;
    }
};

}  // namespace

bool write_work(const std::string &dir, const std::vector<client_work> &work)
{
    std::ofstream list(dir + "/work");
    for (size_t i = 0; i < work.size(); i++) {
        const client_work &w = work[i];
        list << kind_names[int(w.kind)] << " " << w.to << " " << w.locale << " " << w.texts.size() << " " << w.units
             << "\t" << w.table << "\t" << w.row << "\n";
        for (size_t k = 0; k < w.texts.size(); k++)
            std::ofstream(text_path(dir, i, k), std::ios::binary) << w.texts[k];
    }
    return bool(list);
}

// Prepares every job before it answers or counts anything, opening each locale once by name
// however many jobs share it. Returns 1 when a locale or the display cannot be opened; no ready
// line is then printed, which the constructor of client takes as a failed start.
int client_main(const std::string &dir, const std::string &column)
{
    std::map<std::string, XLCd> locales;
    std::vector<job> jobs;
    for (client_work &w : read_work(dir)) {
        XLCd &lcd = locales[w.locale];
        if (lcd == nullptr) {
            setlocale(LC_ALL, w.locale.c_str());
            lcd = _XOpenLC(const_cast<char *>(w.locale.c_str()));
            if (lcd == nullptr)
                return 1;
        }
        job j{std::move(w), lcd, nullptr, {}};
        // Read from j.w, since w has been moved from.
        for (const bytes &t : j.w.texts)
            j.forms.push_back(form{t, 1, {}});
        if (j.w.kind == work_kind::room)
            j.kept = _XlcOpenConverter(lcd, "compoundText", lcd, j.w.to.c_str());
        if (j.w.kind == work_kind::public_call && !open_display())
            return 1;
        jobs.push_back(std::move(j));
    }
    // Points into jobs, which no longer grows from here on. Null at first, so the first job sets
    // its locale whatever the opening loop left in force.
    const std::string *in_locale = nullptr;
    auto in_its_locale = [&in_locale](const job &j) {
        if (in_locale == nullptr || *in_locale != j.w.locale)
            setlocale(LC_ALL, j.w.locale.c_str());
        in_locale = &j.w.locale;
    };
    if (!column.empty()) {
        for (job &j : jobs) {
            in_its_locale(j);
            // An uncounted run first, so that what only a first run has to do stays out of the
            // count.
            j.run();
            start_counting();
            j.run();
            write_count(j.w.table, j.w.row, column, j.w.units);
        }
        return 0;
    }
    printf("ready\n");
    // Standard output is a pipe here and buffered: without the flush the benchmark would wait for
    // this line while the client waits for a command.
    fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream command(line);
        std::string verb, file;
        size_t id = 0;
        long runs = 0;
        command >> verb >> id;
        if (id >= jobs.size())
            break;
        // Done before the clock is read, so a change of locale is not timed.
        in_its_locale(jobs[id]);
        if (verb == "time") {
            command >> runs;
            const double t0 = now_ns();
            for (long i = 0; i < runs; i++)
                jobs[id].run();
            printf("%.0f\n", now_ns() - t0);
        } else if (verb == "output") {
            command >> file;
            const form out = jobs[id].output();
            // The temporary stream is closed at the end of this statement, so the file is written
            // out before the ok that lets the benchmark read it.
            std::ofstream(file, std::ios::binary) << out.data;
            printf("ok\n");
        } else {
            break;
        }
        fflush(stdout);
    }
    return 0;
}

client::client(const std::string &self, const std::string &dir, const std::string &registrar,
               const std::string &module)
{
    // Closed on exec, so that no other client holds this one's ends open.
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0)
        return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]), close(to_child[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 stay open
        // in the new program.
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]), close(to_child[1]), close(from_child[0]), close(from_child[1]);
        if (!registrar.empty()) {
            // Set in the child alone, so the benchmark's own environment and its other clients are
            // not changed.
            setenv("LD_PRELOAD", registrar.c_str(), 1);
            setenv("VOZID5_MODULE", module.c_str(), 1);
        }
        execl(self.c_str(), self.c_str(), "--client", dir.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit leaves alone the stdio buffers copied from the
        // parent, which exit would write a second time.
        _exit(127);
    }
    close(to_child[0]);
    // With this write end closed, a child that dies before ready gives fgets an end of file
    // instead of a wait without end.
    close(from_child[1]);
    out_ = fdopen(to_child[1], "w");
    in_ = fdopen(from_child[0], "r");
    char line[64];
    if (pid_ < 0 || in_ == nullptr || out_ == nullptr || fgets(line, sizeof line, in_) == nullptr ||
        strcmp(line, "ready\n") != 0) {
        fprintf(stderr, "vozid5-bench: a client%s%s did not start\n", registrar.empty() ? "" : " with ",
                registrar.c_str());
        if (in_ != nullptr)
            fclose(in_);
        // A null in_ marks the client as unusable: ready() is false and ask() returns at once.
        in_ = nullptr;
    }
}

client::~client()
{
    // Must come before waitpid: the client leaves its command loop at end of input, and waiting
    // first would block both.
    if (out_ != nullptr)
        fclose(out_);  // its end of input: it leaves
    if (in_ != nullptr)
        fclose(in_);
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
}

// One line out, one line back. The answer keeps its newline, and an empty string means that the
// client gave none.
std::string client::ask(const std::string &line)
{
    if (in_ == nullptr)
        return "";
    fprintf(out_, "%s\n", line.c_str());
    fflush(out_);
    char answer[64];
    return fgets(answer, sizeof answer, in_) != nullptr ? answer : "";
}

double client::time(size_t work, long runs)
{
    const std::string answer = ask("time " + std::to_string(work) + " " + std::to_string(runs));
    // NAN tells a missing answer from a time of 0.
    return answer.empty() ? NAN : atof(answer.c_str());
}

// Without an ok the data stays empty, but the unit is set either way.
form client::output(size_t work, const std::string &to, const std::string &dir)
{
    const std::string file = dir + "/output." + std::to_string(work);
    form out;
    out.unit = unit_of(to.c_str());
    if (ask("output " + std::to_string(work) + " " + file) == "ok\n")
        read_all(file, out.data);
    return out;
}

}  // namespace vozid5::bench
