// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "plain_loop.h"

#include <iconv.h>
#include <string.h>

#include "bridge.h"
#include "procedures.h"

namespace vozid5::bench {
namespace {

constexpr int no_designation = -1, ascii = 0;  // besides the planes 1 to 3

// The system's answer for one character, or 0 bytes.
size_t ask(iconv_t cd, const unsigned char *form, size_t length, unsigned char *out, size_t room)
{
    char *i = reinterpret_cast<char *>(const_cast<unsigned char *>(form)), *o = reinterpret_cast<char *>(out);
    size_t il = length, ol = room;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &i, &il, &o, &ol) == size_t(-1))
        return 0;
    return room - ol;
}

// The ASCII bytes Compound Text carries as text: the graphic characters,
// SPACE, DEL, TAB and LF.  Any other control byte is dropped.
struct text_bytes {
    bool is[256];
    constexpr text_bytes() : is{}
    {
        for (int b = 0x20; b <= 0x7F; b++)
            is[b] = true;
        is['\t'] = is['\n'] = true;
    }
};
constexpr text_bytes text;

size_t plane_index(int plane, unsigned char c1, unsigned char c2)
{
    return size_t(plane - 1) << 14 | size_t(c1 & 0x7F) << 7 | (c2 & 0x7F);
}

}  // namespace

plain_encoder::plain_encoder() : table_(0x10000)
{
    iconv_t cd = iconv_open("EUC-TW", "BIG5");
    for (size_t pair = 0; pair < table_.size(); pair++) {
        const unsigned char big5[2] = {static_cast<unsigned char>(pair >> 8), static_cast<unsigned char>(pair)};
        entry &e = table_[pair];
        e = {0, 0, 0, 1};
        if (!isbig5(big5))
            continue;
        e.skip = 2;
        unsigned char euc[8];
        const size_t n = ask(cd, big5, 2, euc, 4);
        if (n == 2 && is_gr94(euc[0]) && is_gr94(euc[1]))
            e = {1, euc[0], euc[1], 0};
        else if (n == 4 && euc[0] == SS2 && (euc[1] == 0xA2 || euc[1] == 0xA3))
            e = {static_cast<uint8_t>(euc[1] - 0xA0), euc[2], euc[3], 0};
    }
    iconv_close(cd);
}

size_t plain_encoder::convert(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    const unsigned char *const end = in + length;
    unsigned char *o = out, *const out_end = out + room;
    int designated = no_designation;
    while (in < end) {
        if (*in < 0x80) {
            const unsigned char *run = in;
            while (in < end && *in < 0x80 && *in != ESC)
                in++;
            if (in == run) {  // ESC
                in++;
                continue;
            }
            const size_t n = size_t(in - run), designation = designated == ascii ? 0 : 3;
            if (size_t(out_end - o) < designation + n)
                break;
            if (designation != 0) {
                memcpy(o, "\x1b(B", 3);
                o += 3;
                designated = ascii;
            }
            memcpy(o, run, n);
            o += n;
            continue;
        }
        if (end - in < 2)
            break;
        const entry e = table_[size_t(in[0]) << 8 | in[1]];
        if (e.plane == 0) {
            in += e.skip;
            continue;
        }
        const size_t designation = e.plane == designated ? 0 : 4;
        if (size_t(out_end - o) < designation + 2)
            break;
        if (designation != 0) {
            memcpy(o, "\x1b$)", 3);
            o[3] = static_cast<unsigned char>('F' + e.plane);
            o += 4;
            designated = e.plane;
        }
        o[0] = e.c1;
        o[1] = e.c2;
        o += 2;
        in += 2;
    }
    return size_t(o - out);
}

plain_decoder::plain_decoder() : table_(3 << 14)
{
    iconv_t cd = iconv_open("BIG5", "EUC-TW");
    for (int plane = 1; plane <= 3; plane++)
        for (int c1 = 0xA1; c1 <= 0xFE; c1++)
            for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
                const unsigned char euc[4] = {SS2, static_cast<unsigned char>(0xA0 + plane), static_cast<unsigned char>(c1),
                                              static_cast<unsigned char>(c2)};
                unsigned char big5[8];
                const size_t n = plane == 1 ? ask(cd, euc + 2, 2, big5, 4) : ask(cd, euc, 4, big5, 4);
                if (n == 2 && isbig5(big5))
                    table_[plane_index(plane, euc[2], euc[3])] = static_cast<uint16_t>(big5[0] << 8 | big5[1]);
            }
    iconv_close(cd);
}

size_t plain_decoder::convert(const unsigned char *in, size_t length, unsigned char *out, size_t room) const
{
    const unsigned char *const end = in + length;
    unsigned char *o = out, *const out_end = out + room;
    int plane = 0;  // the CNS 11643 plane in G1, 0 for none
    while (in < end) {
        if (*in == ESC) {
            if (end - in >= 3 && in[1] == '(' && in[2] == 'B') {
                in += 3;
            } else if (end - in >= 4 && in[1] == '$' && in[2] == ')' && in[3] >= 'G' && in[3] <= 'I') {
                plane = in[3] - 'F';
                in += 4;
            } else {
                in++;
            }
            continue;
        }
        if (*in < 0x80) {
            const unsigned char *run = in;
            while (in < end && text.is[*in])
                in++;
            if (in == run) {  // a control byte
                in++;
                continue;
            }
            const size_t n = size_t(in - run);
            if (size_t(out_end - o) < n)
                break;
            memcpy(o, run, n);
            o += n;
            continue;
        }
        if (end - in < 2)
            break;
        const uint16_t big5 = plane != 0 ? table_[plane_index(plane, in[0], in[1])] : 0;
        if (big5 != 0) {
            if (out_end - o < 2)
                break;
            o[0] = static_cast<unsigned char>(big5 >> 8);
            o[1] = static_cast<unsigned char>(big5);
            o += 2;
        }
        in += 2;
    }
    return size_t(o - out);
}

}  // namespace vozid5::bench
