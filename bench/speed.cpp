// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The converters on each text, each beside libX11's own path for the same
// call and, where one does the same work, the plain loop; the growth with
// size, the first conversion after a load, and the load itself.
#include <iconv.h>
#include <locale.h>
#include <string.h>

#include <functional>

#include "instructions.h"
#include "interpose.h"
#include "measure.h"

namespace vozid5::bench {

const plain_row *plain_for(const conversion &c)
{
    static const plain_row rows[] = {
        {"big5_mbstocts", "Big5 to Compound Text", &plain_loops::big5_to_ct},
        {"big5_ctstombs", "Compound Text to Big5", &plain_loops::ct_to_big5},
        {"big5_utf8stocts", "UTF-8 to Compound Text", &plain_loops::utf8_to_ct},
        {"big5_ctstoutf8s", "Compound Text to UTF-8", &plain_loops::ct_to_utf8},
        {"big5_mbstoutf8s", "Big5 to UTF-8", &plain_loops::big5_to_utf8},
        {"big5_utf8stombs", "UTF-8 to Big5", &plain_loops::utf8_to_big5},
    };
    for (const plain_row &r : rows)
        if (strcmp(r.procedure, c.procedure) == 0)
            return &r;
    return nullptr;
}

const plain_row *careful_for(const conversion &c)
{
    static const plain_row careful = {"big5_mbstocts", "Big5 to Compound Text, carefully",
                                      &plain_loops::careful_big5_to_ct};
    return strcmp(careful.procedure, c.procedure) == 0 ? &careful : nullptr;
}

namespace {

struct contender {
    const side *s;  // null for the plain loop
    std::string label;
    std::function<long()> run;
};

// The sides that have a conversion: the module and an earlier build where
// their own procedure serves it, stock zh_TW.big5 wherever it has the
// pair, stock zh_TW.eucTW where the work is the same (not for UTF-8, which
// libX11 cannot give CNS 11643 characters), the empty converter for a call
// per character.
std::vector<const side *> sides_of(const conversion &c)
{
    std::vector<const side *> list;
    if (in_module(sides.module, open(sides.module, c.from, c.to)))
        list.push_back(&sides.module);
    if (sides.has_baseline() && in_module(sides.baseline, open(sides.baseline, c.from, c.to)))
        list.push_back(&sides.baseline);
    if (open(sides.stock_big5, c.from, c.to) != nullptr)
        list.push_back(&sides.stock_big5);
    if (!is_utf8(c) && open(sides.stock_euc, c.from, c.to) != nullptr)
        list.push_back(&sides.stock_euc);
    if (is_type(c.to, "char") && open(sides.empty, c.from, c.to) != nullptr)
        list.push_back(&sides.empty);
    return list;
}

size_t run_plain(const plain_loops &plain, const plain_row &p, const bytes &in, char *out, size_t room)
{
    return (plain.*p.loop)(reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                           reinterpret_cast<unsigned char *>(out), room);
}

// Whether a loop writes what the module wrote from the same input.
bool writes_the_same(const plain_loops &plain, const plain_row &p, const bytes &source, const bytes &module_out)
{
    bytes mine(source.size() * 5 + 64, '\0');
    mine.resize(run_plain(plain, p, source, mine.data(), mine.size()));
    return mine == module_out;
}

}  // namespace

text_figures measure_text(const input &in, const plain_loops &plain, const settings &s)
{
    text_figures t;
    t.in = &in;
    for (const conversion &c : conversions) {
        if (!s.conversions.empty() && s.conversions.find(std::string(",") + c.procedure + ",") == std::string::npos)
            continue;
        row r;
        r.conv = &c;
        std::vector<contender> contenders;
        for (const side *sd : sides_of(c)) {
            const form &f = in.of(*sd, c.from);
            XlcConv conv = open(*sd, c.from, c.to);
            contenders.push_back({sd, sd->label, [conv, &f, &c] { return run_converter(conv, f, c.from, c.to); }});
        }
        if (contenders.empty() || contenders.front().s != &sides.module)
            continue;
        // What each side writes, read against what its input says; calls
        // and allocations counted on one run each.
        form module_out;
        for (const contender &k : contenders) {
            side_run run{k.label, {}, NAN, NAN, std::nullopt};
            const form &f = in.of(*k.s, c.from);
            XlcConv conv = open(*k.s, c.from, c.to);
            const form out = collect(conv, f, c.from, c.to);
            if (k.s != &sides.empty)
                run.output = compare(read_form(*k.s, c.from, f), read_form(*k.s, c.to, out), lacking_on_way(*k.s, c));
            if (k.s == &sides.module)
                module_out = out;
            k.run();
            const long calls_before = calls, allocations_before = allocations();
            k.run();
            run.calls_per_run = double(calls - calls_before);
            run.allocations_per_call = double(allocations() - allocations_before) / std::max(1.0, run.calls_per_run);
            r.sides.push_back(run);
        }
        // The plain loop and the careful one stand beside the module only
        // where they write the module's bytes.
        const std::pair<const plain_row *, const char *> loops[] = {{plain_for(c), plain_loop_label},
                                                                   {careful_for(c), careful_loop_label}};
        for (const auto &[p, label] : loops) {
            const bytes &source = in.of(sides.module, c.from).data;
            if (p == nullptr || !writes_the_same(plain, *p, source, module_out.data))
                continue;
            (label == plain_loop_label ? r.plain : r.careful) = p->name;
            contenders.push_back({nullptr, label, [&plain, p, &source] {
                                      return long(run_plain(plain, *p, source, out_area.data(), source.size() * 5 + 64));
                                  }});
            r.sides.push_back({label, {}, NAN, NAN, std::nullopt});
        }
        std::vector<std::function<void()>> runs;
        for (const contender &k : contenders)
            runs.push_back([&k] { k.run(); });
        const std::vector<series> times = in_rounds(runs, s.rounds, s.floor_ns);
        for (size_t i = 0; i < contenders.size(); i++)
            r.sides[i].ns = times[i];
        t.rows.push_back(std::move(r));
    }
    // The references: the system's own bulk conversion, and copying.
    std::vector<std::function<void()>> references = {
        [&in] {
            static iconv_t cd = iconv_open("EUC-TW", "BIG5");
            char *i = const_cast<char *>(in.big5.data()), *o = out_area.data();
            size_t il = in.big5.size(), ol = out_area.size();
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            while (il > 0 && iconv(cd, &i, &il, &o, &ol) == size_t(-1))
                i++, il--;  // past a character EUC-TW lacks
        },
        [&in] {
            memcpy(out_area.data(), in.big5.data(), in.big5.size());
            __asm__ volatile("" : : "r"(out_area.data()) : "memory");
        }};
    const std::vector<series> times = in_rounds(references, s.rounds, s.floor_ns);
    t.iconv_ns = times[0];
    t.memcpy_ns = times[1];
    return t;
}

std::vector<growth_row> measure_growth(const std::vector<texts_of_a_size> &by_size, const settings &s)
{
    std::vector<growth_row> rows;
    for (const conversion &c : conversions) {
        XlcConv conv = open(sides.module, c.from, c.to);
        if (!in_module(sides.module, conv))
            continue;
        growth_row g{&c, {}, {}, {}};
        std::vector<std::function<void()>> runs;
        for (const texts_of_a_size &texts : by_size) {
            std::vector<const form *> forms;
            size_t total = 0;
            for (const input *in : texts) {
                forms.push_back(&in->of(sides.module, c.from));
                total += in->big5.size();
            }
            g.sizes.push_back(texts.front()->big5.size());
            g.bytes_per_run.push_back(total);
            runs.push_back([conv, forms, &c] {
                for (const form *f : forms)
                    run_converter(conv, *f, c.from, c.to);
            });
        }
        g.ns = in_rounds(runs, s.few_rounds, s.floor_ns);
        rows.push_back(std::move(g));
    }
    return rows;
}

namespace {

// Forgets every answer the module keeps: a load forgets the memos of the
// system's conversions; the wide characters' answers are kept per code set,
// so a call in another code set and one back in Big5 start them afresh.
void forget_answers()
{
    reload_module();
    const conversion *wide = nullptr;
    for (const conversion &c : conversions)
        if (is_wide(c.from) && in_module(sides.module, open(sides.module, c.from, c.to)))
            wide = &c;
    if (wide == nullptr)
        return;
    setlocale(LC_ALL, "C");
    const wchar_t one[1] = {L'a'};
    form f{bytes(reinterpret_cast<const char *>(one), sizeof one), int(sizeof(wchar_t)), {}};
    run_converter(open(sides.module, wide->from, wide->to), f, wide->from, wide->to);
    setlocale(LC_ALL, "zh_TW.BIG5");
}

}  // namespace

std::vector<cold_row> measure_cold(const input &every, const settings &s)
{
    std::vector<cold_row> rows;
    for (const conversion &c : conversions) {
        XlcConv conv = open(sides.module, c.from, c.to);
        if (!in_module(sides.module, conv))
            continue;
        const form &f = every.of(sides.module, c.from);
        auto run = [&] { run_converter(conv, f, c.from, c.to); };
        run();  // its form made and its converter opened beforehand
        // The questions its first conversion asks, kept to be asked again
        // alone in every round.
        forget_answers();
        start_recording();
        run();
        cold_row r{&c, stop_recording(), {}, {}, {}};
        for (int i = 0; i < s.few_rounds; i++) {
            forget_answers();
            double t0 = now_ns();
            run();
            r.cold.push_back(now_ns() - t0);
            t0 = now_ns();
            run();
            r.warm.push_back(now_ns() - t0);
            r.replay.push_back(replay_asks());
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

load_cost measure_loading(const settings &s)
{
    const std::vector<series> times = in_rounds(
        {[] { _XlcDestroyLC(sides.module_entry("zh_TW.BIG5")); },
         [] { _XlcDestroyLC(_XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods)); }},
        s.rounds, s.floor_ns);
    return {times[0], times[1]};
}

void count_instructions(const std::vector<const input *> &texts, const plain_loops &plain)
{
    for (const input *in : texts) {
        const std::string table = "Instructions per byte: the " + in->name;
        for (const conversion &c : conversions)
            for (const side *sd : sides_of(c)) {
                if (sd == &sides.empty)
                    continue;
                const form &f = in->of(*sd, c.from);
                XlcConv conv = open(*sd, c.from, c.to);
                run_converter(conv, f, c.from, c.to);
                start_counting();
                run_converter(conv, f, c.from, c.to);
                write_count(table, c.procedure, sd->label, double(in->big5.size()));
                if (sd != &sides.module)
                    continue;
                // The loops are counted where they write the module's bytes,
                // as they are timed.
                const form module_out = collect(conv, f, c.from, c.to);
                for (const auto &[p, label] : {std::pair{plain_for(c), plain_loop_label},
                                               std::pair{careful_for(c), careful_loop_label}}) {
                    const bytes &source = f.data;
                    if (p == nullptr || !writes_the_same(plain, *p, source, module_out.data))
                        continue;
                    run_plain(plain, *p, source, out_area.data(), source.size() * 5 + 64);
                    start_counting();
                    run_plain(plain, *p, source, out_area.data(), source.size() * 5 + 64);
                    write_count(table, c.procedure, label, double(in->big5.size()));
                }
            }
    }
}

}  // namespace vozid5::bench
