// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// Buffers that end exactly at an unreadable, unwritable page, so that a
// converter touching one unit past its input or its room faults at once
// instead of passing unnoticed.
#ifndef VOZID5_TESTS_GUARDED_H
#define VOZID5_TESTS_GUARDED_H

#include <stddef.h>

#include <vector>

namespace vozid5::test {

class guarded_area {
public:
    explicit guarded_area(size_t bytes);
    guarded_area(const guarded_area &) = delete;
    guarded_area &operator=(const guarded_area &) = delete;
    ~guarded_area();

    // The first byte of the area; the byte after its last is unmapped.
    unsigned char *begin() const { return begin_; }
    size_t size() const { return size_; }

private:
    unsigned char *mapping_;
    size_t mapped_;
    unsigned char *begin_;
    size_t size_;
};

template <class Unit>
class guarded {
public:
    explicit guarded(size_t count) : area_(count * sizeof(Unit)) {}
    explicit guarded(const std::vector<Unit> &units) : guarded(units.size())
    {
        for (size_t i = 0; i < units.size(); i++)
            data()[i] = units[i];
    }
    Unit *data() const { return reinterpret_cast<Unit *>(area_.begin()); }
    size_t size() const { return area_.size() / sizeof(Unit); }

private:
    guarded_area area_;
};

}  // namespace vozid5::test

#endif
