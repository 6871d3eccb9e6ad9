// Growing large byte buffers cheaply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Makes room for at least `size` bytes in `buffer` (its capacity, not its
// size), at least doubling the capacity when it grows. Large buffers ask
// the kernel for huge pages: filling tens of fresh megabytes otherwise
// takes a page fault every 4 KiB, which costs more than copying the bytes.
void ReserveLarge(std::string& buffer, std::size_t size);

}  // namespace base

namespace base {

// A byte buffer for large bodies that grows without moving: it reserves
// address space up front (pages are only used once written) and keeps its
// bytes where they are until it must grow past what it reserved (Fits
// tells beforehand). Under AddressSanitizer the bytes just past the content
// are poisoned, so that a read beyond what was appended is reported.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  ~GrowingBuffer();
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;

  // Makes room for `size` bytes in all. Returns false when the memory
  // cannot be had; the content is then unchanged.
  bool Reserve(std::size_t size);
  // Appends `data`, growing as needed; false when out of memory.
  bool Append(std::string_view data);
  // True when `size` more bytes fit without moving the content.
  bool Fits(std::size_t size) const { return capacity_ - size_ >= size; }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  // Poisons the reserved bytes from the content's end up to kGuard past it
  // (not the whole reservation: a gigabyte of address space would take a
  // shadow write per eight bytes); Unguard lifts that again.
  void Guard();
  void Unguard();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t guarded_ = 0;  // bytes [size_, guarded_) are poisoned
};

}  // namespace base
