// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The loader's own decisions, against a stand-in host that records calls.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "bridge.h"
#include "procedures.h"

namespace vozid5::test {
namespace {

using calls = std::vector<std::string>;

// Log entries read "iconv_open to<from", following iconv_open's own argument order, target first.
// The tests compare whole strings, so a change in how the fake host formats a call breaks them
// all.
const std::string open_to_euc = "iconv_open zh_TW-euc<zh_TW-big5";
const std::string open_to_big5 = "iconv_open zh_TW-big5<zh_TW-euc";
const std::string open_to_euc_glibc = "iconv_open EUC-TW<BIG5";
const std::string open_to_big5_glibc = "iconv_open BIG5<EUC-TW";

struct expected_registration {
    const char *from_type;
    const char *to_type;
    XlcConvertProc convert;
};

// Order counts here: row i is compared with the i-th registration the host recorded. The convert
// column can't be seen at registration time, so it is checked later, on the converter each opener
// makes.
const expected_registration registrations[] = {
    {"multiByte", "charSet", big5_mbstocs},
    {"wideChar", "charSet", big5_wcstocs},
    {"charSet", "multiByte", big5_cstombs},
    {"charSet", "wideChar", big5_cstowcs},
    {"multiByte", "char", big5_mbtocs},
    {"multiByte", "compoundText", big5_mbstocts},
    {"compoundText", "multiByte", big5_ctstombs},
    {"compoundText", "wideChar", big5_ctstowcs},
    {"wideChar", "compoundText", big5_wcstocts},
    {"multiByte", "utf8String", big5_mbstoutf8s},
    {"utf8String", "multiByte", big5_utf8stombs},
    {"utf8String", "compoundText", big5_utf8stocts},
    {"compoundText", "utf8String", big5_ctstoutf8s},
    {"wideChar", "utf8String", big5_wcstoutf8s},
    {"utf8String", "wideChar", big5_utf8stowcs},
    {"utf8String", "charSet", big5_utf8stocs},
    {"utf8String", "utf8String", big5_utf8stoutf8s},
};

calls registered(calls before)
{
    // What follows the descriptor work in a successful load: a single "utf8" call, then one
    // "register" for each of the 17 table rows. The parameter is a copy, so callers can pass a
    // braced list.
    before.push_back("utf8");
    for (size_t i = 0; i < std::size(registrations); i++)
        before.push_back("register");
    return before;
}

TEST(Loader, LocaleDataThatCannotBeCreated)
{
    fake::reset().create_fails = true;
    EXPECT_EQ(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    // The list is exact: with no locale data there is nothing to compare or destroy, and no
    // descriptor may be opened.
    EXPECT_EQ(fake::current().calls, calls{"create"});
}

TEST(Loader, CodeSetsThatAreNotBigFiveAreRefused)
{
    // "big" stops one character short and "bi5g" has the right letters in the wrong order. The
    // empty name is still compared, unlike a null one.
    for (const char *codeset : {"big", "", "eucTW", "UTF-8", "bi5g", "gb18030"}) {
        SCOPED_TRACE(codeset);
        fake::reset().codeset = codeset;
        EXPECT_EQ(_VavIzu5Ravize("some_locale"), nullptr);
        EXPECT_EQ(fake::current().calls, (calls{"create", "compare", "destroy"}));
        ASSERT_EQ(fake::current().destroyed.size(), 1u);
        // Compared by address: the object given back must be the very one that was created, and
        // the size check above keeps the index valid.
        EXPECT_EQ(fake::current().destroyed[0], &fake::current().lcd);
    }
}

// The C and POSIX locales have no code-set name; it is never compared.
TEST(Loader, ALocaleWithoutACodeSetNameIsRefused)
{
    fake::reset().codeset = nullptr;
    EXPECT_EQ(_VavIzu5Ravize("C"), nullptr);
    EXPECT_EQ(fake::current().calls, (calls{"create", "destroy"}));
}

TEST(Loader, BigFiveInAnyCaseIsServed)
{
    // "big5hkscs" passes while "big" is refused above, so it is the beginning of the name that
    // decides, whatever follows it.
    for (const char *codeset : {"big5", "BIG5", "Big5", "big5hkscs"}) {
        SCOPED_TRACE(codeset);
        fake::reset().codeset = codeset;
        EXPECT_EQ(_VavIzu5Ravize("zh_TW.BIG5"), &fake::current().lcd);
        EXPECT_TRUE(fake::current().destroyed.empty());
    }
}

TEST(Loader, ALoadOpensBothDirectionsThenRegistersInOrder)
{
    fake::host &h = fake::reset();
    XLCd lcd = _VavIzu5Ravize("zh_TW.BIG5");
    ASSERT_EQ(lcd, &h.lcd);
    // An earlier test's descriptors are replaced and closed first.
    calls seen;
    // Descriptors outlive a load, so whether closes appear here depends on which tests ran earlier
    // in the same process. Dropping them makes the expected list the same for a lone run and a
    // full one.
    for (const std::string &c : h.calls)
        if (c != "iconv_close")
            seen.push_back(c);
    EXPECT_EQ(seen, registered({"create", "compare", open_to_euc, open_to_big5}));
    ASSERT_EQ(h.registrations.size(), std::size(registrations));
    for (size_t i = 0; i < std::size(registrations); i++) {
        SCOPED_TRACE(i);
        const fake::registration &r = h.registrations[i];
        EXPECT_EQ(r.from_lcd, lcd);
        EXPECT_EQ(r.to_lcd, lcd);
        EXPECT_EQ(r.from_type, registrations[i].from_type);
        EXPECT_EQ(r.to_type, registrations[i].to_type);
    }
}

TEST(Loader, OpenersMakeConverterObjectsForTheirFromLocale)
{
    fake::host &h = fake::reset();
    XLCd lcd = _VavIzu5Ravize("zh_TW.BIG5");
    XLCdRec other{};
    for (size_t i = 0; i < std::size(registrations); i++) {
        SCOPED_TRACE(i);
        // Both type names and the target locale are deliberately wrong. The converter must come
        // out right all the same, because each opener is already tied to its own conversion and
        // takes only the source locale from its arguments.
        XlcConv conv = h.registrations[i].opener(lcd, "ignored", &other, "ignored too");
        ASSERT_NE(conv, nullptr);
        EXPECT_EQ(conv->state, reinterpret_cast<XPointer>(lcd));
        EXPECT_EQ(conv->methods->convert, registrations[i].convert);
        // Only the decoders of Compound Text keep a text's state to reset.
        EXPECT_EQ(conv->methods->reset != nullptr, std::string(registrations[i].from_type) == "compoundText");
        conv->methods->close(conv);
    }
}

TEST(Loader, TheGlibcNamesAreTriedWhenTheXNamesAreUnknown)
{
    fake::host &h = fake::reset();
    // Only the X names fail, so the second attempt in each direction succeeds and no perror entry
    // may appear in the filtered list.
    h.failing_conversions = {"zh_TW-euc<zh_TW-big5", "zh_TW-big5<zh_TW-euc"};
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    calls seen;
    for (const std::string &c : h.calls)
        if (c.rfind("iconv_open", 0) == 0 || c.rfind("perror", 0) == 0)
            seen.push_back(c);
    // One direction goes through both of its names before the other starts; the attempts are not
    // interleaved.
    EXPECT_EQ(seen, (calls{open_to_euc, open_to_euc_glibc, open_to_big5, open_to_big5_glibc}));
}

TEST(Loader, EachDirectionThatCannotBeOpenedIsReportedOnce)
{
    const std::string to_euc_report = "perror: can not open zh_TW-big5 to zh_TW-euc conversion";
    const std::string to_big5_report = "perror: can not open zh_TW-euc to zh_TW-big5 conversion";
    // A direction counts as failed only when both of its names fail, so each list holds the X name
    // and the glibc name.
    const std::vector<std::string> to_euc = {"zh_TW-euc<zh_TW-big5", "EUC-TW<BIG5"};
    const std::vector<std::string> to_big5 = {"zh_TW-big5<zh_TW-euc", "BIG5<EUC-TW"};
    struct {
        const char *name;
        std::vector<std::string> failing;
        calls reports;
    } const rows[] = {
        {"Big5 to EUC-TW", to_euc, {to_euc_report}},
        {"EUC-TW to Big5", to_big5, {to_big5_report}},
        {"both", {to_euc[0], to_euc[1], to_big5[0], to_big5[1]}, {to_euc_report, to_big5_report}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        fake::host &h = fake::reset();
        h.failing_conversions = r.failing;
        // A missing direction is reported but doesn't fail the load: the locale is still returned
        // and every converter is still registered.
        EXPECT_EQ(_VavIzu5Ravize("zh_TW.BIG5"), &h.lcd);
        calls reports;
        for (const std::string &c : h.calls)
            if (c.rfind("perror", 0) == 0)
                reports.push_back(c);
        EXPECT_EQ(reports, r.reports);
        EXPECT_EQ(h.registrations.size(), std::size(registrations));
    }
}

TEST(Loader, ASecondLoadReplacesAndClosesTheDescriptors)
{
    fake::host &h = fake::reset();
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    // Only the log is emptied. The descriptors from the first load stay open, which is what the
    // second load has to replace.
    h.calls.clear();
    h.registrations.clear();
    const int open_before = h.open_descriptors;
    ASSERT_NE(_VavIzu5Ravize("zh_TW.Big5"), nullptr);
    // The closes come after both new opens and before the registrations, so the old pair is given
    // up only once its replacements have been tried.
    EXPECT_EQ(h.calls, registered({"create", "compare", open_to_euc, open_to_big5,
                                   "iconv_close", "iconv_close"}));
    EXPECT_EQ(h.open_descriptors, open_before);
    EXPECT_EQ(h.registrations.size(), std::size(registrations));
}

TEST(Loader, AFailedDirectionIsNotClosedWhenReplaced)
{
    fake::host &h = fake::reset();
    h.failing_conversions = {"zh_TW-euc<zh_TW-big5", "EUC-TW<BIG5"};
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    h.failing_conversions.clear();
    // This also drops any closes of descriptors left by earlier tests, so the count below covers
    // the second load alone.
    h.calls.clear();
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    // The first load got one descriptor out of two. Replacing the pair must close that one and
    // must not pass the failed one to iconv_close.
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "iconv_close"), 1);
}

}  // namespace
}  // namespace vozid5::test
