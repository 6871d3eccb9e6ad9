#include "crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HmacSha256Hex, KnownVectors) {
  struct Case {
    std::string key, data, digest;
  };
  const Case cases[] = {
      // RFC 4231, test case 2.
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block size is hashed first; RFC 4231, test case 6.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // Empty key and message; bytes after a NUL are part of the message.
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {"k", std::string("a\0b", 3), "982872ff8422d2d84de2d26d7900850ff9f3b3275079b02813b572f9ff0ef0b2"},
  };
  for (const Case& c : cases) {
    auto digest = crypto::HmacSha256Hex(c.key, c.data);
    ASSERT_TRUE(digest) << digest.error().message;
    EXPECT_EQ(*digest, c.digest);
  }
}

TEST(RandomBytes, GivesFreshBytesOfTheAskedLength) {
  auto a = crypto::RandomBytes(32);
  auto b = crypto::RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(crypto::RandomBytes(0)->size(), 0u);
}

TEST(Hex, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(crypto::Hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(crypto::Hex(""), "");
}

}  // namespace
