// Keeping a successful answer's body and decoding it while it arrives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/buffer.hpp"
#include "http/transport.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"

namespace handlers {

// A body sink that keeps the body in a buffer that does not move and, once
// the body is large, decodes it on a second thread while the rest arrives:
// most of the decoding then overlaps the transfer. Nothing is printed from
// that thread; the answer is only used once complete, and only when it is
// exactly what decoding the whole body gives. A long list is not kept
// decoded: each piece is dropped once read, and the list is handed on held
// as its text (json::ListForm::kText), for the printers to decode again a
// piece at a time, so that the body and a few pieces are all it holds.
class DecodingSink final : public http::BodySink {
 public:
  // Address space reserved for a body up front: only the pages written are
  // ever used, and a body that stays inside it never moves.
  static constexpr std::size_t kReserve = std::size_t{1} << 30;

  // `piece_size`: the decoder's piece size; the thread starts once the
  // body holds two pieces. `reserve`: the room reserved for a body.
  // `observer`, when set, is told the elements of a long list as they are
  // decoded, on the sink's thread (see json::StreamDecoder); it may be read
  // once TakeValue has returned.
  explicit DecodingSink(std::size_t piece_size = json::kPieceSize, std::size_t reserve = kReserve,
                        json::ListObserver* observer = nullptr);
  explicit DecodingSink(json::ListObserver* observer) : DecodingSink(json::kPieceSize, kReserve, observer) {}
  // Stops and joins the thread.
  ~DecodingSink() override;
  DecodingSink(const DecodingSink&) = delete;
  DecodingSink& operator=(const DecodingSink&) = delete;

  void Begin(std::int64_t length) override;
  bool Append(std::string_view data) override;

  // Once the body is complete: the decoded body when it is a JSON value
  // the early decoding could read (a root array), exactly as
  // json::DecodeTaking gives it (held as text when long); nullopt
  // otherwise. Call at most once.
  std::optional<json::Value> TakeValue();

  // The body as text (a copy).
  std::string Text() const;

 private:
  void Run();
  void Stop();

  std::size_t piece_size_;
  std::size_t reserve_;
  std::shared_ptr<base::GrowingBuffer> buffer_ = std::make_shared<base::GrowingBuffer>();
  json::StreamDecoder decoder_;
  bool abandoned_ = false;  // the buffer moved or the thread failed: no early value

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_:
  std::size_t published_ = 0;  // bytes the thread may read
  std::size_t wanted_ = 0;     // the thread sleeps until published_ reaches this
  bool sleeping_ = false;
  bool stop_ = false;
  bool failed_ = false;  // the thread ran out of memory (read after it ended)
};

}  // namespace handlers
