#include "handlers/filter_sink.hpp"

#include <malloc.h>

#include <system_error>
#include <utility>

namespace handlers {

FilterSink::FilterSink(jq::TextReader reader, std::size_t batch, std::size_t max_unread, std::size_t max_whole)
    : reader_(std::move(reader)), batch_(batch), max_unread_(max_unread), max_whole_(max_whole) {}

FilterSink::~FilterSink() { Stop(); }

void FilterSink::Begin(std::int64_t length) {
  // A body of known length is held in one piece, with the room the whole
  // reading wants past it; a longer one than is held is read as it comes.
  if (length < 0) return;
  if (static_cast<std::uint64_t>(length) > max_whole_) {
    streaming_ = true;
  } else {
    whole_ = std::make_unique<base::GrowingBuffer>();
    whole_->Reserve(static_cast<std::size_t>(length) + jq::TextReader::kPadding);
  }
}

bool FilterSink::Append(std::string_view data) {
  if (data.empty()) return true;
  received_ += data.size();
  if (!large_ && received_ >= kLargeAnswer) {
    // jq builds a large answer's values in many small pieces, which grow
    // the heap a system call at a time; in larger steps its reading takes
    // about a tenth less. Only the address space grows, not what is used.
    large_ = true;
    ::mallopt(M_TOP_PAD, kLargeTopPad);
  }
  if (!streaming_) {
    if (!whole_) whole_ = std::make_unique<base::GrowingBuffer>();
    if (received_ <= max_whole_ && whole_->Append(data)) return true;
    // Too long to hold (or no memory for it): what is held goes to the
    // reader first, and the rest as it comes.
    streaming_ = true;
    held_ = std::move(whole_);
  }
  if (inline_) {
    reader_.Feed(data);
    return true;
  }
  if (!thread_.joinable()) {
    // No thread yet: the first batch is gathered here, and a body that
    // ends before it fills is read by Finish.
    pending_.append(data);
    if (pending_.size() < batch_ && !held_) return true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      inline_ = true;
      FeedHeld(false);
      reader_.Feed(pending_);
      std::string().swap(pending_);
    }
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Back-pressure: the transfer waits while the thread is behind, so that
  // a fast server cannot fill memory with a body jq has not read.
  while (pending_.size() >= max_unread_) {
    append_waiting_ = true;
    room_.wait(lock);
    append_waiting_ = false;
  }
  pending_.append(data);
  const bool wake = thread_waiting_ && pending_.size() >= batch_;
  lock.unlock();
  if (wake) more_.notify_one();
  return true;
}

void FilterSink::Run() {
  // What the thread reads, swapped with pending_: the two strings keep
  // their room, so no batch costs an allocation.
  std::string taken;
  FeedHeld(true);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!stop_ && !ended_ && pending_.size() < batch_) {
      thread_waiting_ = true;
      more_.wait(lock);
      thread_waiting_ = false;
    }
    if (stop_ || pending_.empty()) return;
    taken.swap(pending_);
    const bool wake = append_waiting_;
    lock.unlock();
    if (wake) room_.notify_one();
    reader_.Feed(taken);
    taken.clear();
    lock.lock();
  }
}

void FilterSink::FeedHeld(bool on_thread) {
  if (!held_) return;
  const std::string_view held = held_->view();
  for (std::size_t at = 0; at < held.size(); at += max_unread_) {
    if (on_thread) {
      // On the thread: a sink destroyed meanwhile need not wait for all.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    reader_.Feed(held.substr(at, max_unread_));
  }
  held_.reset();
}

base::Result<jq::Input> FilterSink::ReadWhole() {
  if (!whole_) whole_ = std::make_unique<base::GrowingBuffer>();
  const std::size_t size = whole_->size();
  // The whole reading reads a little past the text: spaces, written so
  // that the bytes are the buffer's own.
  if (!whole_->Append(std::string(jq::TextReader::kPadding, ' '))) {
    reader_.Feed(whole_->view());
    whole_.reset();
    return reader_.Finish();
  }
  return reader_.ReadWhole(std::string_view(whole_->data(), size), [this] { whole_.reset(); });
}

void FilterSink::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  more_.notify_one();
  thread_.join();
}

base::Result<jq::Input> FilterSink::Finish() {
  if (!streaming_) return ReadWhole();
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    more_.notify_one();
    thread_.join();
  } else {
    FeedHeld(false);
    if (!pending_.empty()) reader_.Feed(pending_);
  }
  std::string().swap(pending_);
  return reader_.Finish();
}

}  // namespace handlers
