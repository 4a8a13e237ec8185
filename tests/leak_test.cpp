// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Nothing leaks: 100,000 cycles of opening a converter of each kind,
// converting and closing it, and two loads in a row, each replacing the
// descriptors of the one before.  Under LeakSanitizer every block no
// longer reachable is a leak; without it, the heap in use must not grow.
#include <gtest/gtest.h>
#include <malloc.h>

#include "support/characters.h"
#include "support/reference.h"
#include "support/host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The sanitizer runtime's count of the bytes in use (gcc ships no header
// for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace vozid5::test {
namespace {

size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// One cycle: every conversion opened, given a short text, closed.
void cycle(XLCd lcd, const sample_text &text)
{
    for (const module_conversion &k : module_conversions)
        call_conversion(lcd, k, text, {});
}

TEST(Leaks, ConvertersOpenedAndClosedAndLoadsReplacingDescriptors)
{
    XLCd lcd = big5_lcd();
    const known_characters &k = characters();
    const sample_text text = {
        .big5 = cat({{'A'}, k.x, k.z, k.p, {'B'}}),
        .ct = cat({{'A', 0x1B, '$', ')', 'G', 0xC4, 0xA1, 0x1B, '%', 'G', 0xE4, 0xB8, 0xAD, 0x1B, '%', '@'}}),
        .utf8 = iconv_bytes("UTF-8", "BIG5", cat({{'A'}, k.x, k.z, k.p, {'B'}})).value(),
        .wide = {L'A', wide_of(k.x).value(), wide_of(k.z).value(), L'B'},
    };

    cycle(lcd, text);  // what libX11 and glibc keep from the first use
    const size_t before = heap_in_use();
    for (int i = 0; i < 100000; i++)
        cycle(lcd, text);
    const size_t after_cycles = heap_in_use();
    EXPECT_LE(after_cycles, before) << "the heap grew by " << after_cycles - before << " bytes over 100,000 cycles";

    // Two loads in a row, each replacing the descriptors the one before
    // opened; the locale data of each is destroyed.
    for (int load = 0; load < 2; load++) {
        XLCd again = module_entry()("zh_TW.BIG5");
        ASSERT_NE(again, nullptr);
        cycle(again, text);
        _XlcDestroyLC(again);
    }
    cycle(lcd, text);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found blocks no longer reachable";
#endif
    printf("heap in use: %zu bytes before 100,000 cycles, %zu after\n", before, after_cycles);
}

}  // namespace
}  // namespace vozid5::test
