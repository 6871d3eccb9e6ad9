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

// A body is read in blocks, after the byte a typed word put back; a
// descriptor that cannot be read gives its error, not an empty input.
TEST(FdReader, ReadsBlocksAndReportsErrors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(10000, 'x');
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  base::FdReader in(fds[0]);
  EXPECT_EQ(in.Get(), 'x');
  in.Unget();
  char buffer[65536];
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 1);
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 9999);
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(in.error(), 0);
  ::close(fds[0]);

  struct Case {
    const char* name;
    int flags;
    int error;
  } cases[] = {{"a directory", O_RDONLY | O_DIRECTORY, EISDIR}, {"a descriptor open for writing", O_WRONLY, EBADF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(c.error == EISDIR ? "/" : "/dev/null", c.flags);
    ASSERT_GE(fd, 0);
    base::FdReader unreadable(fd);
    EXPECT_EQ(unreadable.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(unreadable.error(), c.error);
    EXPECT_EQ(unreadable.Get(), -1);
    ::close(fd);
  }
}

}  // namespace
