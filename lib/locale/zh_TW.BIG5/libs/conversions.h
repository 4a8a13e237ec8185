// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// The module's conversions, each declared once: its convert procedure and
// libX11's names of the types it reads and writes, in the order in which
// the module registers them.  The module expands the list into its method
// records, openers and registrations; the tests, the fuzz targets and the
// benchmark expand it into their own tables, and name a conversion by its
// procedure.
#ifndef VOZID5_CONVERSIONS_H
#define VOZID5_CONVERSIONS_H

#define VOZID5_CONVERSIONS(X)                       \
    X(big5_mbstocs, "multiByte", "charSet")         \
    X(big5_wcstocs, "wideChar", "charSet")          \
    X(big5_cstombs, "charSet", "multiByte")         \
    X(big5_cstowcs, "charSet", "wideChar")          \
    X(big5_mbtocs, "multiByte", "char")             \
    X(big5_mbstocts, "multiByte", "compoundText")   \
    X(big5_ctstombs, "compoundText", "multiByte")   \
    X(big5_ctstowcs, "compoundText", "wideChar")    \
    X(big5_wcstocts, "wideChar", "compoundText")   \
    X(big5_mbstoutf8s, "multiByte", "utf8String")  \
    X(big5_utf8stombs, "utf8String", "multiByte")  \
    X(big5_utf8stocts, "utf8String", "compoundText") \
    X(big5_ctstoutf8s, "compoundText", "utf8String") \
    X(big5_wcstoutf8s, "wideChar", "utf8String")   \
    X(big5_utf8stowcs, "utf8String", "wideChar")   \
    X(big5_utf8stocs, "utf8String", "charSet")     \
    X(big5_utf8stoutf8s, "utf8String", "utf8String")

#endif
