// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Callers as they meet the converters outside a table of whole texts: a
// caller with little room, call after call; the whole session's readers
// beside libX11 alone, for texts libX11 reads itself; the first Compound
// Text read in a fresh process; libX11's public calls on small pieces.
// The whole session is measured in clients of its own (client.h).
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "client.h"
#include "instructions.h"
#include "interpose.h"
#include "measure.h"
#include "public_calls.h"

namespace vozid5::bench {
namespace {

constexpr int little_room = 64;  // units per call
constexpr size_t title_size = 20;

// One side of a sized row: whose encodings and wide characters its output
// is read by, the types, the texts it reads at each size (a few small
// titles at the smallest), and how it runs: its work at a size run so many
// times, in nanoseconds, and its output of the first text.
struct sized_side {
    std::string label;
    const side *s;
    const char *from, *to;
    std::vector<std::vector<form>> texts;  // by size
    std::function<double(size_t size, long runs)> timed;
    std::function<form()> output;
};

using sized_run_proc = std::function<void(const side &, const char *from, const char *to, const form &)>;

// A side run in this process: `run` for each text, `output` of the first.
sized_side here(std::string label, const side &s, const char *from, const char *to,
                std::vector<std::vector<form>> texts, sized_run_proc run,
                std::function<form(const side &, const char *, const char *, const form &)> output)
{
    auto all = std::make_shared<const std::vector<std::vector<form>>>(std::move(texts));
    sized_side sd{std::move(label), &s, from, to, *all, {}, {}};
    sd.timed = [all, &s, from, to, run](size_t size, long runs) {
        const double t0 = now_ns();
        for (long i = 0; i < runs; i++)
            for (const form &f : (*all)[size])
                run(s, from, to, f);
        return now_ns() - t0;
    };
    sd.output = [all, &s, from, to, output] { return output(s, from, to, all->front().front()); };
    return sd;
}

size_t bytes_of(const std::vector<form> &texts)
{
    size_t n = 0;
    for (const form &f : texts)
        n += f.data.size();
    return std::max<size_t>(n, 1);
}

// Every side at every size in the same rounds; the output of the first
// text at the smallest size checked against the reading of its input.  A
// side is not run at the next size when one run there could take longer
// than a few seconds, were its time to grow with the square of the size
// (which is what a caller with little room meets when a converter scans
// ahead at every call), nor in rounds at a size where its first run took
// that long: its figures there stay empty, and a note says so.
sized_rows run_sized(std::string what, std::string text, const std::vector<size_t> &sizes,
                     const std::vector<sized_side> &list, const settings &s, int rounds)
{
    sized_rows rows{std::move(what), std::move(text), sizes, {}, {}, {}};
    for (size_t i = 0; i < sizes.size(); i++)
        rows.calls.push_back(list.empty() ? 0 : long(list.front().texts[i].size()));
    const double budget_ns = s.smoke ? 2e8 : 8e9;
    std::vector<timed_run> runs;
    std::vector<std::pair<size_t, size_t>> measured;  // (side, size) of each run
    for (size_t k = 0; k < list.size(); k++) {
        const sized_side &sd = list[k];
        sized_run r{sd.label, std::vector<series>(sizes.size()), std::nullopt};
        const form &first = sd.texts.front().front();
        const conversion way{"", sd.from, sd.to};
        r.output = compare(read_form(*sd.s, sd.from, first), read_form(*sd.s, sd.to, sd.output()),
                           lacking_on_way(*sd.s, way));
        for (size_t i = 0; i < sizes.size(); i++) {
            const double t = sd.timed(i, 1);
            if (t > budget_ns) {
                rows.notes.push_back(sd.label + ": not run in rounds at " + std::to_string(sizes[i]) +
                                     " bytes and more, where one run took " + format("%.1f", t / 1e9) + " s");
                break;
            }
            runs.push_back([&sd, i](long n) { return sd.timed(i, n); });
            measured.push_back({k, i});
            if (i + 1 == sizes.size())
                break;
            // As if quadratic: a converter that is not stays far below.
            const double scale = double(bytes_of(sd.texts[i + 1])) / double(bytes_of(sd.texts[i])),
                         next = t * scale * scale;
            if (next > budget_ns) {
                rows.notes.push_back(sd.label + ": not run at " + std::to_string(sizes[i + 1]) +
                                     " bytes and more, where one run could take " + format("%.1f", next / 1e9) +
                                     " s (at " + std::to_string(sizes[i]) + " bytes one took " +
                                     format("%.2f", t / 1e9) + " s)");
                break;
            }
        }
        rows.sides.push_back(std::move(r));
    }
    const std::vector<series> times = in_rounds(runs, rounds, s.floor_ns);
    for (size_t j = 0; j < measured.size(); j++)
        rows.sides[measured[j].first].ns[measured[j].second] = times[j];
    return rows;
}

// The whole session's clients: libX11 alone, with the registrar, with the
// baseline registrar, sharing one directory of work written before they
// start.
class session_clients {
public:
    explicit session_clients(const settings &s) : s_(s)
    {
        char dir[] = "/tmp/vozid5-bench.XXXXXX";
        if (mkdtemp(dir) != nullptr)
            dir_ = dir;
    }
    ~session_clients()
    {
        clients_.clear();
        if (!dir_.empty())
            system(("rm -rf '" + dir_ + "'").c_str());
    }
    // The work's number, for the sides made once the clients have started.
    size_t add(client_work w)
    {
        work_.push_back(std::move(w));
        return work_.size() - 1;
    }
    bool start()
    {
        if (dir_.empty() || !write_work(dir_, work_))
            return false;
        const builds &b = s_.measured;
        clients_.push_back(std::make_unique<client>(s_.self, dir_, "", b.module));
        clients_.push_back(std::make_unique<client>(s_.self, dir_, b.registrar, b.module));
        if (!b.baseline_registrar.empty())
            clients_.push_back(std::make_unique<client>(s_.self, dir_, b.baseline_registrar,
                                                        b.baseline_module.empty() ? b.module : b.baseline_module));
        for (const auto &c : clients_)
            if (!c->ready())
                return false;
        return true;
    }
    // The sides of a piece of work at every size (its numbers by size),
    // each in its client, each read as stock zh_TW.UTF-8 reads.
    std::vector<sized_side> sides_of(const std::vector<size_t> &work, const std::vector<std::string> &labels)
    {
        std::vector<sized_side> list;
        for (size_t c = 0; c < clients_.size() && c < labels.size(); c++) {
            client *cl = clients_[c].get();
            sized_side sd{labels[c], &sides.stock_utf8, "compoundText", nullptr, {}, {}, {}};
            const client_work &first = work_[work.front()];
            sd.to = first.to == "wideChar" ? "wideChar" : first.to == "utf8String" ? "utf8String" : "multiByte";
            for (size_t id : work) {
                sd.texts.emplace_back();
                for (const bytes &t : work_[id].texts)
                    sd.texts.back().push_back(form{t, 1, {}});
            }
            sd.timed = [cl, work](size_t size, long runs) { return cl->time(work[size], runs); };
            const std::string to = first.to, dir = dir_;
            const size_t id = work.front();
            sd.output = [cl, id, to, dir] { return cl->output(id, to, dir); };
            list.push_back(std::move(sd));
        }
        return list;
    }

private:
    const settings &s_;
    std::string dir_;
    std::vector<client_work> work_;
    std::vector<std::unique_ptr<client>> clients_;
};

form of_bytes(const bytes &b) { return form{b, 1, {}}; }

// Big5 text of `size` bytes from `text`, repeated as often as it takes.
bytes repeated_to(const bytes &text, size_t size)
{
    bytes t;
    while (t.size() < size)
        t += text;
    return prefix_of(t, size);
}

// Stock zh_TW.big5's Compound Text of Big5 text: big5-0 segments.
bytes stock_ct(const bytes &big5)
{
    return collect(open(sides.stock_big5, "multiByte", "compoundText"), of_bytes(big5), "multiByte", "compoundText").data;
}

// The lines of Big5 text whose big5-0 segments libX11 in zh_TW.UTF-8 reads
// whole.  A line of the messages holds characters libX11's own Big5 table
// lacks (its segment is lost whole); a text holding it is not one libX11
// reads itself, and its row would measure the readers' reading of what
// libX11 loses instead.
bytes read_whole_by_libx11(const bytes &big5)
{
    XlcConv conv = open(sides.stock_utf8, "compoundText", "utf8String");
    std::vector<char> area;
    bytes kept;
    for (size_t start = 0; start < big5.size();) {
        const size_t newline = big5.find('\n', start);
        const size_t end = newline == bytes::npos ? big5.size() : newline + 1;
        const bytes line = big5.substr(start, end - start);
        bytes ct = stock_ct(line);
        area.resize(ct.size() * 4 + 64);
        XPointer from = ct.data(), to = area.data();
        int from_left = static_cast<int>(ct.size()), to_left = static_cast<int>(area.size());
        _XlcResetConverter(conv);
        if (_XlcConvert(conv, &from, &from_left, &to, &to_left, nullptr, 0) == 0 && from_left == 0)
            kept += line;
        start = end;
    }
    return kept;
}

// 64 Compound Text titles as near `size` bytes as can be found, each the
// `ct_of` of a piece of `text`.
std::vector<form> titles(const bytes &text, const std::function<bytes(const bytes &)> &ct_of, size_t size)
{
    std::vector<bytes> near;
    for (size_t piece = 1; piece <= size; piece++)
        for (const bytes &p : pieces_of(prefix_of(text, 16 * 1024), piece))
            if (bytes ct = ct_of(p); ct.size() + 4 >= size && ct.size() <= size + 4)
                near.push_back(std::move(ct));
    auto distance = [size](const bytes &ct) { return ct.size() > size ? ct.size() - size : size - ct.size(); };
    std::stable_sort(near.begin(), near.end(), [&](const bytes &a, const bytes &b) { return distance(a) < distance(b); });
    std::vector<form> t;
    for (size_t i = 0; i < near.size() && i < 64; i++)
        t.push_back(of_bytes(near[i]));
    return t;
}

const char *const readers_ways[] = {"multiByte", "wideChar", "utf8String"};

}  // namespace

std::vector<sized_rows> measure_room(const settings &s)
{
    const std::vector<size_t> sizes = s.smoke ? std::vector<size_t>{4096, 16384}
                                              : std::vector<size_t>{256 << 10, 1 << 20, 4 << 20};
    std::vector<sized_rows> all;
    const sized_run_proc in_room = [](const side &sd, const char *from, const char *to, const form &f) {
        run_in_room(open(sd, from, to), f, little_room, to);
    };
    const auto kept = [](const side &sd, const char *from, const char *to, const form &f) {
        form out;
        out.unit = unit_of(to);
        run_in_room(open(sd, from, to), f, little_room, to, &out);
        return out;
    };
    const std::pair<const char *, bytes (*)(size_t)> kinds[] = {{"ASCII", ascii_text}, {"synthetic", synthetic_text}};
    std::vector<std::unique_ptr<input>> inputs[2];
    for (size_t k = 0; k < 2; k++)
        for (size_t size : sizes)
            inputs[k].push_back(make_input(kinds[k].first, kinds[k].second(size)));
    auto forms_of = [&](size_t k, const side &writer) {
        std::vector<std::vector<form>> f;
        for (const auto &in : inputs[k])
            f.push_back({in->of(writer, "compoundText")});
        return f;
    };
    // The readers in zh_TW.UTF-8, on the module's Compound Text (which
    // they read with the module's decoder) and on stock Big5's (which they
    // hand to libX11), beside libX11 alone on stock Big5's; their work
    // written before their clients start.
    session_clients clients(s);
    struct readers_row {
        size_t kind;
        const char *to;
        std::vector<size_t> module_text, stock_text;
    };
    std::vector<readers_row> readers_rows;
    for (size_t k = 0; k < 2; k++)
        for (const char *to : readers_ways) {
            readers_row r{k, to, {}, {}};
            for (size_t i = 0; i < sizes.size(); i++) {
                r.module_text.push_back(clients.add({work_kind::room, to, {inputs[k][i]->of(sides.module, "compoundText").data}}));
                r.stock_text.push_back(clients.add({work_kind::room, to, {inputs[k][i]->of(sides.stock_big5, "compoundText").data}}));
            }
            readers_rows.push_back(std::move(r));
        }
    const bool started = clients.start();
    size_t next = 0;
    for (size_t k = 0; k < 2; k++) {
        // The module's decoders in zh_TW.BIG5, each reading its own side's
        // Compound Text.
        for (const char *to : readers_ways) {
            std::vector<sized_side> list;
            for (const side *sd : {&sides.module, &sides.baseline, &sides.stock_big5})
                if (sd->lcd != nullptr && open(*sd, "compoundText", to) != nullptr)
                    list.push_back(here(sd->label, *sd, "compoundText", to, forms_of(k, *sd), in_room, kept));
            all.push_back(run_sized(std::string("compoundText to ") + to + " in zh_TW.BIG5", kinds[k].first, sizes, list,
                                    s, s.few_rounds));
        }
        for (size_t j = 0; j < 3 && started; j++, next++) {
            const readers_row &r = readers_rows[next];
            std::vector<sized_side> list = clients.sides_of(r.stock_text, {"stock zh_TW.UTF-8, stock's text"});
            for (sized_side &sd : clients.sides_of(r.module_text, {"", "readers, the module's text",
                                                                  "baseline readers, the module's text"}))
                if (!sd.label.empty())
                    list.push_back(std::move(sd));
            for (sized_side &sd : clients.sides_of(r.stock_text, {"", "readers, stock's text"}))
                if (!sd.label.empty())
                    list.push_back(std::move(sd));
            all.push_back(run_sized(std::string("compoundText to ") + r.to + " in zh_TW.UTF-8", kinds[k].first, sizes,
                                    list, s, s.few_rounds));
        }
    }
    return all;
}

namespace {

struct session_text {
    const char *name;
    std::vector<bytes> titles;          // of about title_size bytes
    std::function<bytes(size_t)> long_text;  // of about that many bytes
};

// What libX11 reads itself in zh_TW.UTF-8: Latin-1, and stock zh_TW.big5's
// big5-0 segments of the lines of the messages that it reads whole.
std::vector<session_text> session_texts(const input &messages)
{
    static const bytes readable = read_whole_by_libx11(messages.big5);
    auto of_titles = [](const std::vector<form> &forms) {
        std::vector<bytes> t;
        for (const form &f : forms)
            t.push_back(f.data);
        return t;
    };
    return {{"Latin-1", of_titles(titles(latin1_text(64 * title_size), [](const bytes &p) { return p; }, title_size)),
             [](size_t n) { return latin1_text(n); }},
            {"big5-0 (the messages)", of_titles(titles(readable, stock_ct, title_size)),
             [](size_t n) { return stock_ct(repeated_to(readable, n * 3 / 4)); }}};
}

size_t mean_size(const std::vector<bytes> &texts)
{
    size_t n = 0;
    for (const bytes &t : texts)
        n += t.size();
    return texts.empty() ? 0 : n / texts.size();
}

}  // namespace

std::vector<sized_rows> measure_session(const input &messages, const settings &s)
{
    const std::vector<size_t> sizes = s.smoke ? std::vector<size_t>{title_size, 4096}
                                              : std::vector<size_t>{title_size, 4096, 65536, 1 << 20};
    session_clients clients(s);
    struct session_row {
        std::string text;
        const char *to;
        std::vector<size_t> work, sizes;
    };
    std::vector<session_row> rows;
    for (const session_text &t : session_texts(messages)) {
        std::vector<size_t> measured = {mean_size(t.titles)};
        std::vector<bytes> long_texts;
        for (size_t i = 1; i < sizes.size(); i++) {
            long_texts.push_back(t.long_text(sizes[i]));
            measured.push_back(long_texts.back().size());
        }
        for (const char *to : readers_ways) {
            session_row r{t.name, to, {}, measured};
            r.work.push_back(clients.add({work_kind::text, to, t.titles}));
            for (const bytes &text : long_texts)
                r.work.push_back(clients.add({work_kind::text, to, {text}}));
            rows.push_back(std::move(r));
        }
    }
    std::vector<sized_rows> all;
    if (!clients.start())
        return all;
    for (const session_row &r : rows)
        all.push_back(run_sized(std::string("compoundText to ") + r.to, r.text, r.sizes,
                                clients.sides_of(r.work, {"stock zh_TW.UTF-8", "readers", "baseline readers"}), s,
                                s.rounds));
    return all;
}

bool prepare_session_work(const input &messages, const std::string &dir)
{
    std::vector<client_work> work;
    for (const session_text &t : session_texts(messages))
        for (const char *to : readers_ways) {
            const std::string table = std::string("Whole session: instructions per call of compoundText to ") + to +
                                      " in zh_TW.UTF-8 (per byte for the long text)";
            work.push_back({work_kind::text, to, t.titles, table, std::string(t.name) + " title",
                            double(t.titles.size())});
            const bytes text = t.long_text(65536);
            work.push_back({work_kind::text, to, {text}, table,
                            std::string(t.name) + ", " + std::to_string(text.size()) + " bytes", double(text.size())});
        }
    return write_work(dir, work);
}

namespace {

// A stock-readable title: Chinese in a big5-0 segment, then ASCII.
form big5_0_title()
{
    const bytes big5 = iconv_all("BIG5", "UTF-8", "視窗標題");
    const size_t length = 7 + big5.size();  // the name, STX and the text
    bytes ct = "\x1b%/2";
    ct += char(0x80 | length / 128);
    ct += char(0x80 | length % 128);
    ct += "big5-0\x02" + big5 + " Big5";
    return of_bytes(ct);
}

}  // namespace

int first_read_child(const std::string &column)
{
    // As a client opens its locale, the registrar preloaded or not.
    XLCd lcd = _XOpenLC(const_cast<char *>("zh_TW.UTF-8"));
    if (lcd == nullptr)
        return 1;
    const form title = big5_0_title();
    const long loads = locale_loads();
    start_counting();
    const double t0 = now_ns();
    text_call(lcd, "compoundText", "multiByte", title);
    const double t1 = now_ns();
    write_count("First Compound Text read in a process", "the first read", column, 1);
    const long built = locale_loads() - loads;
    start_counting();
    const double t2 = now_ns();
    text_call(lcd, "compoundText", "multiByte", title);
    const double t3 = now_ns();
    write_count("First Compound Text read in a process", "the second read", column, 1);
    printf("%.0f %.0f %ld\n", t1 - t0, t3 - t2, built);
    return 0;
}

first_read measure_first_read(const settings &s)
{
    const builds &b = s.measured;
    first_read f;
    f.text = "a big5-0 title of " + std::to_string(big5_0_title().data.size()) + " bytes";
    struct variant {
        std::string registrar, module;
        series *times;
        long *loads;
    };
    std::vector<variant> variants = {{"", b.module, &f.stock, &f.stock_loads},
                                     {b.registrar, b.module, &f.registrar, &f.registrar_loads}};
    if (!b.baseline_registrar.empty())
        variants.push_back({b.baseline_registrar, b.baseline_module.empty() ? b.module : b.baseline_module, &f.baseline,
                            &f.baseline_loads});
    for (int r = 0; r < s.rounds; r++)
        for (size_t k = 0; k < variants.size(); k++) {
            const variant &v = variants[(k + size_t(r)) % variants.size()];
            const std::string preload =
                v.registrar.empty() ? "" : "LD_PRELOAD='" + v.registrar + "' VOZID5_MODULE='" + v.module + "' ";
            const std::string command = preload + "'" + s.self + "' --first-read -";
            FILE *child = popen(command.c_str(), "r");
            double first = NAN, second = NAN;
            long loads = -1;
            if (child == nullptr || fscanf(child, "%lf %lf %ld", &first, &second, &loads) != 3)
                first = NAN;
            if (child != nullptr)
                pclose(child);
            v.times->push_back(first);
            *v.loads = loads;
        }
    return f;
}

std::vector<sized_rows> measure_public_calls(const std::vector<const input *> &texts, const input &messages,
                                             const settings &s)
{
    std::vector<sized_rows> all;
    if (!open_display())
        return all;
    constexpr size_t piece_size = 64;
    struct call {
        const char *name;
        client_text type;
        bool to_ct;
        const char *client_type;  // libX11's name of the client's text
    };
    const call calls_made[] = {
        {"XmbTextListToTextProperty", client_text::multibyte, true, "multiByte"},
        {"XmbTextPropertyToTextList", client_text::multibyte, false, "multiByte"},
        {"XwcTextListToTextProperty", client_text::wide, true, "wideChar"},
        {"XwcTextPropertyToTextList", client_text::wide, false, "wideChar"},
        {"Xutf8TextListToTextProperty", client_text::utf8, true, "utf8String"},
        {"Xutf8TextPropertyToTextList", client_text::utf8, false, "utf8String"},
    };
    const auto output = [](const side &sd, const char *from, const char *to, const form &f) {
        return collect(open(sd, from, to), f, from, to);
    };
    for (const input *text : texts) {
        // The first pieces of the text, each a text of its own.
        std::vector<std::unique_ptr<input>> pieces;
        for (const bytes &p : pieces_of(prefix_of(text->big5, s.smoke ? 4096 : 65536), piece_size))
            pieces.push_back(make_input(text->name, p));
        for (const call &c : calls_made) {
            std::vector<sized_side> list;
            for (const side *sd : {&sides.module, &sides.baseline, &sides.stock_big5}) {
                if (sd->lcd == nullptr)
                    continue;
                std::vector<std::vector<form>> forms(1);
                for (const auto &p : pieces) {
                    const bytes client = p->of(*sd, c.client_type).data;
                    forms[0].push_back(c.to_ct ? form{client, unit_of(c.client_type), {}}
                                               : of_bytes(to_compound_text(sd->lcd, client_text::multibyte, p->big5)));
                }
                const client_text type = c.type;
                const bool to_ct = c.to_ct;
                const sized_run_proc run = [type, to_ct](const side &side_of, const char *, const char *, const form &f) {
                    if (to_ct)
                        to_compound_text(side_of.lcd, type, f.data);
                    else
                        from_compound_text(side_of.lcd, type, f.data);
                };
                list.push_back(here(sd->label, *sd, c.to_ct ? c.client_type : "compoundText",
                                    c.to_ct ? "compoundText" : c.client_type, std::move(forms), run, output));
            }
            all.push_back(run_sized(c.name, text->name + ", " + std::to_string(piece_size) + "-byte pieces",
                                    {piece_size}, list, s, s.rounds));
        }
    }
    // The whole session's small titles through the public calls, which
    // open a converter for every text, in the session's clients.
    session_clients clients(s);
    std::vector<std::pair<std::string, size_t>> rows;
    for (const session_text &t : session_texts(messages))
        for (const call &c : calls_made)
            if (!c.to_ct)
                rows.push_back({std::string(c.name) + " in zh_TW.UTF-8|" + t.name + " titles",
                                clients.add({work_kind::public_call, c.client_type, t.titles})});
    if (!clients.start())
        return all;
    for (const auto &[name, work] : rows) {
        const size_t bar = name.find('|');
        all.push_back(run_sized(name.substr(0, bar), name.substr(bar + 1), {title_size},
                                clients.sides_of({work}, {"stock zh_TW.UTF-8", "readers", "baseline readers"}), s,
                                s.rounds));
    }
    return all;
}

}  // namespace vozid5::bench
