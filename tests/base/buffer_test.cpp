#include "base/buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace base
