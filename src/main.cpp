// Entry point: builds the process streams, runs the program, returns its status.
#include <fcntl.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "base/streams.hpp"
#include "cmd/run.hpp"

namespace {

bool IsTerminal(int fd) {
  termios attrs{};
  return ::ioctl(fd, TCGETS, &attrs) == 0;
}

// A standard descriptor that is closed gets /dev/null opened read-only in
// its place: files and sockets the program opens then cannot take its
// number and receive output, and writes to it still fail (EBADF) as they
// would on the closed descriptor.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) ::close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Every start parses the built-in API description, whose parser buffers
  // (a few MB) would otherwise get mappings of their own, unmapped again
  // when the parse ends; on the heap they cost no system calls and are
  // kept for later allocations. Only blocks beyond 8 MB (large responses)
  // are mapped separately.
  ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
  HoldClosedStandardDescriptors();
  base::FdWriter out(STDOUT_FILENO);
  base::FdWriter err(STDERR_FILENO, 0);
  base::FdReader in(STDIN_FILENO, &out);
  base::IOStreams io{
      out, err, in, IsTerminal(STDOUT_FILENO), IsTerminal(STDIN_FILENO), STDIN_FILENO, IsTerminal(STDERR_FILENO)};
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = cmd::Run(args, io);
  out.Flush();
  if (out.error() == EPIPE) {
    // The reader went away (`| head`): end the way an unhandled SIGPIPE
    // would have ended the program, quietly, also when it was ignored.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;
  }
  if (out.error() != 0) {
    err.Write(base::WriteErrorMessage(out.error()));
    err.Write("\n");
    status = 1;
  }
  err.Flush();
  return status;
}
