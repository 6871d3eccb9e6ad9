// Entry point: builds the process streams, runs the program, returns its status.
#include <malloc.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/streams.hpp"
#include "cmd/run.hpp"

namespace {

bool IsTerminal(int fd) {
  termios attrs{};
  return ::ioctl(fd, TCGETS, &attrs) == 0;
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
  base::FdWriter out(STDOUT_FILENO);
  base::FdWriter err(STDERR_FILENO, 0);
  base::FdReader in(STDIN_FILENO, &out);
  base::IOStreams io{out, err, in, IsTerminal(STDOUT_FILENO), IsTerminal(STDIN_FILENO), STDIN_FILENO};
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = cmd::Run(args, io);
  out.Flush();
  err.Flush();
  return status;
}
