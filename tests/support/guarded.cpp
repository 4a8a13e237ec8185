// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
#include "guarded.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vozid5::test {

// Maps whole pages plus one inaccessible page, and ends the area flush against it: with 4096-byte
// pages, 10 bytes begin at offset 4086. For 0 bytes only the guard page is mapped, and begin()
// points at it.
guarded_area::guarded_area(size_t bytes) : size_(bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (bytes + page - 1) / page * page;
    mapped_ = usable + page;
    void *p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || mprotect(static_cast<char *>(p) + usable, page, PROT_NONE) != 0)
        abort();
    mapping_ = static_cast<unsigned char *>(p);
    begin_ = mapping_ + usable - bytes;
}

guarded_area::~guarded_area() { munmap(mapping_, mapped_); }

}  // namespace vozid5::test
