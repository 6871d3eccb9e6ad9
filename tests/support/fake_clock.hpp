// A clock for the unit tests: it stands still unless moved, and a sleep
// only records its length and moves the clock on.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/clock.hpp"

namespace testing_support {

class FakeClock final : public base::Clock {
 public:
  explicit FakeClock(std::int64_t now = 1767225600) : now_ms_(now * 1000) {}
  std::int64_t Now() override { return now_ms_ / 1000; }
  void Sleep(std::chrono::milliseconds pause) override {
    sleeps.push_back(pause.count());
    now_ms_ += pause.count();
  }
  std::vector<std::int64_t> sleeps;  // every pause asked for, in milliseconds

 private:
  std::int64_t now_ms_;
};

}  // namespace testing_support
