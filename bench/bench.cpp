// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's converters beside libX11's own for the same work, on the
// same input, in one process: every conversion of the module's list, with
// stock zh_TW.big5 (libX11's generic loader, big5-0 extended segments) and,
// where the same work exists there, stock zh_TW.eucTW on the same text as
// EUC-TW; the plain loops that do the same work, iconv's whole-input Big5
// to EUC-TW conversion and memcpy as references; and the registrar's
// readers in zh_TW.UTF-8 beside libX11's own.
//
//   vozid5-bench [--smoke] [--markdown FILE] [--rounds N]
//                [--module PATH] [--registrar PATH]
//                [--baseline DIR | --baseline-module PATH --baseline-registrar PATH]
//                [--messages FILE] [--manual FILE] [--only PART,...] [--conversions PROCEDURE,...]
//                [--instructions] [--counts FILE]
//                [--prepare-clients DIR] [TEXT-FILE...]
//   vozid5-bench --client DIR [--count COLUMN]    (a whole session's client)
//   vozid5-bench --first-read COLUMN [--title big5-0|cns]   (a first read in a process)
//   vozid5-bench --threads MESSAGES                  (threads at once, in zh_TW.BIG5)
//
// Every comparison is taken round by round in this one process (see
// rounds.h) and printed with its spread; every output is checked against
// iconv's reading of the input, stock's too; then each target is printed
// met or missed, and everything is written as Markdown.  --module and
// --registrar measure other builds; --baseline (a directory holding
// vozid5.so.2 and vozid5-registrar.so) puts an earlier build beside them in
// the same rounds.  --instructions, under callgrind, counts instructions
// instead of timing (scripts/bench.sh runs it, and hands the counts back
// through --counts, for the targets they judge), and --prepare-clients
// writes the whole session's work for clients counted the same way.  --smoke runs everything
// briefly on small inputs, for the test suite: it checks that the
// benchmark runs, never how fast.  --only measures some of the parts:
// texts, session, public, first, threads, room, growth, cold, load; --conversions
// measures some of the conversions on the texts, by procedure.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client.h"
#include "measure.h"
#include "threads.h"

namespace {

using namespace vozid5::bench;

struct options {
    bool smoke = false, instructions = false;
    int rounds = 0;
    std::string markdown;
    builds b{VOZID5_MODULE_PATH, VOZID5_REGISTRAR_PATH, {}, {}};
    std::string messages = VOZID5_MESSAGES_TEXT, manual = VOZID5_MANUAL_TEXT;
    std::vector<std::string> files;
    std::string only;  // the parts measured, by name, comma-separated; all when empty
    std::string conversions;  // the procedures measured on the texts, likewise
    // The processes of the whole session: a first read's, a client's (see
    // client.h), and the work for clients counted apart under callgrind.
    bool first_read = false;
    std::string client_dir, prepare_dir, column, title, threads_text, counts;
};

bool parse_arguments(int argc, char **argv, options &o)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--smoke") {
            o.smoke = true;
        } else if (a == "--instructions") {
            o.instructions = true;
        } else if (a == "--first-read" && has_value) {
            o.first_read = true;
            o.column = argv[++i];
        } else if (a == "--client" && has_value) {
            o.client_dir = argv[++i];
        } else if (a == "--count" && has_value) {
            o.column = argv[++i];
        } else if (a == "--title" && has_value) {
            o.title = argv[++i];
        } else if (a == "--threads" && has_value) {
            o.threads_text = argv[++i];
        } else if (a == "--counts" && has_value) {
            o.counts = argv[++i];
        } else if (a == "--prepare-clients" && has_value) {
            o.prepare_dir = argv[++i];
        } else if (a == "--only" && has_value) {
            o.only = ",";
            o.only += argv[++i];
            o.only += ",";
        } else if (a == "--conversions" && has_value) {
            o.conversions = ",";
            o.conversions += argv[++i];
            o.conversions += ",";
        } else if (a == "--markdown" && has_value) {
            o.markdown = argv[++i];
        } else if (a == "--rounds" && has_value) {
            o.rounds = atoi(argv[++i]);
        } else if (a == "--module" && has_value) {
            o.b.module = argv[++i];
        } else if (a == "--registrar" && has_value) {
            o.b.registrar = argv[++i];
        } else if (a == "--baseline" && has_value) {
            const std::string dir = argv[++i];
            o.b.baseline_module = dir + "/vozid5.so.2";
            o.b.baseline_registrar = dir + "/vozid5-registrar.so";
        } else if (a == "--baseline-module" && has_value) {
            o.b.baseline_module = argv[++i];
        } else if (a == "--baseline-registrar" && has_value) {
            o.b.baseline_registrar = argv[++i];
        } else if (a == "--messages" && has_value) {
            o.messages = argv[++i];
        } else if (a == "--manual" && has_value) {
            o.manual = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            fprintf(stderr, "vozid5-bench: unknown option %s\n", a.c_str());
            return false;
        } else {
            o.files.push_back(a);
        }
    }
    return true;
}

