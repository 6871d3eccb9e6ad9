// The wall clock and waiting, behind an interface so that code which waits
// (retries after a pause, a login's polling) can be tested without waiting.
#pragma once

#include <chrono>
#include <cstdint>

namespace base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch.
  virtual std::int64_t Now() = 0;
  // Returns after `pause`.
  virtual void Sleep(std::chrono::milliseconds pause) = 0;
};

// The system's clock; it holds no state.
Clock& SystemClock();

}  // namespace base
