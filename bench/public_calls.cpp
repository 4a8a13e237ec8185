// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "public_calls.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>
#include <wchar.h>

// libX11's calls behind the public ones, which take the locale data to use
// instead of the current locale's; exported, declared in no header it
// installs.
extern "C" {
int _XmbTextListToTextProperty(void *lcd, Display *dpy, char **list, int count, XICCEncodingStyle style,
                               XTextProperty *text_prop);
int _XwcTextListToTextProperty(void *lcd, Display *dpy, wchar_t **list, int count, XICCEncodingStyle style,
                               XTextProperty *text_prop);
int _Xutf8TextListToTextProperty(void *lcd, Display *dpy, char **list, int count, XICCEncodingStyle style,
                                 XTextProperty *text_prop);
int _XmbTextPropertyToTextList(void *lcd, Display *dpy, const XTextProperty *text_prop, char ***list_ret,
                               int *count_ret);
int _XwcTextPropertyToTextList(void *lcd, Display *dpy, const XTextProperty *text_prop, wchar_t ***list_ret,
                               int *count_ret);
int _Xutf8TextPropertyToTextList(void *lcd, Display *dpy, const XTextProperty *text_prop, char ***list_ret,
                                 int *count_ret);
}

namespace vozid5::bench {
namespace {

Display *display;
Atom compound_text;

}  // namespace

// The first call tries to open the display and keeps the outcome in `display`; later calls return
// that outcome without trying again, so a failed attempt stays failed for the process. The two
// conversions below pass `display` on unchecked, so a caller needs a true answer from here first.
bool open_display()
{
    static bool tried;
    if (!tried) {
        tried = true;
        display = XOpenDisplay(nullptr);
        // from_compound_text labels its property with this atom. False has the server create the
        // atom when it does not exist yet.
        if (display != nullptr)
            compound_text = XInternAtom(display, "COMPOUND_TEXT", False);
    }
    return display != nullptr;
}

std::string to_compound_text(void *lcd, client_text type, const std::string &text)
{
    XTextProperty p{};
    // A copy, because the calls take pointers to non-const characters and `text` is const.
    std::string held = text;
    char *list[1] = {held.data()};
    if (type == client_text::wide) {
        // `text` holds the raw bytes of wide characters: with a 4-byte wchar_t, 80 bytes make 20
        // characters. The wstring also adds the terminating null that a list entry needs.
        std::wstring w(reinterpret_cast<const wchar_t *>(text.data()), text.size() / sizeof(wchar_t));
        wchar_t *wide_list[1] = {w.data()};
        _XwcTextListToTextProperty(lcd, display, wide_list, 1, XCompoundTextStyle, &p);
    } else if (type == client_text::utf8) {
        _Xutf8TextListToTextProperty(lcd, display, list, 1, XCompoundTextStyle, &p);
    } else {
        _XmbTextListToTextProperty(lcd, display, list, 1, XCompoundTextStyle, &p);
    }
    // p starts zeroed, so a call that sets no value gives an empty string and nothing is freed.
    std::string ct = p.value != nullptr ? std::string(reinterpret_cast<char *>(p.value), p.nitems) : std::string();
    if (p.value != nullptr)
        XFree(p.value);
    return ct;
}

long from_compound_text(void *lcd, client_text type, const std::string &ct)
{
    XTextProperty p{};
    // The property borrows ct's bytes, so p.value must not go to XFree here.
    p.value = reinterpret_cast<unsigned char *>(const_cast<char *>(ct.data()));
    p.nitems = ct.size();
    // Format 8 makes nitems a count of bytes.
    p.format = 8;
    p.encoding = compound_text;
    int count = 0;
    long units = 0;
    if (type == client_text::wide) {
        wchar_t **list = nullptr;
        // Xlib returns a positive status for the number of characters it could not convert and a
        // negative one for failure, so a partly converted text still counts.
        if (_XwcTextPropertyToTextList(lcd, display, &p, &list, &count) >= 0 && list != nullptr) {
            for (int i = 0; i < count; i++)
                units += long(wcslen(list[i]));
            XwcFreeStringList(list);
        }
        return units;
    }
    char **list = nullptr;
    const int status = type == client_text::utf8 ? _Xutf8TextPropertyToTextList(lcd, display, &p, &list, &count)
                                                 : _XmbTextPropertyToTextList(lcd, display, &p, &list, &count);
    if (status >= 0 && list != nullptr) {
        for (int i = 0; i < count; i++)
            units += long(strlen(list[i]));
        XFreeStringList(list);
    }
    // Still 0 when the call failed.
    return units;
}

}  // namespace vozid5::bench
