#include "base/buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/checks.hpp"

namespace base {
namespace {

// Growing keeps every byte, whether the buffer stays small or moves to a
// large (huge-page) allocation, and never shrinks it.
TEST(ReserveLargeTest, GrowingKeepsTheContent) {
  std::string buffer = "start:";
  std::string expected = buffer;
  for (std::size_t want :
       {std::size_t{10}, std::size_t{100000}, std::size_t{5} << 20, std::size_t{9} << 20, std::size_t{64}}) {
    SCOPED_TRACE(want);
    ReserveLarge(buffer, want);
    EXPECT_GE(buffer.capacity(), want);
    EXPECT_EQ(buffer, expected);
    const std::string more(want / 2 + 1, static_cast<char>('a' + want % 26));
    buffer.append(more);
    expected.append(more);
  }
  EXPECT_EQ(buffer, expected);
}

// A buffer large enough for huge-page advice keeps growing, in steps and in
// one large jump, and keeps every byte on the way.
TEST(GrowingBufferTest, GrowsPastItsHugePageAdvice) {
  GrowingBuffer buffer;
  std::string expected;
  ASSERT_TRUE(buffer.Reserve(std::size_t{6} << 20));
  for (int step = 0; step < 14; ++step) {
    const std::string piece((std::size_t{1} << 20) + 7, static_cast<char>('a' + step));
    ASSERT_TRUE(buffer.Append(piece)) << "step " << step;
    expected.append(piece);
  }
  ASSERT_TRUE(buffer.Reserve(std::size_t{512} << 20));
  ASSERT_TRUE(buffer.Append("end"));
  expected.append("end");
  EXPECT_TRUE(buffer.view() == expected);
  EXPECT_FALSE(buffer.Reserve(SIZE_MAX - 10));
  EXPECT_TRUE(buffer.view() == expected);
}

#if defined(TESSARO_ASAN)
// Under AddressSanitizer the byte after the content is poisoned, and every
// appended byte is not: after the first reservation, after appends within
// it, and after the buffer moved to a larger mapping.
TEST(GrowingBufferTest, PoisonsTheBytesPastTheContent) {
  GrowingBuffer buffer;
  ASSERT_TRUE(buffer.Reserve(100));
  EXPECT_TRUE(__asan_address_is_poisoned(buffer.data()));
  std::string expected;
  for (std::size_t piece : {std::size_t{3}, std::size_t{5000}, std::size_t{1} << 20, std::size_t{13}}) {
    SCOPED_TRACE(piece);
    ASSERT_TRUE(buffer.Append(std::string(piece, 'x')));
    expected.append(piece, 'x');
    EXPECT_EQ(__asan_region_is_poisoned(const_cast<char*>(buffer.data()), buffer.size()), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(buffer.data() + buffer.size()));
  }
  EXPECT_TRUE(buffer.view() == expected);
}
#endif

}  // namespace
}  // namespace base
