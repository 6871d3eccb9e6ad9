/*
 * Checks how ReadBodyValue reads a request body from standard input ("@-") or a named file ("@"
 * and a path), and that both obey the byte limit passed in. BlockReader plays scripted input, then
 * an end or an error, and counts its reads, which lets the file test show that standard input was
 * left alone.
 */
#include "handlers/body_input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace handlers {
namespace {

// Standard input as a script of blocks, then the end or an error; reading
// it a byte at a time is a fault.
class BlockReader final : public base::Reader {
 public:
  BlockReader(std::deque<std::string> blocks, int error) : blocks_(std::move(blocks)), error_(error) {}
  int Get() override {
    ADD_FAILURE() << "read one byte at a time";
    return -1;
  }
  void Unget() override {}
  // Serves at most one block per call, so a caller meets short reads: "{\"a\"" and ":1}" take two
  // calls, and a third reports the end. What does not fit stays for the next call. Scripted blocks
  // must not be empty, since a return of 0 means the end.
  long Read(char* data, std::size_t size) override {
    ++reads_;
    if (blocks_.empty()) return error_ != 0 ? -1 : 0;
    std::string& block = blocks_.front();
    const std::size_t n = std::min(size, block.size());
    std::memcpy(data, block.data(), n);
    block.erase(0, n);
    if (block.empty()) blocks_.pop_front();
    return static_cast<long>(n);
  }
  int error() const override { return error_; }
  int reads() const { return reads_; }

 private:
  std::deque<std::string> blocks_;
  int error_;
  int reads_ = 0;
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The limit is inclusive: 1048575 bytes plus 1 pass, 1048576 plus 1 fail. In the "closed" case a
// block arrives before the error, and the partial body is not returned.
TEST(ReadBodyValueTest, StandardInputInBlocksWithItsErrors) {
  struct Case {
    const char* name;
    std::deque<std::string> blocks;
    int error;
    std::string body;  // when it succeeds
    std::string message;
  };
  const Case cases[] = {
      {"whole", {"{\"a\"", ":1}"}, 0, "{\"a\":1}", ""},
      {"empty", {}, 0, "", ""},
      {"a directory", {}, EISDIR, "", "cannot read body from standard input: is a directory"},
      {"closed", {"{"}, EBADF, "", "cannot read body from standard input: bad file descriptor"},
      {"past the limit", {std::string(kMiB, ' '), "1"}, 0, "",
       "cannot read body from standard input: it exceeds 1 MiB (TESSARO_MAX_ANSWER_MB)"},
      {"at the limit", {std::string(kMiB - 1, ' '), "1"}, 0, std::string(kMiB - 1, ' ') + "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockReader in(c.blocks, c.error);
    auto body = ReadBodyValue("@-", in, kMiB);
    if (c.message.empty()) {
      ASSERT_TRUE(body) << body.error().message;
      EXPECT_EQ(*body, c.body);
    } else {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error().message, c.message);
    }
  }
}

TEST(ReadBodyValueTest, FilesAreHeldToTheLimitToo) {
  char path[] = "/tmp/tessaro-body-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // One byte over the first limit, and within the second one of 2 MiB, where the same file must
  // come back whole.
  const std::string text(kMiB + 1, 'x');
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  BlockReader unused({}, 0);
  auto body = ReadBodyValue(std::string("@") + path, unused, kMiB);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message,
            std::string("cannot read body from \"") + path + "\": it exceeds 1 MiB (TESSARO_MAX_ANSWER_MB)");
  auto whole = ReadBodyValue(std::string("@") + path, unused, 2 * kMiB);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, text);
  std::remove(path);
  EXPECT_EQ(unused.reads(), 0);
}

}  // namespace
}  // namespace handlers
