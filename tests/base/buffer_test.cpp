#include "base/buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Growing keeps every byte, whether the buffer stays small or moves to a
// large (huge-page) allocation, and never shrinks it.
TEST(ReserveLargeTest, GrowingKeepsTheContent) {
  std::string buffer = "start:";
  std::string expected = buffer;
  for (std::size_t want : {std::size_t{10}, std::size_t{100000}, std::size_t{5} << 20, std::size_t{9} << 20,
                           std::size_t{64}}) {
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

}  // namespace
}  // namespace base
