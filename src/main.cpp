// Entry point: builds the process streams, runs the program, returns its status.
#include <fcntl.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.hpp"
#include "base/streams.hpp"
#include "cmd/run.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

bool IsTerminal(int fd) {
  termios attrs{};
  return ::ioctl(fd, TCGETS, &attrs) == 0;
}

// A standard descriptor that is closed gets /dev/null opened in its place:
// files and sockets the program opens then cannot take its number and
// receive output or give input. It is opened the other way round, so that
// using it still fails (EBADF) as it would on the closed descriptor: read-only
// for output, write-only for input (a closed standard input is no empty body).
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
      if (held >= 0 && held != fd) ::close(held);
    }
  }
}

// Whether both descriptors lead to the same terminal device.
bool SameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

// Whether TESSARO_NO_PROGRESS turns the progress line off: set, not empty
// and not "0".
bool ProgressTurnedOff() {
  const char* off = std::getenv("TESSARO_NO_PROGRESS");
  return off != nullptr && *off != '\0' && std::string_view(off) != "0";
}

// Ends the process once everything is written. The teardown a normal exit
// runs after main returns belongs to the libraries loaded for the request:
// OpenSSL alone frees some fifteen thousand blocks, about 1.5 M
// instructions or 4% of a whole HTTPS request, and none of it changes
// anything the system does not undo itself. The leak-checking build checks
// for leaks here, where the normal exit would have.
[[noreturn]] void Finish(int status) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // Parser buffers of a few MB (a TESSARO_OPENAPI description, answers)
  // would otherwise get mappings of their own, unmapped again when the
  // parse ends; on the heap they cost no system calls and are kept for
  // later allocations. Only blocks beyond 8 MB (large responses) are
  // mapped separately.
  ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
  HoldClosedStandardDescriptors();
  base::FdWriter out(STDOUT_FILENO);
  base::FdWriter err(STDERR_FILENO, 0);
  base::FdReader in(STDIN_FILENO, &out);
  const bool stdout_is_tty = IsTerminal(STDOUT_FILENO);
  const bool stderr_is_tty = IsTerminal(STDERR_FILENO);
  // With a progress line possible, what goes to standard error (and to
  // standard output on the same terminal) erases it first; otherwise the
  // streams are the descriptors' writers themselves.
  std::optional<base::ProgressLine> progress;
  std::optional<base::ClearingWriter> err_clearing;
  std::optional<base::ClearingWriter> out_clearing;
  if (stderr_is_tty && !ProgressTurnedOff()) {
    const bool shared = stdout_is_tty && SameTerminal(STDOUT_FILENO, STDERR_FILENO);
    progress.emplace(
        err, shared ? &out : nullptr, [] { return base::ProgressLine::Clock::now(); },
        [] { return base::TerminalWidth(STDERR_FILENO); }, STDERR_FILENO);
    err_clearing.emplace(err, *progress);
    if (shared) out_clearing.emplace(out, *progress);
  }
  base::Writer& out_stream = out_clearing ? static_cast<base::Writer&>(*out_clearing) : out;
  base::Writer& err_stream = err_clearing ? static_cast<base::Writer&>(*err_clearing) : err;
  base::IOStreams io{out_stream,
                     err_stream,
                     in,
                     stdout_is_tty,
                     IsTerminal(STDIN_FILENO),
                     STDIN_FILENO,
                     stderr_is_tty,
                     progress ? &*progress : nullptr};
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = cmd::Run(args, io);
  if (progress) progress->End();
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
  Finish(status);
}
