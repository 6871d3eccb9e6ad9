#include "handlers/decoding_sink.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

namespace handlers {

DecodingSink::DecodingSink(std::size_t piece_size, std::size_t reserve, json::ListObserver* observer)
    : piece_size_(piece_size), reserve_(reserve), decoder_(piece_size, json::ListForm::kText, observer) {}

DecodingSink::~DecodingSink() { Stop(); }

void DecodingSink::Begin(std::int64_t length) {
  // With gzip the announced length is the compressed one, so a known length
  // is only the least the body needs.
  const std::size_t known = length < 0 ? 0 : static_cast<std::size_t>(length) + 64;
  if (!buffer_->Reserve(std::max(known, reserve_))) buffer_->Reserve(known);
}

bool DecodingSink::Append(std::string_view data) {
  if (!buffer_->Fits(data.size())) {
    // The bytes are about to move: the thread must let go of them, and
    // what it read so far points into the old place.
    Stop();
    abandoned_ = true;
  }
  if (!buffer_->Append(data)) return false;
  if (abandoned_) return true;
  if (!thread_.joinable()) {
    if (buffer_->size() < 2 * piece_size_) return true;
    published_ = buffer_->size();
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      abandoned_ = true;
    }
    return true;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = buffer_->size();
    wake = sleeping_ && published_ >= wanted_;
  }
  if (wake) wake_.notify_one();
  return true;
}

void DecodingSink::Run() {
  // The buffer does not move while this thread runs (Append stops it
  // first), and bytes below published_ no longer change.
  const char* text = buffer_->data();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    sleeping_ = true;
    wake_.wait(lock, [this] { return stop_ || published_ >= wanted_; });
    sleeping_ = false;
    if (stop_) return;
    const std::size_t have = published_;
    lock.unlock();
    bool read = false;
    try {
      read = decoder_.Advance(std::string_view(text, have));
    } catch (...) {  // out of memory: leave the body to the usual decode
      lock.lock();
      failed_ = true;
      return;
    }
    const std::size_t wanted = decoder_.wanted();
    lock.lock();
    if (!read && wanted == std::numeric_limits<std::size_t>::max()) return;  // gave up
    wanted_ = read ? 0 : wanted;
  }
}

void DecodingSink::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  stop_ = false;
}

std::optional<json::Value> DecodingSink::TakeValue() {
  Stop();
  if (abandoned_ || failed_) return std::nullopt;
  abandoned_ = true;  // the decoder is spent
  return decoder_.Finish(buffer_->view(), buffer_);
}

std::string DecodingSink::Text() const { return std::string(buffer_->view()); }

}  // namespace handlers
