// Reading a successful answer for a --jq filter while it arrives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "http/transport.hpp"
#include "jq/filter.hpp"

namespace handlers {

// A body sink that gathers a successful answer's body for a --jq filter.
// A body of up to max_whole bytes is held, and read whole by Finish
// (jq::TextReader::ReadWhole: simdjson reads it several times faster than
// jq's parser). A longer one is not held in full: past max_whole the sink
// hands what it holds to jq's reader on a second thread and goes on
// handing it the rest while it arrives, so that jq has read the body about
// when its last byte is in. It then holds at most about 2 * max_unread
// bytes the thread has not read yet, and Append waits for the thread
// beyond that, which slows the transfer down to the reading instead of
// filling memory.
class FilterSink final : public http::BodySink {
 public:
  // Bytes the thread is woken for at a time.
  static constexpr std::size_t kBatch = std::size_t{64} << 10;
  // Bytes received and not read yet beyond which Append waits.
  static constexpr std::size_t kMaxUnread = std::size_t{1} << 20;
  // An answer from this size on grows the heap kLargeTopPad at a time.
  static constexpr std::size_t kLargeAnswer = std::size_t{8} << 20;
  static constexpr int kLargeTopPad = 64 << 20;
  // The longest body held and read whole. The memory the values of a
  // body read whole take is some eight times its size whichever way it is
  // read; this bounds what holding the text adds before the reading.
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's own memory leaves less room under the same limits.
  static constexpr std::size_t kMaxWhole = std::size_t{32} << 20;
#else
  static constexpr std::size_t kMaxWhole = std::size_t{64} << 20;
#endif

  explicit FilterSink(jq::TextReader reader, std::size_t batch = kBatch, std::size_t max_unread = kMaxUnread,
                      std::size_t max_whole = kMaxWhole);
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
  // The body held whole, read whole; or the held start of a longer one
  // given to the reader.
  base::Result<jq::Input> ReadWhole();
  void FeedHeld(bool on_thread);

  jq::TextReader reader_;  // used by the thread while it runs, else by the caller
  std::size_t batch_;
  std::size_t max_unread_;
  std::size_t max_whole_;
  std::unique_ptr<base::GrowingBuffer> whole_;  // the body so far, while it is held whole
  bool streaming_ = false;  // past max_whole_: read while it arrives
  std::unique_ptr<base::GrowingBuffer> held_;   // what was held before, for the thread to read first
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
