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
#include <string.h>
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
    // each in its client, each read as `reader` (stock zh_TW.UTF-8 unless
    // named) reads.
    std::vector<sized_side> sides_of(const std::vector<size_t> &work, const std::vector<std::string> &labels,
                                     const side *reader = &sides.stock_utf8)
    {
        std::vector<sized_side> list;
        for (size_t c = 0; c < clients_.size() && c < labels.size(); c++) {
            client *cl = clients_[c].get();
            sized_side sd{labels[c], reader, "compoundText", nullptr, {}, {}, {}};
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
    const char *locale = "zh_TW.UTF-8";      // whose clients read it
    const side *reader = &sides.stock_utf8;  // how their output is read
    bool multibyte_only = false;             // where the other types cannot be read back here
};

// Latin-1 as Compound Text with a designation every 7 bytes, ESC ( B and
// ESC - A in turn, as writers that designate before every run write it:
// each the set already there, so that libX11 reads the text whole.
bytes latin1_designated(const bytes &latin1)
{
    bytes ct;
    for (size_t i = 0; i < latin1.size(); i += 7) {
        ct += (i / 7) % 2 == 0 ? "\x1b(B" : "\x1b-A";
        ct += latin1.substr(i, 7);
    }
    return ct;
}

// Stock zh_TW.eucTW's Compound Text of Big5 text (as EUC-TW): CNS 11643
// planes 1 and 2 in G1.
bytes euc_ct(const bytes &big5)
{
    return collect(open(sides.stock_euc, "multiByte", "compoundText"), of_bytes(iconv_all("EUC-TW", "BIG5", big5)),
                   "multiByte", "compoundText")
        .data;
}

// The lines of Big5 text that a side's decoder reads whole from the
// Compound Text `ct_of` makes of them.  A line of the messages holds
// characters libX11's own Big5 table lacks (its segment is lost whole); a
// text holding it is not one libX11 reads itself, and its row would
// measure the readers' reading of what libX11 loses instead.
bytes read_whole_by(const side &reader, const char *to, const bytes &big5, bytes (*ct_of)(const bytes &))
{
    XlcConv conv = open(reader, "compoundText", to);
    std::vector<char> area;
    bytes kept;
    for (size_t start = 0; start < big5.size();) {
        const size_t newline = big5.find('\n', start);
        const size_t end = newline == bytes::npos ? big5.size() : newline + 1;
        const bytes line = big5.substr(start, end - start);
        bytes ct = ct_of(line);
        area.resize(ct.size() * 4 + 64);
        XPointer from = ct.data(), to_area = area.data();
        int from_left = static_cast<int>(ct.size()), to_left = static_cast<int>(area.size());
        _XlcResetConverter(conv);
        if (_XlcConvert(conv, &from, &from_left, &to_area, &to_left, nullptr, 0) == 0 && from_left == 0)
            kept += line;
        start = end;
    }
    return kept;
}

// What libX11 reads itself: in zh_TW.UTF-8, Latin-1 (without designations
// and with) and stock zh_TW.big5's big5-0 segments of the lines of the
// messages that it reads whole; in zh_TW.EUC-TW, stock zh_TW.eucTW's own
// CNS 11643 of the lines it reads whole (it writes plane 3 as no reader
// reads it), into multibyte text alone: stock zh_TW.eucTW's UTF-8 of it
// loses characters, and its wide characters are the C library's of
// EUC-TW, which this process, in Big5, cannot read back.
std::vector<session_text> session_texts(const input &messages)
{
    static const bytes readable = read_whole_by(sides.stock_utf8, "utf8String", messages.big5, stock_ct);
    static const bytes readable_euc = read_whole_by(sides.stock_euc, "multiByte", messages.big5, euc_ct);
    auto of_titles = [](const std::vector<form> &forms) {
        std::vector<bytes> t;
        for (const form &f : forms)
            t.push_back(f.data);
        return t;
    };
    return {{"Latin-1", of_titles(titles(latin1_text(64 * title_size), [](const bytes &p) { return p; }, title_size)),
             [](size_t n) { return latin1_text(n); }},
            {"Latin-1 with a designation every 7 bytes",
             of_titles(titles(latin1_text(64 * title_size), latin1_designated, title_size)),
             [](size_t n) { return latin1_designated(latin1_text(n * 7 / 10)); }},
            {"big5-0 (the messages)", of_titles(titles(readable, stock_ct, title_size)),
             [](size_t n) { return stock_ct(repeated_to(readable, n * 3 / 4)); }},
            {"CNS 11643 (the messages) in zh_TW.EUC-TW", of_titles(titles(readable_euc, euc_ct, title_size)),
             [](size_t n) { return euc_ct(repeated_to(readable_euc, n * 4 / 5)); }, "zh_TW.EUC-TW", &sides.stock_euc,
             true}};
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
        std::string stock;
        const side *reader;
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
            if (t.multibyte_only && strcmp(to, "multiByte") != 0)
                continue;
            session_row r{t.name, to, {}, measured, std::string("stock ") + t.locale, t.reader};
            r.work.push_back(clients.add({work_kind::text, to, t.titles, {}, {}, 1, t.locale}));
            for (const bytes &text : long_texts)
                r.work.push_back(clients.add({work_kind::text, to, {text}, {}, {}, 1, t.locale}));
            rows.push_back(std::move(r));
        }
    }
    std::vector<sized_rows> all;
    if (!clients.start())
        return all;
    for (const session_row &r : rows)
        all.push_back(run_sized(std::string("compoundText to ") + r.to, r.text, r.sizes,
                                clients.sides_of(r.work, {r.stock, "readers", "baseline readers"}, r.reader), s,
                                s.rounds));
    return all;
}

