/*
 * Implements the clock on std::time and the thread's own sleep; callers of SystemClock share one
 * instance, built on the first call.
 */
#include "base/clock.hpp"

#include <ctime>
#include <thread>

namespace base {

namespace {

class SystemTime final : public Clock {
 public:
  std::int64_t Now() override { return static_cast<std::int64_t>(std::time(nullptr)); }
  void Sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

Clock& SystemClock() {
  static SystemTime clock;
  return clock;
}

}  // namespace base
