// Checks of the program's own rules (preconditions, "called at most once")
// that are on in debug and sanitizer builds and compile to nothing in a
// release build, and the hooks that let AddressSanitizer see memory the
// program hands out itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARO_ASAN 1
#endif
#endif

#if defined(TESSARO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace base {

// Reports the broken rule on standard error and aborts. A broken rule is a
// fault in the program, not in its input, so nothing is left to recover.
[[noreturn]] inline void AssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

// Marks [address, address + size) as not to be touched: AddressSanitizer
// reports any access until UnpoisonMemory. Nothing without AddressSanitizer.
inline void PoisonMemory([[maybe_unused]] const void* address, [[maybe_unused]] std::size_t size) {
#if defined(TESSARO_ASAN)
  __asan_poison_memory_region(address, size);
#endif
}

// Marks [address, address + size) as usable again.
inline void UnpoisonMemory([[maybe_unused]] const void* address, [[maybe_unused]] std::size_t size) {
#if defined(TESSARO_ASAN)
  __asan_unpoison_memory_region(address, size);
#endif
}

}  // namespace base

// TESSARO_ASSERT(condition): aborts with the condition's text when it is
// false, in builds without NDEBUG and in builds that define TESSARO_CHECKED
// (the sanitizer build). Elsewhere the condition is not evaluated.
#if !defined(NDEBUG) || defined(TESSARO_CHECKED)
#define TESSARO_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::base::AssertFailed(#condition, __FILE__, __LINE__))
#else
#define TESSARO_ASSERT(condition) static_cast<void>(sizeof(condition))
#endif
