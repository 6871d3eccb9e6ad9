#include "cmd/auth/echo_off.hpp"

#include <unistd.h>

#include <cstddef>

namespace cmd {
namespace {

// What a signal handler needs to put the terminal back. A handler can reach
// nothing but process-wide state, so this is the one place that has some;
// it is set only while an EchoOff is active.
struct Restore {
  int fd;
  termios attrs;
};
Restore* volatile g_restore = nullptr;

void RestoreAndRaise(int sig) {
  if (Restore* r = g_restore) ::tcsetattr(r->fd, TCSANOW, &r->attrs);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

EchoOff::EchoOff(int fd) : fd_(fd) {
  if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
  static Restore restore;
  restore = Restore{fd_, saved_};
  g_restore = &restore;
  struct sigaction action {};
  action.sa_handler = RestoreAndRaise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], nullptr, &old_actions_[i]);
    // A signal the caller chose to ignore stays ignored.
    if (old_actions_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
  }
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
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
