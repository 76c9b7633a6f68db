#pragma once
// Memory hints for the large record lists a whole-table read fills.

#include <cstddef>

namespace db {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages
// where it supports that: filling a list of hundreds of thousands of records otherwise takes
// one page fault per 4 KiB. A hint only; small buffers and other systems are left alone.
void adviseLargeBuffer(void* data, std::size_t bytes);

}  // namespace db
