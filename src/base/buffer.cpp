#include "base/buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace base {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Only a hint: whole huge pages inside the buffer, where the kernel offers
// them on request.
void AdviseHugePages(char* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (begin + size) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void ReserveLarge(std::string& buffer, std::size_t size) {
  if (size <= buffer.capacity()) return;
  const std::size_t capacity = std::max(size, buffer.capacity() * 2);
  if (capacity < 2 * kHugePage) {
    buffer.reserve(capacity);
    return;
  }
  // The advice must come before the bytes are copied over: pages touched
  // first are mapped as small pages.
  std::string grown;
  grown.reserve(capacity);
  AdviseHugePages(grown.data(), grown.capacity());
  grown.append(buffer);
  buffer.swap(grown);
}

}  // namespace base
