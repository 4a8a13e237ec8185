// What the module's source files share.  Everything here is hidden inside
// the shared object except the declarations marked VOZID5_EXPORT.
#ifndef VOZID5_INTERNAL_H
#define VOZID5_INTERNAL_H

#include "xlc_host.h"

#define VOZID5_EXPORT __attribute__((visibility("default")))

namespace vozid5 {

constexpr bool in_range(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

// A Big5 lead byte: 0xA1 to 0xC6 or 0xC9 to 0xF9.  0xC7 and 0xC8 lead no
// character of the set this module converts.
constexpr bool is_big5_lead(unsigned char b)
{
    return in_range(b, 0xA1, 0xC6) || in_range(b, 0xC9, 0xF9);
}

// A Big5 trail byte: 0x40 to 0x7E or 0xA1 to 0xFE, and after the lead 0xC6
// only 0x40 to 0x7E (the upper half of row 0xC6 is not part of the set).
constexpr bool is_big5_trail(unsigned char lead, unsigned char trail)
{
    return in_range(trail, 0x40, 0x7E) ||
           (lead != 0xC6 && in_range(trail, 0xA1, 0xFE));
}

constexpr bool is_big5_pair(unsigned char lead, unsigned char trail)
{
    return is_big5_lead(lead) && is_big5_trail(lead, trail);
}

constexpr bool is_ascii(unsigned char b) { return b < 0x80; }

// 1 when a Big5 character starts at s, else 0.  The second byte is read
// only when the first is a lead byte, so s may point at the last byte of
// an input whose last byte is no lead byte.
int isbig5(const unsigned char *s);

// Opens both conversion descriptors afresh, closing the ones they replace,
// and reports on standard error each direction that could not be opened.
void reopen_descriptors();

}  // namespace vozid5

extern "C" {

VOZID5_EXPORT XLCd _VavIzu5Ravize(const char *name) noexcept;

VOZID5_EXPORT int big5_mbstocs(XlcConv conv, XPointer *from, int *from_left,
                               XPointer *to, int *to_left, XPointer *args,
                               int num_args) noexcept;
VOZID5_EXPORT int big5_mbtocs(XlcConv conv, XPointer *from, int *from_left,
                              XPointer *to, int *to_left, XPointer *args,
                              int num_args) noexcept;
VOZID5_EXPORT int big5_wcstocs(XlcConv conv, XPointer *from, int *from_left,
                               XPointer *to, int *to_left, XPointer *args,
                               int num_args) noexcept;

}  // extern "C"

#endif
