#include "cmd/auth/echo_off.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace cmd {
namespace {

// What a signal handler needs to put the terminal back. A handler can reach
// nothing but process-wide state, so this is the one place that has some;
// it is set only while an EchoOff is active.
struct Restore {
  int fd;
  termios attrs;  // as they were before
  termios quiet;  // with the echo off
};
Restore* volatile g_restore = nullptr;

void RestoreAndRaise(int sig) {
  if (Restore* r = g_restore) ::tcsetattr(r->fd, TCSANOW, &r->attrs);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ctrl+Z: the terminal gets its echo back while the program is stopped,
// and loses it again when the program goes on. The stop happens inside the
// handler (the signal is unblocked and raised with its default action), so
// the line after raise() runs on resumption; where the stop is discarded
// (an orphaned process group) it runs at once.
void StopQuietly(int sig) {
  const int saved_errno = errno;
  Restore* r = g_restore;
  if (r != nullptr) ::tcsetattr(r->fd, TCSANOW, &r->attrs);
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // Stopped here until SIGCONT.
  ::sigaction(sig, &mine, nullptr);
  if (r != nullptr) ::tcsetattr(r->fd, TCSANOW, &r->quiet);
  errno = saved_errno;
}

// SIGCONT after any stop, SIGSTOP included: a shell may have put its own
// terminal settings in place meanwhile, so the echo goes off again.
void QuietAgain(int) {
  const int saved_errno = errno;
  if (Restore* r = g_restore) ::tcsetattr(r->fd, TCSANOW, &r->quiet);
  errno = saved_errno;
}

void (*HandlerFor(int sig))(int) {
  if (sig == SIGTSTP) return StopQuietly;
  if (sig == SIGCONT) return QuietAgain;
  return RestoreAndRaise;
}

}  // namespace

EchoOff::EchoOff(int fd) : fd_(fd) {
  if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  static Restore restore;
  restore = Restore{fd_, saved_, quiet};
  g_restore = &restore;
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = HandlerFor(kSignals[i]);
    sigemptyset(&action.sa_mask);
    // An interrupted read goes on reading after a stop.
    action.sa_flags = kSignals[i] == SIGTSTP || kSignals[i] == SIGCONT ? SA_RESTART : 0;
    ::sigaction(kSignals[i], nullptr, &old_actions_[i]);
    // A signal the caller chose to ignore stays ignored.
    if (old_actions_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
  }
  active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
}

EchoOff::~EchoOff() {
  if (g_restore == nullptr) return;
  if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], &old_actions_[i], nullptr);
  }
  g_restore = nullptr;
}

}  // namespace cmd