bool prepare_session_work(const input &messages, const std::string &dir)
{
    std::vector<client_work> work;
    for (const session_text &t : session_texts(messages))
        for (const char *to : readers_ways) {
            if (t.multibyte_only && strcmp(to, "multiByte") != 0)
                continue;
            const std::string table = std::string("Whole session: instructions per call of compoundText to ") + to +
                                      " (per byte for the long text)";
            work.push_back({work_kind::text, to, t.titles, table, std::string(t.name) + " title",
                            double(t.titles.size()), t.locale});
            const bytes text = t.long_text(65536);
            work.push_back({work_kind::text, to, {text}, table,
                            std::string(t.name) + ", " + std::to_string(text.size()) + " bytes", double(text.size()),
                            t.locale});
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

// The module's title as it writes it: 視窗標題 in CNS 11643 plane 1, then
// " Big5": 20 bytes, which stock zh_TW.UTF-8 cannot read.
form cns_title() { return of_bytes("\x1b$)G\xe1\xfe\xe1\xa7\xed\xba\xf7\xee\x1b(B Big5"); }

// The titles read in a fresh process: stock's big5-0 title by its
// converter alone, as the first Compound Text a whole session's client
// reads; the module's CNS 11643 title through XmbTextPropertyToTextList,
// as a window manager in zh_TW.UTF-8 reads a Big5 program's.
struct first_title {
    const char *name;
    form (*text)();
    bool public_call;
    const char *table;  // of its instructions
};
constexpr first_title first_titles[] = {
    {"big5-0", big5_0_title, false, "First Compound Text read in a process"},
    {"cns", cns_title, true, "The module's CNS 11643 title read in zh_TW.UTF-8 through XmbTextPropertyToTextList"},
};
constexpr long later_reads = 100;

}  // namespace

int first_read_child(const std::string &column, const std::string &title)
{
    const first_title *t = &first_titles[0];
    for (const first_title &candidate : first_titles)
        if (title == candidate.name)
            t = &candidate;
    // As a client opens its locale, the registrar preloaded or not.
    XLCd lcd = _XOpenLC(const_cast<char *>("zh_TW.UTF-8"));
    if (lcd == nullptr || (t->public_call && !open_display()))
        return 1;
    const form text = t->text();
    const auto read = [&] {
        if (t->public_call)
            from_compound_text(lcd, client_text::multibyte, text.data);
        else
            text_call(lcd, "compoundText", "multiByte", text);
    };
    const long loads = locale_loads();
    start_counting();
    const double t0 = now_ns();
    read();
    const double t1 = now_ns();
    write_count(t->table, "the first read", column, 1);
    const long built = locale_loads() - loads;
    start_counting();
    const double t2 = now_ns();
    for (long i = 0; i < later_reads; i++)
        read();
    const double t3 = now_ns();
    write_count(t->table, "a later read", column, double(later_reads));
    printf("%.0f %.0f %ld\n", t1 - t0, (t3 - t2) / double(later_reads), built);
    return 0;
}

std::vector<first_read> measure_first_read(const settings &s)
{
    const builds &b = s.measured;
    std::vector<first_read> all;
    for (const first_title &title : first_titles) {
        if (title.public_call && !open_display())
            continue;
        first_read f;
        f.text = std::string(title.public_call ? "the module's CNS 11643 title" : "a big5-0 title") + " of " +
                 std::to_string(title.text().data.size()) + " bytes" +
                 (title.public_call ? ", through XmbTextPropertyToTextList" : "");
        f.public_call = title.public_call;
        struct variant {
            std::string registrar, module;
            series *first, *later;
            long *loads;
        };
        std::vector<variant> variants = {{"", b.module, &f.stock, &f.stock_later, &f.stock_loads},
                                         {b.registrar, b.module, &f.registrar, &f.registrar_later, &f.registrar_loads}};
        if (!b.baseline_registrar.empty())
            variants.push_back({b.baseline_registrar, b.baseline_module.empty() ? b.module : b.baseline_module,
                                &f.baseline, &f.baseline_later, &f.baseline_loads});
        for (int r = 0; r < s.rounds; r++)
            for (size_t k = 0; k < variants.size(); k++) {
                const variant &v = variants[(k + size_t(r)) % variants.size()];
                const std::string preload =
                    v.registrar.empty() ? "" : "LD_PRELOAD='" + v.registrar + "' VOZID5_MODULE='" + v.module + "' ";
                const std::string command =
                    preload + "'" + s.self + "' --first-read - --title " + title.name + " 2>/dev/null";
                FILE *child = popen(command.c_str(), "r");
                double first = NAN, later = NAN;
                long loads = -1;
                if (child == nullptr || fscanf(child, "%lf %lf %ld", &first, &later, &loads) != 3)
                    first = later = NAN;
                if (child != nullptr)
                    pclose(child);
                v.first->push_back(first);
                v.later->push_back(later);
                *v.loads = loads;
            }
        all.push_back(std::move(f));
    }
    return all;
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
    struct title_row {
        std::string call, text;
        size_t work;
        const session_text *t;
    };
    const std::vector<session_text> texts_read = session_texts(messages);
    std::vector<title_row> rows;
    for (const session_text &t : texts_read)
        for (const call &c : calls_made)
            if (!c.to_ct && (!t.multibyte_only || c.type == client_text::multibyte))
                rows.push_back({std::string(c.name) + " in " + t.locale, t.name + std::string(" titles"),
                                clients.add({work_kind::public_call, c.client_type, t.titles, {}, {}, 1, t.locale}),
                                &t});
    if (!clients.start())
        return all;
    for (const title_row &r : rows)
        all.push_back(run_sized(r.call, r.text, {title_size},
                                clients.sides_of({r.work}, {std::string("stock ") + r.t->locale, "readers",
                                                            "baseline readers"},
                                                 r.t->reader),
                                s, s.rounds));
    return all;
}

}  // namespace vozid5::bench
