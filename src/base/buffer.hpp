// Growing large byte buffers cheaply.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// Makes room for at least `size` bytes in `buffer` (its capacity, not its
// size), at least doubling the capacity when it grows. Large buffers ask
// the kernel for huge pages: filling tens of fresh megabytes otherwise
// takes a page fault every 4 KiB, which costs more than copying the bytes.
void ReserveLarge(std::string& buffer, std::size_t size);

}  // namespace base
