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
using bytes = std::vector<unsigned char>;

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

// The stand-in, with one character of Big5 and CNS 11643 that map to each
// other: the character convert_both_ways converts.
fake::host &reset_mapping_one()
{
    fake::host &h = fake::reset();
    h.answers = {{{0xA4, 0x40}, {0xC4, 0xA1}}, {{0xC4, 0xA1}, {0xA4, 0x40}}};
    return h;
}

// One conversion each way through the bridge, as a program's first: a
// Big5 character into Compound Text, and a CNS 11643 pair back.
void convert_both_ways()
{
    const unsigned char big5[] = {0xA4, 0x40};
    const unsigned char ct[] = {0x1B, 0x24, 0x29, 0x47, 0xC4, 0xA1};
    struct {
        XlcConvertProc convert;
        const unsigned char *in;
        size_t n;
    } const ways[] = {{big5_mbstocts, big5, sizeof big5}, {big5_ctstombs, ct, sizeof ct}};
    unsigned char out[16];
    for (const auto &[convert, in, n] : ways) {
        XPointer from = reinterpret_cast<XPointer>(const_cast<unsigned char *>(in));
        int from_left = static_cast<int>(n);
        XPointer to = reinterpret_cast<XPointer>(out);
        int to_left = sizeof out;
        convert(nullptr, &from, &from_left, &to, &to_left, nullptr, 0);
    }
}

calls only_starting(const calls &all, std::initializer_list<const char *> prefixes)
{
    calls seen;
    for (const std::string &c : all)
        for (const char *p : prefixes)
            if (c.rfind(p, 0) == 0)
                seen.push_back(c);
    return seen;
}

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

// A program that opens the locale and converts nothing maps none of the
// system's conversions.
TEST(Loader, ALoadOpensNoConversionAndRegistersInOrder)
{
    fake::host &h = fake::reset();
    XLCd lcd = _VavIzu5Ravize("zh_TW.BIG5");
    ASSERT_EQ(lcd, &h.lcd);
    // An earlier test's descriptors are closed first.
    calls seen;
    for (const std::string &c : h.calls)
        if (c != "iconv_close")
            seen.push_back(c);
    EXPECT_EQ(seen, registered({"create", "compare"}));
    EXPECT_EQ(h.open_descriptors, 0);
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

// Each direction is opened by the first conversion that needs it, once
// per load: ASCII needs neither, a Big5 character the encoders' way, a
// CNS 11643 pair the decoders'.
TEST(Loader, EachDirectionIsOpenedByTheFirstConversionThatNeedsIt)
{
    const bytes ascii = {0x41, 0x42};
    const bytes big5 = {0xA4, 0x40, 0xA4, 0x40};
    const bytes ct = {0x1B, 0x24, 0x29, 0x47, 0xC4, 0xA1, 0xC4, 0xA1};
    struct {
        const char *name;
        XlcConvertProc convert;
        bytes in;
        calls opened;
    } const rows[] = {
        {"ASCII into Compound Text", big5_mbstocts, ascii, {}},
        {"ASCII out of Compound Text", big5_ctstombs, ascii, {}},
        {"Big5 into Compound Text", big5_mbstocts, big5, {open_to_euc, open_to_euc_glibc}},
        {"CNS 11643 out of Compound Text", big5_ctstombs, ct, {open_to_big5, open_to_big5_glibc}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        fake::host &h = reset_mapping_one();
        h.failing_conversions = {"zh_TW-euc<zh_TW-big5", "zh_TW-big5<zh_TW-euc"};  // as on glibc
        ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
        h.calls.clear();
        for (int call = 0; call < 3; call++) {
            unsigned char out[32];
            XPointer from = reinterpret_cast<XPointer>(const_cast<unsigned char *>(r.in.data()));
            int from_left = static_cast<int>(r.in.size());
            XPointer to = reinterpret_cast<XPointer>(out);
            int to_left = sizeof out;
            r.convert(nullptr, &from, &from_left, &to, &to_left, nullptr, 0);
        }
        EXPECT_EQ(only_starting(h.calls, {"iconv_open", "perror"}), r.opened);
    }
}

TEST(Loader, OpenersMakeConverterObjectsForTheirFromLocale)
{
    fake::host &h = reset_mapping_one();
    XLCd lcd = _VavIzu5Ravize("zh_TW.BIG5");
    XLCdRec other{};
    for (size_t i = 0; i < std::size(registrations); i++) {
        SCOPED_TRACE(i);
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
    fake::host &h = reset_mapping_one();
    h.failing_conversions = {"zh_TW-euc<zh_TW-big5", "zh_TW-big5<zh_TW-euc"};
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    convert_both_ways();
    EXPECT_EQ(only_starting(h.calls, {"iconv_open", "perror"}),
              (calls{open_to_euc, open_to_euc_glibc, open_to_big5, open_to_big5_glibc}));
}

// A direction that cannot be opened says so when a conversion first needs
// it, once after each load however often it is needed, and not at the
// load itself, which opens nothing.
TEST(Loader, EachDirectionThatCannotBeOpenedIsReportedOnceAfterEachLoad)
{
    const std::string to_euc_report = "perror: can not open zh_TW-big5 to zh_TW-euc conversion";
    const std::string to_big5_report = "perror: can not open zh_TW-euc to zh_TW-big5 conversion";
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
        fake::host &h = reset_mapping_one();
        h.failing_conversions = r.failing;
        for (int load = 0; load < 2; load++) {
            SCOPED_TRACE(load == 0 ? "first load" : "second load");
            h.calls.clear();
            h.registrations.clear();
            EXPECT_EQ(_VavIzu5Ravize("zh_TW.BIG5"), &h.lcd);
            EXPECT_EQ(only_starting(h.calls, {"perror"}), calls{});
            EXPECT_EQ(h.registrations.size(), std::size(registrations));
            for (int conversion = 0; conversion < 3; conversion++)
                convert_both_ways();
            EXPECT_EQ(only_starting(h.calls, {"perror"}), r.reports);
        }
    }
}

// A load closes what conversions opened since the load before, and opens
// nothing itself.
TEST(Loader, ASecondLoadClosesTheDescriptorsOpenedSince)
{
    fake::host &h = reset_mapping_one();
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    const int open_before = h.open_descriptors;
    convert_both_ways();
    ASSERT_EQ(h.open_descriptors, open_before + 2);
    h.calls.clear();
    h.registrations.clear();
    ASSERT_NE(_VavIzu5Ravize("zh_TW.Big5"), nullptr);
    EXPECT_EQ(h.calls, registered({"create", "compare", "iconv_close", "iconv_close"}));
    EXPECT_EQ(h.open_descriptors, open_before);
    EXPECT_EQ(h.registrations.size(), std::size(registrations));
}

TEST(Loader, AFailedDirectionIsNotClosedWhenReplaced)
{
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);  // closes what earlier tests opened
    fake::host &h = reset_mapping_one();
    h.failing_conversions = {"zh_TW-euc<zh_TW-big5", "EUC-TW<BIG5"};
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    convert_both_ways();
    ASSERT_GT(h.open_descriptors, 0);
    h.failing_conversions.clear();
    ASSERT_NE(_VavIzu5Ravize("zh_TW.BIG5"), nullptr);
    // Every descriptor opened is closed, and only those.
    EXPECT_EQ(h.open_descriptors, 0);
}

}  // namespace
}  // namespace vozid5::test
