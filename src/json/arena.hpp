// A bump allocator that holds a whole decoded document: strings, arrays and
// member lists are carved from a few large blocks and freed together, which
// is much cheaper in time and memory than one allocation per node. Under
// AddressSanitizer the bytes not handed out yet are poisoned, so an access
// past what Allocate gave is reported as it would be for malloc.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace json {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Uninitialised room for `bytes` bytes aligned to `align` (a power of two
  // up to alignof(std::max_align_t), checked in checked builds).
  void* Allocate(std::size_t bytes, std::size_t align);

  // A copy of `text` owned by the arena.
  std::string_view CopyString(std::string_view text);

  // Takes back everything handed out, to hand the memory out again: keeps
  // the block in use (blocks grow, so it is mostly the largest) and frees
  // the others. For a decoder that builds one
  // piece of a document after another in the same memory; nothing given
  // out before may be used after.
  void Reset();

 private:
  static constexpr std::size_t kFirstBlock = 64 * 1024;
  static constexpr std::size_t kMaxBlock = 16 * 1024 * 1024;
  static constexpr std::size_t kHugePage = 2 * 1024 * 1024;

  struct FreeBlock {
    void operator()(std::byte* block) const noexcept;
  };
  static std::unique_ptr<std::byte, FreeBlock> NewBlock(std::size_t size);

  std::vector<std::unique_ptr<std::byte, FreeBlock>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t block_size_ = kFirstBlock;
};

}  // namespace json
