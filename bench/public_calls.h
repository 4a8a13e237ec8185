// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// libX11's public text-property calls as clients make them (one list of
// one text per call, the result allocated and freed), on any side's locale
// data, against a real X server: the calls look up their encodings' atoms
// on a display.  Kept apart from the other files, because Xlib's own
// header and the module's declarations of libX11 cannot meet in one file.
#ifndef VOZID5_BENCH_PUBLIC_CALLS_H
#define VOZID5_BENCH_PUBLIC_CALLS_H

#include <string>

namespace vozid5::bench {

// The display of $DISPLAY, opened once; false without one.
bool open_display();

// Which of the calls, by the type of the client's text.
enum class client_text { multibyte, wide, utf8 };

// The client's text (multibyte or UTF-8 bytes, or wide characters' bytes)
// to a Compound Text property on locale data `lcd`, and back; each returns
// the property's bytes or the texts' units, and runs one call.
std::string to_compound_text(void *lcd, client_text type, const std::string &text);
long from_compound_text(void *lcd, client_text type, const std::string &ct);

}  // namespace vozid5::bench

#endif
