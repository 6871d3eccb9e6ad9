#include "base/streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

TEST(WriteErrorMessage, LowerCasedSystemText) {
  EXPECT_EQ(base::WriteErrorMessage(ENOSPC), "write error: no space left on device");
  EXPECT_EQ(base::WriteErrorMessage(EBADF), "write error: bad file descriptor");
}

// A full device fails the flush; the writer keeps the first error and
// writes nothing after it, whether pieces go through the buffer or past it.
TEST(FdWriter, KeepsTheFirstFailure) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  for (const std::size_t piece : {std::size_t{10}, std::size_t{1} << 17}) {
    SCOPED_TRACE(piece);
    base::FdWriter out(fd, 64);
    EXPECT_EQ(out.error(), 0);
    out.Write(std::string(piece, 'x'));
    out.Flush();
    EXPECT_EQ(out.error(), ENOSPC);
    out.Write("more");
    out.Flush();
    EXPECT_EQ(out.error(), ENOSPC);
  }
  ::close(fd);
}

TEST(FdWriter, WritesEverythingWithoutError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    base::FdWriter out(fds[1], 4);
    out.Write("ab");
    out.Write("cdefgh");
    out.Write("i");
    out.Flush();
    EXPECT_EQ(out.error(), 0);
  }
  ::close(fds[1]);
  char buf[32];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "abcdefghi");
}

}  // namespace
