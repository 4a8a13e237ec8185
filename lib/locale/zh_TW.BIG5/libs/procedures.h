// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's convert procedures and its other exported symbols.  The
// exported ones are what libX11 and existing clients of the module's
// interface know by name: the entry point, the convert procedures of the
// module's first nine conversions, and the bridge's plane front ends.
#ifndef VOZID5_PROCEDURES_H
#define VOZID5_PROCEDURES_H

#include "bytes.h"

namespace vozid5 {

// A convert procedure, as every converter of the module is one.
using convert_procedure = int(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                              XPointer *args, int num_args) noexcept;

// The convert procedures that are not exported: the joiners of charset
// segments (charset.cpp), and the conversions of the calls that speak
// UTF-8 (utf8.cpp, ctext.cpp, charset.cpp).
convert_procedure big5_cstombs, big5_cstowcs, big5_mbstoutf8s, big5_utf8stombs, big5_utf8stocts, big5_ctstoutf8s,
    big5_wcstoutf8s, big5_utf8stowcs, big5_utf8stocs, big5_utf8stoutf8s;

}  // namespace vozid5

extern "C" {

VOZID5_EXPORT XLCd _VavIzu5Ravize(const char *name) noexcept;

VOZID5_EXPORT vozid5::convert_procedure big5_mbstocs, big5_mbtocs, big5_wcstocs, big5_mbstocts, big5_wcstocts,
    big5_ctstombs, big5_ctstowcs;

// The plane front ends of the bridge: the CNS 11643 plane 1, 2 or 3
// character given by the pair c1 c2 (as Compound Text and EUC-TW carry it)
// stored as its two Big5 bytes into `big5`, which is left as it was when
// the pair has no Big5 character.
VOZID5_EXPORT void euc_to_big_5_1(char c1, char c2, char *big5) noexcept;
VOZID5_EXPORT void euc_to_big_5_2(char c1, char c2, char *big5) noexcept;
VOZID5_EXPORT void euc_to_big_5_3(char c1, char c2, char *big5) noexcept;

}  // extern "C"

#endif
