// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What programs that use libX11's locale framework call: the tests, the
// benchmark and the project's tools open locale data and converters
// through these, as libX11's own text functions do.  The module itself
// calls none of them.  libX11 installs no header for them.
#ifndef VOZID5_XLC_CLIENT_H
#define VOZID5_XLC_CLIENT_H

#include "xlc_host.h"

#ifdef __cplusplus
extern "C" {
#endif

// The loader list, filled with libX11's own loaders on first use unless
// something is already on it; position 0 is its head.
void _XlcInitLoader(void);
Bool _XlcAddLoader(XLCdLoadProc proc, int position);
void _XlcRemoveLoader(XLCdLoadProc proc);
// libX11's own loader, as it serves a locale without the module.
XLCd _XlcGenericLoader(const char *name);

// Locale data by name, through the loader list, cached by name.
XLCd _XOpenLC(char *name);
void _XCloseLC(XLCd lcd);

XlcConv _XlcOpenConverter(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type);
int _XlcConvert(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                XPointer *args, int num_args);
// Puts a converter back to the start of a new text, as libX11 does before
// each text it converts.
void _XlcResetConverter(XlcConv conv);
void _XlcCloseConverter(XlcConv conv);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
