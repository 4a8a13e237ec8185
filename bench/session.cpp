// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Callers as they meet the converters outside a table of whole texts: a
// caller with little room, call after call; the whole session's readers
// beside libX11 alone, for texts libX11 reads itself; the first Compound
// Text read in a fresh process; libX11's public calls on small pieces.
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include "instructions.h"
#include "interpose.h"
#include "measure.h"
#include "public_calls.h"

namespace vozid5::bench {
namespace {

constexpr int little_room = 64;  // units per call
constexpr size_t title_size = 20;

// One side of a sized row: the locale data and converter, and the form it
// reads at each size (a few small titles at the smallest).
struct sized_side {
    std::string label;
    const side *s;
    const char *from, *to;
    std::vector<std::vector<form>> texts;  // by size
};

using sized_run_proc = std::function<void(const sized_side &, const form &)>;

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
// ahead at every call): its figures there stay empty, and a note says so.
sized_rows run_sized(std::string what, std::string text, const std::vector<size_t> &sizes,
                     const std::vector<sized_side> &list, const sized_run_proc &run,
                     const std::function<form(const sized_side &, const form &)> &output, const settings &s,
                     int rounds)
{
    sized_rows rows{std::move(what), std::move(text), sizes, {}, {}, {}};
    for (size_t i = 0; i < sizes.size(); i++)
        rows.calls.push_back(list.empty() ? 0 : long(list.front().texts[i].size()));
    const double budget_ns = s.smoke ? 2e8 : 8e9;
    std::vector<std::function<void()>> runs;
    std::vector<std::pair<size_t, size_t>> measured;  // (side, size) of each run
    for (size_t k = 0; k < list.size(); k++) {
        const sized_side &sd = list[k];
        sized_run r{sd.label, std::vector<series>(sizes.size()), std::nullopt};
        const form &first = sd.texts.front().front();
        const conversion way{"", sd.from, sd.to};
        r.output = compare(read_form(*sd.s, sd.from, first), read_form(*sd.s, sd.to, output(sd, first)),
                           lacking_on_way(*sd.s, way));
        for (size_t i = 0; i < sizes.size(); i++) {
            auto once = [&sd, i, &run] {
                for (const form &f : sd.texts[i])
                    run(sd, f);
            };
            const double t0 = now_ns();
            once();
            const double t = now_ns() - t0;
            runs.push_back(once);
            measured.push_back({k, i});
            if (i + 1 == sizes.size())
                break;
            // As if quadratic: a converter that is not stays far below.
            const double scale = double(bytes_of(sd.texts[i + 1])) / double(bytes_of(sd.texts[i])),
                         next = t * scale * scale;
            if (next > budget_ns) {
                rows.notes.push_back(sd.label + ": not run at " + std::to_string(sizes[i + 1]) +
                                     " bytes and more, where one run could take " + format("%.0f", next / 1e9) +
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
    const std::pair<const char *, bytes (*)(size_t)> kinds[] = {{"ASCII", ascii_text}, {"synthetic", synthetic_text}};
    for (const auto &[kind, make] : kinds) {
        std::vector<std::unique_ptr<input>> inputs;
        for (size_t size : sizes)
            inputs.push_back(make_input(kind, make(size)));
        auto forms_of = [&](const side &writer) {
            std::vector<std::vector<form>> f;
            for (const auto &in : inputs)
                f.push_back({in->of(writer, "compoundText")});
            return f;
        };
        const sized_run_proc in_room = [](const sized_side &sd, const form &f) {
            run_in_room(open(*sd.s, sd.from, sd.to), f, little_room, sd.to);
        };
        const auto kept = [](const sized_side &sd, const form &f) {
            form out;
            out.unit = unit_of(sd.to);
            run_in_room(open(*sd.s, sd.from, sd.to), f, little_room, sd.to, &out);
            return out;
        };
        // The module's decoders in zh_TW.BIG5, each reading its own side's
        // Compound Text.
        for (const char *to : readers_ways) {
            std::vector<sized_side> list;
            for (const side *sd : {&sides.module, &sides.baseline, &sides.stock_big5})
                if (sd->lcd != nullptr && open(*sd, "compoundText", to) != nullptr)
                    list.push_back({sd->label, sd, "compoundText", to, forms_of(*sd)});
            all.push_back(run_sized(std::string("compoundText to ") + to + " in zh_TW.BIG5", kind, sizes, list, in_room,
                                    kept, s, s.few_rounds));
        }
        // The readers in zh_TW.UTF-8, on the module's Compound Text (which
        // they read with the module's decoder) and on stock Big5's (which
        // they hand to libX11), beside libX11 alone on stock Big5's.
        for (const char *to : readers_ways) {
            std::vector<sized_side> list;
            list.push_back({"readers, the module's text", &sides.readers, "compoundText", to, forms_of(sides.module)});
            if (sides.has_baseline_readers())
                list.push_back({"baseline readers, the module's text", &sides.baseline_readers, "compoundText", to,
                                forms_of(sides.module)});
            list.push_back({"readers, stock's text", &sides.readers, "compoundText", to, forms_of(sides.stock_big5)});
            list.push_back({"stock zh_TW.UTF-8, stock's text", &sides.stock_utf8, "compoundText", to,
                            forms_of(sides.stock_big5)});
            all.push_back(run_sized(std::string("compoundText to ") + to + " in zh_TW.UTF-8", kind, sizes, list,
                                    in_room, kept, s, s.few_rounds));
        }
    }
    return all;
}

std::vector<sized_rows> measure_session(const input &messages, const settings &s)
{
    const std::vector<size_t> sizes = s.smoke ? std::vector<size_t>{title_size, 4096}
                                              : std::vector<size_t>{title_size, 4096, 65536, 1 << 20};
    struct kind {
        const char *name;
        std::function<bytes(size_t)> ct;  // of about that many bytes
        std::vector<form> titles;
    };
    kind kinds[] = {
        {"Latin-1", [](size_t n) { return latin1_text(n); },
         titles(latin1_text(64 * title_size), [](const bytes &p) { return p; }, title_size)},
        {"big5-0 (the messages)", [&messages](size_t n) { return stock_ct(repeated_to(messages.big5, n * 3 / 4)); },
         titles(messages.big5, stock_ct, title_size)},
    };
    std::vector<sized_rows> all;
    for (kind &k : kinds) {
        std::vector<std::vector<form>> texts = {k.titles};
        for (size_t i = 1; i < sizes.size(); i++)
            texts.push_back({of_bytes(k.ct(sizes[i]))});
        std::vector<size_t> measured_sizes = {0};
        for (const form &t : k.titles)
            measured_sizes[0] += t.data.size();
        if (!k.titles.empty())
            measured_sizes[0] /= k.titles.size();
        for (size_t i = 1; i < sizes.size(); i++)
            measured_sizes.push_back(texts[i].front().data.size());
        for (const char *to : readers_ways) {
            std::vector<sized_side> list;
            list.push_back({"readers", &sides.readers, "compoundText", to, texts});
            if (sides.has_baseline_readers())
                list.push_back({"baseline readers", &sides.baseline_readers, "compoundText", to, texts});
            list.push_back({"stock zh_TW.UTF-8", &sides.stock_utf8, "compoundText", to, texts});
            const sized_run_proc call = [](const sized_side &sd, const form &f) { text_call(sd.s->lcd, sd.from, sd.to, f); };
            const auto output = [](const sized_side &sd, const form &f) {
                return collect(open(*sd.s, sd.from, sd.to), f, sd.from, sd.to);
            };
            all.push_back(run_sized(std::string("compoundText to ") + to, k.name, measured_sizes, list, call, output,
                                    s, s.rounds));
        }
    }
    return all;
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

int first_read_child(const std::string &registrar, const std::string &module, const std::string &column)
{
    XLCd lcd = nullptr;
    if (registrar.empty()) {
        lcd = _XlcUtf8Loader("zh_TW.UTF-8");
    } else if (XLCdLoadProc loader = map_registrar(registrar, module)) {
        lcd = loader("zh_TW.UTF-8");
    }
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

first_read measure_first_read(const builds &b, const settings &s)
{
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
            const std::string command = "'" + s.self + "' --first-read '" + v.registrar + "' '" + v.module + "' -";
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
                sized_side one{sd->label, sd, c.to_ct ? c.client_type : "compoundText",
                               c.to_ct ? "compoundText" : c.client_type, {{}}};
                for (const auto &p : pieces) {
                    const bytes client = p->of(*sd, c.client_type).data;
                    one.texts[0].push_back(c.to_ct ? form{client, unit_of(c.client_type), {}}
                                                   : of_bytes(to_compound_text(sd->lcd, client_text::multibyte, p->big5)));
                }
                list.push_back(std::move(one));
            }
            const client_text type = c.type;
            const bool to_ct = c.to_ct;
            const sized_run_proc run = [type, to_ct](const sized_side &sd, const form &f) {
                if (to_ct)
                    to_compound_text(sd.s->lcd, type, f.data);
                else
                    from_compound_text(sd.s->lcd, type, f.data);
            };
            const auto output = [](const sized_side &sd, const form &f) {
                return collect(open(*sd.s, sd.from, sd.to), f, sd.from, sd.to);
            };
            all.push_back(run_sized(c.name, text->name + ", " + std::to_string(piece_size) + "-byte pieces",
                                    {piece_size}, list, run, output, s, s.rounds));
        }
    }
    // The whole session's small titles through the public calls, which
    // open a converter for every text.
    const std::pair<const char *, std::vector<form>> session_titles[] = {
        {"Latin-1 titles", titles(latin1_text(64 * title_size), [](const bytes &p) { return p; }, title_size)},
        {"big5-0 titles (the messages)", titles(messages.big5, stock_ct, title_size)}};
    for (const auto &[name, forms] : session_titles)
        for (const call &c : calls_made) {
            if (c.to_ct)
                continue;
            std::vector<sized_side> list;
            for (const side *sd : {&sides.readers, &sides.baseline_readers, &sides.stock_utf8})
                if (sd->lcd != nullptr)
                    list.push_back({sd->label, sd, "compoundText", c.client_type, {forms}});
            const client_text type = c.type;
            const sized_run_proc run = [type](const sized_side &sd, const form &f) {
                from_compound_text(sd.s->lcd, type, f.data);
            };
            const auto output = [](const sized_side &sd, const form &f) {
                return collect(open(*sd.s, sd.from, sd.to), f, sd.from, sd.to);
            };
            all.push_back(run_sized(std::string(c.name) + " in zh_TW.UTF-8", name, {title_size}, list, run, output,
                                    s, s.rounds));
        }
    return all;
}

void count_session_instructions(const input &messages)
{
    const std::pair<const char *, std::vector<form>> session_titles[] = {
        {"Latin-1 title", titles(latin1_text(64 * title_size), [](const bytes &p) { return p; }, title_size)},
        {"big5-0 title", titles(messages.big5, stock_ct, title_size)}};
    const form big = of_bytes(stock_ct(repeated_to(messages.big5, 48 << 10)));
    for (const char *to : readers_ways)
        for (const side *sd : {&sides.readers, &sides.baseline_readers, &sides.stock_utf8}) {
            if (sd->lcd == nullptr)
                continue;
            const std::string table = std::string("Whole session: instructions per call of compoundText to ") + to +
                                      " in zh_TW.UTF-8 (per byte for the long text)";
            for (const auto &[name, forms] : session_titles) {
                for (const form &f : forms)
                    text_call(sd->lcd, "compoundText", to, f);
                start_counting();
                for (const form &f : forms)
                    text_call(sd->lcd, "compoundText", to, f);
                write_count(table, name, sd->label, double(forms.size()));
            }
            text_call(sd->lcd, "compoundText", to, big);
            start_counting();
            text_call(sd->lcd, "compoundText", to, big);
            write_count(table, "big5-0, " + std::to_string(big.data.size()) + " bytes", sd->label,
                        double(big.data.size()));
        }
}

}  // namespace vozid5::bench
