// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module in the real libX11: the host records as declared, the locale
// served through libX11's own loader list, other locales left to libX11.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>

#include "support/host.h"

namespace vozid5::test {
namespace {

// Converts the whole text in one iconv call and returns just the bytes written. It gives the UTF-8
// test an expected value that does not come from libX11.
std::string iconv_all(const char *to, const char *from, const std::string &text)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Four output bytes for each input byte, and 16 more. The 14-byte sentence below gets 72.
    std::string out(text.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(text.data());
    size_t in_left = text.size();
    char *o = out.data();
    size_t o_left = out.size();
    iconv(cd, &in, &in_left, &o, &o_left);
    iconv_close(cd);
    // o_left is the room iconv did not use. The sentence becomes 18 bytes of UTF-8, four
    // characters of three bytes and six of ASCII, so 54 are left and 72 - 54 = 18 are kept.
    out.resize(out.size() - o_left);
    return out;
}

// "中文 Big5 測試" in Big5.
const std::string sentence = "\xA4\xA4\xA4\xE5 Big5 \xB4\xFA\xB8\xD5";

TEST(HostRecords, BigFiveLocaleDataReadsAsTheLocaleDescriptionSays)
{
    // Built directly with libX11's generic methods, without going through the loader list, so the
    // records read below are filled by libX11 itself.
    XLCd lcd = _XlcCreateLC("zh_TW.BIG5", _XlcGenericMethods);
    ASSERT_NE(lcd, nullptr);
    const XLCdGenericCore &core = *lcd->core;
    ASSERT_NE(core.pub.codeset, nullptr);
    EXPECT_STREQ(core.pub.codeset, "big5");
    EXPECT_STREQ(core.pub.encoding_name, "zh_TW.Big5");
    EXPECT_EQ(core.pub.mb_cur_max, 2);
    // Both code sets are indexed below, so a shorter list has to end the test here.
    ASSERT_GE(core.gen.codeset_num, 2);
    const XlcCharSet ascii = core.gen.codeset_list[0]->charset_list[0];
    const XlcCharSet big5 = core.gen.codeset_list[1]->charset_list[0];
    EXPECT_GE(core.gen.codeset_list[0]->num_charsets, 1);
    EXPECT_GE(core.gen.codeset_list[1]->num_charsets, 1);
    EXPECT_STREQ(ascii->name, "ISO8859-1:GL");
    EXPECT_EQ(ascii->char_size, 1);
    EXPECT_STREQ(big5->name, "BIG5-0:GLGR");
    EXPECT_EQ(big5->char_size, 2);
    EXPECT_STREQ(big5->encoding_name, "BIG5-0");
    _XlcDestroyLC(lcd);
}

TEST(Loading, LibX11OpensTheBigFiveLocaleThroughTheModule)
{
    XLCd lcd = big5_lcd();
    ASSERT_NE(lcd, nullptr);
    EXPECT_STREQ(lcd->core->pub.codeset, "big5");
    for (auto [from, to] : {std::pair{"multiByte", "charSet"},
                            std::pair{"wideChar", "charSet"},
                            std::pair{"multiByte", "char"}}) {
        host_converter conv(lcd, from, to);
        ASSERT_NE(conv.get(), nullptr) << from << " to " << to;
        // The address of the convert function tells whose converter was opened, since libX11 could
        // serve the same pair of names itself.
        EXPECT_TRUE(in_module(reinterpret_cast<const void *>(conv.get()->methods->convert)))
            << from << " to " << to << " is not the module's";
        // The converter's state is the locale it was opened on, not a record of its own.
        EXPECT_EQ(conv.get()->state, reinterpret_cast<XPointer>(lcd));
    }
}

TEST(Loading, EachLocaleNameOfTheBigFiveLocaleIsServed)
{
    XLCdLoadProc entry = module_entry();
    for (const char *name : {"zh_TW.BIG5", "zh_TW.Big5", "zh_TW.big5"}) {
        XLCd lcd = entry(name);
        ASSERT_NE(lcd, nullptr) << name;
        // A locale made by calling the entry point directly belongs to the caller, and is
        // destroyed here rather than closed.
        _XlcDestroyLC(lcd);
    }
}

TEST(Loading, OtherLocalesAreRefusedAndLeftToLibX11)
{
    XLCdLoadProc entry = module_entry();
    // The C locale's data has no code-set name at all.
    for (const char *name : {"C", "POSIX", "zh_TW.EUC-TW", "en_US.UTF-8", "no_SUCH.locale"})
        EXPECT_EQ(entry(name), nullptr) << name;

    for (const char *name : {"C", "zh_TW.EUC-TW", "en_US.UTF-8"}) {
        XLCd lcd = lcd_for(name);
        ASSERT_NE(lcd, nullptr) << name << " is no longer served by libX11";
        host_converter conv(lcd, "multiByte", "charSet");
        ASSERT_NE(conv.get(), nullptr) << name;
        // The same pair of names gives the module's function in the Big5 locale, so a converter
        // leaking into other locales would show here.
        EXPECT_FALSE(in_module(reinterpret_cast<const void *>(conv.get()->methods->convert)))
            << name;
        // Closing gives back a reference to a locale libX11 keeps in its own list, unlike the
        // direct destruction used for the entry point's results.
        _XCloseLC(lcd);
    }
}

TEST(Loading, LibX11KeepsItsUtf8ConversionsInTheModulesLocale)
{
    host_converter conv(big5_lcd(), "multiByte", "utf8String");
    ASSERT_NE(conv.get(), nullptr);
    std::string out(256, '\0');
    XPointer from = const_cast<char *>(sentence.data());
    int from_left = static_cast<int>(sentence.size());
    XPointer to = out.data();
    int to_left = static_cast<int>(out.size());
    // Zero means that no character was unconvertible; a positive result would count those that
    // were, and -1 would be a failure.
    EXPECT_EQ(_XlcConvert(conv.get(), &from, &from_left, &to, &to_left, nullptr, 0), 0);
    EXPECT_EQ(from_left, 0);
    // to_left has counted down from 256; with 18 bytes written it stands at 238.
    out.resize(out.size() - static_cast<size_t>(to_left));
    EXPECT_EQ(out, iconv_all("UTF-8", "BIG5", sentence));
}

}  // namespace
}  // namespace vozid5::test