bool read_text(const std::string &path, bytes &text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    text.assign(std::istreambuf_iterator<char>(file), {});
    return !text.empty();
}

// The texts, each held by pointer (the measurements keep their addresses).
struct texts_measured {
    std::vector<std::unique_ptr<input>> all;
    input *synthetic = nullptr, *messages = nullptr, *manual = nullptr, *every = nullptr;
    std::vector<texts_of_a_size> by_size;  // the synthetic text at every size measured for the growth
    std::vector<std::pair<input *, std::string>> tables;  // each with what it is
};

bool make_texts(const options &o, texts_measured &t)
{
    const size_t size = o.smoke ? 4096 : size_t(1) << 20;
    auto add = [&](std::string name, bytes text) {
        t.all.push_back(make_input(std::move(name), std::move(text)));
        return t.all.back().get();
    };
    bytes messages, manual;
    for (const auto &[path, text] : {std::pair{o.messages, &messages}, std::pair{o.manual, &manual}})
        if (!read_text(path, *text)) {
            fprintf(stderr,
                    "no real text at %s: the build makes it from the zh_TW message catalogs and manual pages of "
                    "Debian packages (bash scripts/deps.sh with scripts/packages.sh's bench_packages installs them)\n",
                    path.c_str());
            return false;
        }
    t.messages = add("messages", o.smoke ? prefix_of(messages, size) : messages);
    t.manual = add("manual pages", o.smoke ? prefix_of(manual, size) : manual);
    t.synthetic = add("synthetic text", synthetic_text(size));
    t.tables = {{t.messages, "the Traditional Chinese messages of Debian's " VOZID5_MESSAGES_SOURCE " catalogs"},
                {t.manual, "the Traditional Chinese manual pages of Debian's " VOZID5_MANUAL_SOURCE " (roff)"},
                {t.synthetic, "runs of 1 to 12 mapped Big5 characters between ASCII words, every length, character "
                              "and word drawn at random (fixed seed)"},
                {add("Chinese-only text", chinese_text(size)), "mapped Big5 characters drawn at random"},
                {add("ASCII-only text", ascii_text(size)), "ASCII words drawn at random"},
                {add("alternating text", alternating_text(size)),
                 "single ASCII letters and Big5 characters alternating: the most designations"}};
    for (const std::string &f : o.files) {
        bytes text;
        if (!read_text(f, text)) {
            fprintf(stderr, "cannot read %s\n", f.c_str());
            return false;
        }
        t.tables.push_back({add(f, std::move(text)), "a text named on the command line"});
    }
    t.every = add("every character", every_character_text());
    for (size_t s : o.smoke ? std::vector<size_t>{1 << 10, 4 << 10}
                            : std::vector<size_t>{1 << 10, 64 << 10, 1 << 20, 64 << 20}) {
        texts_of_a_size texts;
        if (s < size)
            for (bytes &piece : pieces_of(t.synthetic->big5, s))
                texts.push_back(add("synthetic text", std::move(piece)));
        else
            texts.push_back(s == size ? t.synthetic : add("synthetic text", synthetic_text(s)));
        t.by_size.push_back(std::move(texts));
    }
    return true;
}

