#include "base/buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/checks.hpp"

namespace base {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// How far past the content the buffer's spare bytes are poisoned.
constexpr std::size_t kGuard = 64 * 1024;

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

GrowingBuffer::~GrowingBuffer() {
  if (data_ == nullptr) return;
  // Pages mapped here later must not inherit the poison.
  Unguard();
  ::munmap(data_, capacity_);
}

void GrowingBuffer::Guard() {
  guarded_ = std::max(guarded_, size_);
  const std::size_t end = std::min(capacity_, size_ + kGuard);
  if (end > guarded_) PoisonMemory(data_ + guarded_, end - guarded_);
  guarded_ = std::max(guarded_, end);
}

void GrowingBuffer::Unguard() {
  if (guarded_ > size_) UnpoisonMemory(data_ + size_, guarded_ - size_);
  guarded_ = size_;
}

bool GrowingBuffer::Reserve(std::size_t size) {
  if (size <= capacity_) return true;
  // Whole pages; the pages beyond what is written cost nothing but
  // address space.
  const std::size_t page = 4096;
  if (size > SIZE_MAX / 4) return false;
  const std::size_t capacity = (std::max(size, capacity_ * 2) + page - 1) / page * page;
  TESSARO_ASSERT(size_ <= capacity_);
  void* p = MAP_FAILED;
  if (data_ == nullptr) {
    p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  } else {
    // The kernel moves the pages rather than their bytes, but only within
    // one mapping, and the huge-page advice below split this one in up to
    // three. Advising the whole range joins them again; a buffer grows
    // once it is full, so its first pages are written and lose nothing.
    if (capacity_ > 2 * kHugePage) ::madvise(data_, capacity_, MADV_HUGEPAGE);
    // The poison stays with the addresses, not with the moved pages.
    Unguard();
    p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
      // Should the pieces stay apart after all, the bytes are copied over.
      p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) {
        Guard();
        return false;
      }
      std::memcpy(p, data_, size_);
      ::munmap(data_, capacity_);
    }
  }
  if (p == MAP_FAILED) return false;
  data_ = static_cast<char*>(p);
  // Small bodies stay on small pages: a huge page costs more to clear
  // than they would ever touch.
  if (capacity > 2 * kHugePage) AdviseHugePages(data_ + kHugePage, capacity - kHugePage);
  capacity_ = capacity;
  Guard();
  return true;
}

bool GrowingBuffer::Append(std::string_view data) {
  if (!Fits(data.size()) && !Reserve(size_ + data.size())) return false;
  TESSARO_ASSERT(capacity_ - size_ >= data.size());
  if (data.empty()) return true;
  UnpoisonMemory(data_ + size_, data.size());
  std::memcpy(data_ + size_, data.data(), data.size());
  size_ += data.size();
  Guard();
  return true;
}

}  // namespace base
