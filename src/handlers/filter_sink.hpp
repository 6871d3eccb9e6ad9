// Reading a successful answer for a --jq filter while it arrives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "http/transport.hpp"
#include "jq/filter.hpp"

namespace handlers {

// A body sink that hands a successful answer's body to jq's reader on a
// second thread while the rest arrives, so that jq has read the body about
// when its last byte is in, and only the filter's run is left. The body is
// not kept: the sink holds at most about 2 * max_unread bytes the thread
// has not read yet, and Append waits for the thread beyond that, which
// slows the transfer down to the reading instead of filling memory. A body
// shorter than one batch is read by Finish, without a thread.
class FilterSink final : public http::BodySink {
 public:
  // Bytes the thread is woken for at a time.
  static constexpr std::size_t kBatch = std::size_t{64} << 10;
  // Bytes received and not read yet beyond which Append waits.
  static constexpr std::size_t kMaxUnread = std::size_t{1} << 20;
  // An answer from this size on grows the heap kLargeTopPad at a time.
  static constexpr std::size_t kLargeAnswer = std::size_t{8} << 20;
  static constexpr int kLargeTopPad = 64 << 20;

  explicit FilterSink(jq::TextReader reader, std::size_t batch = kBatch, std::size_t max_unread = kMaxUnread);
  // Stops and joins the thread.
  ~FilterSink() override;
  FilterSink(const FilterSink&) = delete;
  FilterSink& operator=(const FilterSink&) = delete;

  void Begin(std::int64_t length) override;
  bool Append(std::string_view data) override;

  // Once the body is complete: the value jq read, or the failure
  // jq::TextReader::Finish gives, which is what jq::Filter::RunText gives
  // for the whole body. Call once.
  base::Result<jq::Input> Finish();

 private:
  void Run();
  void Stop();

  jq::TextReader reader_;  // used by the thread while it runs, else by the caller
  std::size_t batch_;
  std::size_t max_unread_;
  bool inline_ = false;  // no thread could be started: Append reads itself
  std::size_t received_ = 0;
  bool large_ = false;  // received_ reached kLargeAnswer

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable more_;  // the thread waits here for bytes
  std::condition_variable room_;  // Append waits here for the thread
  // Guarded by mutex_ while the thread runs:
  std::string pending_;  // received, not yet taken by the thread
  bool ended_ = false;   // the body is complete: read what is left, then end
  bool stop_ = false;    // end now
  bool thread_waiting_ = false;
  bool append_waiting_ = false;
};

}  // namespace handlers
