// Reading a list a run of elements at a time, and sharing the runs with a
// second thread: how the printers go through long lists, including lists
// the decoder holds as their text, without holding more than a few runs
// decoded at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"

namespace json {

// The elements of an array, a run at a time. A list held as text
// (Value::text_list) is read a piece at a time, each decoded when it is
// read, into memory the reader then reuses; any other array in runs of at
// most `run_items` of its items.
class RunReader {
 public:
  // `list` must be an array and outlive the reader.
  explicit RunReader(const Value& list, std::size_t run_items = SIZE_MAX);
  ~RunReader();
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  // How many runs there are (0 for an empty array). Every run has at least
  // one element.
  std::size_t runs() const { return runs_; }

  // The elements of run `run` (below runs()), valid until the next Read
  // and the reader's end. Members of different runs may not be compared by
  // Member::key_identity. Fails only as PieceDecoder::Decode does.
  base::Result<std::span<const Value>> Read(std::size_t run);

 private:
  const Value& list_;
  const TextList* text_;
  std::size_t run_items_;
  std::size_t runs_;
  std::unique_ptr<PieceDecoder> decoder_;
};

// Work on the runs of a list, shared with a helper thread (RunInParallel).
// Each call is told the run's number, counted from 0.
class RunTask {
 public:
  virtual ~RunTask() = default;

  // On the helper thread: does the work for a run, keeping its result in
  // `slot` (0 or 1) for Use. False leaves the run to Direct (its result
  // would be too large to hold, say); so does an exception, which is
  // caught.
  virtual bool Prepare(std::size_t run, std::span<const Value> items, std::size_t slot) = 0;
  // On the calling thread, in run order: takes the result Prepare kept.
  virtual base::Status Use(std::size_t run, std::size_t slot) = 0;
  // On the calling thread, in run order: does all of the work for a run
  // itself (every other run, and those Prepare left).
  virtual base::Status Direct(std::size_t run, std::span<const Value> items) = 0;
};

// Works through the runs of the array `list` (RunReader with `run_items`)
// in order: this thread does the even runs (Direct) while a helper thread
// prepares the odd ones, at most two ahead, which this thread then takes
// (Use). The results arrive in run order whichever thread made them. The
// first failure (of Direct, Use or reading a run) ends the work and is
// returned. With one run, or no thread to be had, this thread does all.
base::Status RunInParallel(const Value& list, std::size_t run_items, RunTask& task);

}  // namespace json