// The counts scripts/bench.sh wrote, a line each: TABLE|ROW|COLUMN|UNITS|COUNT.
bool read_counts(const std::string &path, std::map<std::string, double> &counts)
{
    std::ifstream file(path);
    if (!file.is_open()) {
        fprintf(stderr, "vozid5-bench: cannot read the counts %s\n", path.c_str());
        return false;
    }
    for (std::string line; std::getline(file, line);) {
        const size_t count_at = line.rfind('|'), units_at = count_at != std::string::npos ? line.rfind('|', count_at - 1)
                                                                                            : std::string::npos;
        if (units_at == std::string::npos)
            continue;
        const double units = atof(line.c_str() + units_at + 1), count = atof(line.c_str() + count_at + 1);
        if (units > 0)
            counts[line.substr(0, units_at)] = count / units;
    }
    return true;
}

// Whether a part is measured, and if so, says so on standard error.
bool measuring(const options &o, const char *part, const char *what)
{
    std::string name = ",";
    name += part;
    name += ",";
    if (!o.only.empty() && o.only.find(name) == std::string::npos)
        return false;
    fprintf(stderr, "vozid5-bench: %s\n", what);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    options o;
    if (!parse_arguments(argc, argv, o))
        return 2;
    if (o.first_read)
        return first_read_child(o.column, o.title);
    if (!o.threads_text.empty())
        return threads_child(o.threads_text);
    if (!o.client_dir.empty())
        return client_main(o.client_dir, o.column);
    if (!open_sides(o.b))
        return 1;
    texts_measured t;
    if (!make_texts(o, t))
        return 1;
    const plain_loops plain;
    if (!o.prepare_dir.empty())
        return prepare_session_work(*t.messages, o.prepare_dir) ? 0 : 1;
    if (o.instructions) {
        count_instructions({t.messages, t.manual, t.synthetic}, plain);
        return 0;
    }

    settings s;
    s.smoke = o.smoke;
    s.conversions = o.conversions;
    s.rounds = o.rounds > 0 ? o.rounds : o.smoke ? 2 : 21;
    s.few_rounds = o.smoke ? 1 : std::max(3, s.rounds / 3);
    s.floor_ns = o.smoke ? 1e4 : 2e6;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    s.self = n > 0 ? std::string(self, size_t(n)) : argv[0];
    s.measured = o.b;

    figures f;
    f.measured = o.b;
    if (!o.counts.empty() && !read_counts(o.counts, f.counts))
        return 1;
    f.rounds = s.rounds;
    // The loads (and the first conversions after them) come last: after
    // them, libX11 was measured to take several times longer to open a
    // converter (1.3 µs before, 7 µs after, for Compound Text in
    // zh_TW.UTF-8), which would weigh on the rows that open one per text.
    for (const auto &[in, about] : t.tables) {
        if (!measuring(o, "texts", ("the " + in->name).c_str()))
            break;
        text_figures tf = measure_text(*in, plain, s);
        tf.about = about;
        tf.real = in == t.messages || in == t.manual;
        tf.text_class = in->name == "Chinese-only text" || in->name == "ASCII-only text" || in == t.synthetic;
        f.texts.push_back(std::move(tf));
    }
    if (measuring(o, "session", "the whole session"))
        f.session = measure_session(*t.messages, s);
    if (measuring(o, "public", "the public calls")) {
        f.public_calls = measure_public_calls({t.messages, t.manual}, *t.messages, s);
        if (f.public_calls.empty())
            f.notes.push_back("No X display ($DISPLAY): the public calls were not measured.");
    }
    if (measuring(o, "first", "the first read in a process"))
        f.first = measure_first_read(s);
    if (measuring(o, "threads", "threads at once")) {
        if (getenv("DISPLAY") != nullptr)
            f.threads = measure_threads(s.self, o.messages, o.b.registrar, o.b.module, s.smoke ? 1 : 5);
        else
            f.notes.push_back("No X display ($DISPLAY): the threads at once were not measured.");
    }
    if (measuring(o, "room", "little room"))
        f.room = measure_room(s);
    if (measuring(o, "growth", "the growth"))
        f.growth = measure_growth(t.by_size, s);
    if (measuring(o, "cold", "the cold memo")) {
        f.cold = measure_cold(*t.every, s);
        f.cold_characters = t.every->characters;
    }
    if (measuring(o, "load", "the load"))
        f.load = measure_loading(s);

    const std::string md = report(f);
    printf("\n%s", md.c_str());
    if (!o.markdown.empty())
        std::ofstream(o.markdown) << md;
    return 0;
}
