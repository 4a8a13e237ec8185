// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "fake_host.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <strings.h>

#include <algorithm>

namespace vozid5::test::fake {

namespace {
// The one state behind the replaced functions except the failure countdown and the descriptor
// tokens. What _XlcCreateLC returns points into it, so a second create gives the same address.
host the_host;
int descriptor_tokens[64];
}  // namespace

int failing_allocations = 0;

host &reset()
{
    // Assigns in place: pointers to the lcd stay valid, but its core is null until the next
    // create.
    the_host = host{};
    return the_host;
}

host &current() { return the_host; }

}  // namespace vozid5::test::fake

using vozid5::test::fake::current;

extern "C" {

// A sanitizer brings its own allocator; the failing one is for plain builds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void *__libc_malloc(size_t size);

void *malloc(size_t size)
{
    if (vozid5::test::fake::failing_allocations > 0) {
        vozid5::test::fake::failing_allocations--;
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

// Only compared, never called through: a non-null address that _XlcCreateLC can recognise.
XLCdMethods _XlcGenericMethods = reinterpret_cast<XLCdMethods>(&current);

XLCd _XlcCreateLC(const char *, XLCdMethods methods)
{
    auto &h = current();
    h.calls.push_back("create");
    if (h.create_fails || methods != _XlcGenericMethods)
        return nullptr;
    // The name is borrowed, not copied, so a test's string must outlive the locale data.
    h.core.pub.codeset = const_cast<char *>(h.codeset);
    h.lcd.core = &h.core;
    return &h.lcd;
}

void _XlcDestroyLC(XLCd lcd)
{
    current().calls.push_back("destroy");
    current().destroyed.push_back(lcd);
}

int _XlcNCompareISOLatin1(const char *a, const char *b, int n)
{
    current().calls.push_back("compare");
    return strncasecmp(a, b, static_cast<size_t>(n));
}

Bool _XlcSetConverter(XLCd from_lcd, const char *from_type, XLCd to_lcd,
                      const char *to_type, XlcOpenConverterProc opener)
{
    current().calls.push_back("register");
    current().registrations.push_back({from_lcd, from_type, to_lcd, to_type, opener});
    return 1;
}

void _XlcAddUtf8Converters(XLCd) { current().calls.push_back("utf8"); }

iconv_t iconv_open(const char *to, const char *from)
{
    auto &h = current();
    const std::string name = std::string(to) + "<" + from;
    h.calls.push_back("iconv_open " + name);
    // A refused open is recorded in calls but not counted as open, so opens and closes still
    // balance. With "UTF-8<BIG5" listed, only that direction fails.
    if (std::find(h.failing_conversions.begin(), h.failing_conversions.end(), name) !=
        h.failing_conversions.end())
        return reinterpret_cast<iconv_t>(-1);
    h.open_descriptors++;
    // A token of its own, whatever the count says: a test may reset the
    // stand-in while earlier descriptors are still to be closed.
    static unsigned next_token;
    // Only the address matters; tokens repeat after 64 opens.
    return &vozid5::test::fake::descriptor_tokens[next_token++ % 64];
}

int iconv_close(iconv_t)
{
    current().calls.push_back("iconv_close");
    current().open_descriptors--;
    return 0;
}

size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left)
{
    auto &h = current();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        h.failed_descriptor_uses++;
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (in == nullptr || *in == nullptr)
        return 0;  // a reset
    h.conversions++;
    // The whole remaining input is the key, so a caller must pass exactly one listed character per
    // call.
    const std::vector<unsigned char> key(*in, *in + *in_left);
    const auto a = h.answers.find(key);
    // Either refusal leaves pointers and counts untouched: a two-byte answer with one byte of room
    // gives E2BIG, an unlisted character EILSEQ.
    if (a == h.answers.end() || a->second.size() > *out_left) {
        errno = a == h.answers.end() ? EILSEQ : E2BIG;
        return static_cast<size_t>(-1);
    }
    std::copy(a->second.begin(), a->second.end(), *out);
    *out += a->second.size();
    *out_left -= a->second.size();
    *in += *in_left;
    *in_left = 0;
    return 0;
}

void perror(const char *text) { current().calls.push_back(std::string("perror: ") + text); }

}  // extern "C"
