// Hiding what is typed at a terminal while a secret is read.
#pragma once

#include <signal.h>
#include <termios.h>

namespace cmd {

// Turns off the echo of the terminal on `fd` for its lifetime and restores
// the previous settings when it ends, and also when the process is ended by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT meanwhile (the signal then takes its
// usual effect). A stop by SIGTSTP (Ctrl+Z) gives the terminal its echo
// back until the program continues; on SIGCONT the echo goes off again.
// Does nothing when `fd` is not a terminal. One at a time.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // Whether echo was turned off.
  bool active() const { return active_; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
  int fd_;
  bool active_ = false;
  termios saved_{};
  struct sigaction old_actions_[sizeof kSignals / sizeof kSignals[0]]{};
};

}  // namespace cmd
