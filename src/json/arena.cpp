#include "json/arena.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/checks.hpp"

namespace json {

void Arena::FreeBlock::operator()(std::byte* block) const noexcept { std::free(block); }

std::unique_ptr<std::byte, Arena::FreeBlock> Arena::NewBlock(std::size_t size) {
  void* block = nullptr;
  if (size >= kHugePage) {
    // Large documents touch a lot of fresh memory; huge pages make that much
    // cheaper where the kernel offers them on request. Only a hint.
    block = std::aligned_alloc(kHugePage, size);
    if (block != nullptr) ::madvise(block, size, MADV_HUGEPAGE);
  } else {
    block = std::malloc(size);
  }
  if (block == nullptr) throw std::bad_alloc();
  // Nothing of a fresh block is handed out yet: AddressSanitizer reports a
  // read or write there (past the end of the last allocation, say) until
  // Allocate hands the bytes out.
  base::PoisonMemory(block, size);
  return std::unique_ptr<std::byte, FreeBlock>(static_cast<std::byte*>(block));
}

void* Arena::Allocate(std::size_t bytes, std::size_t align) {
  TESSARO_ASSERT(align != 0 && (align & (align - 1)) == 0 && align <= alignof(std::max_align_t));
  auto address = reinterpret_cast<std::uintptr_t>(next_);
  std::size_t pad = (align - (address & (align - 1))) & (align - 1);
  if (next_ == nullptr || pad + bytes > left_) {
    // Blocks grow with the document so a large one needs few of them; a
    // request larger than a block gets a block of its own size.
    std::size_t size = block_size_;
    if (block_size_ < kMaxBlock) block_size_ *= 2;
    if (bytes + alignof(std::max_align_t) > size) size = bytes + alignof(std::max_align_t);
    if (size >= kHugePage) size = (size + kHugePage - 1) / kHugePage * kHugePage;
    blocks_.push_back(NewBlock(size));
    next_ = blocks_.back().get();
    left_ = size;
    address = reinterpret_cast<std::uintptr_t>(next_);
    pad = (align - (address & (align - 1))) & (align - 1);
  }
  std::byte* result = next_ + pad;
  next_ = result + bytes;
  left_ -= pad + bytes;
  base::UnpoisonMemory(result, bytes);
  return result;
}

void Arena::Reset() {
  if (blocks_.empty()) return;
  // The block in use is the last one; its size is what was handed out of
  // it and what is left.
  const std::size_t used = static_cast<std::size_t>(next_ - blocks_.back().get());
  const std::size_t size = used + left_;
  std::unique_ptr<std::byte, FreeBlock> kept = std::move(blocks_.back());
  blocks_.clear();
  base::PoisonMemory(kept.get(), size);
  next_ = kept.get();
  left_ = size;
  blocks_.push_back(std::move(kept));
}

std::string_view Arena::CopyString(std::string_view text) {
  if (text.empty()) return {};
  auto* copy = static_cast<char*>(Allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

}  // namespace json
