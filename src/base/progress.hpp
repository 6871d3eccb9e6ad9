// The progress line of long work on a terminal's standard error: the text
// made from the counts, how often it may be redrawn, and a writer that
// erases it before anything else reaches the same terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/streams.hpp"

namespace base {

// A count with thousands separated by commas: 1200 -> "1,200".
std::string GroupedCount(std::int64_t n);

// A byte size in binary units with three significant digits at most:
// "512 B", "1.50 KiB", "12.3 MiB", "256 MiB", "1.02 GiB".
std::string ByteSize(std::int64_t n);

// What long work has done so far: records of a series of pages, or the
// body bytes of one answer.
struct ProgressCounts {
  bool bytes = false;       // counts bytes of one answer; records otherwise
  std::int64_t done = 0;    // records or bytes so far
  std::int64_t total = -1;  // of how many, when the server said; -1 unknown
  std::int64_t pages = -1;  // pages so far (records only); -1 not shown
};

// The line for `counts` after `elapsed`, at most `width` - 1 columns wide
// (the last column stays free, so the terminal never wraps the line):
// "1,200 of 100,000 records · 12 pages · 3,400/s",
// "12.3 MiB of 300 MiB · 2.10 MiB/s". Where the width is short, the rate
// goes first, then the pages, the total and the noun; where not even the
// count fits, the line is empty.
std::string ProgressText(const ProgressCounts& counts, std::chrono::milliseconds elapsed, std::size_t width);

// The columns of the terminal on `fd` (TIOCGWINSZ); when that is unknown,
// a COLUMNS of 1 or more from the environment, else 80.
std::size_t TerminalWidth(int fd);

// The progress line of one piece of work at a time, drawn on `terminal`
// once the work has lasted kProgressDelay and redrawn in place at most
// once per kRedrawInterval, each time at the width `width` gives then.
// Drawing is driven by calls (Update, Tick), never by a thread: the work
// calls them whenever it can, also while it waits. `same_terminal_out`,
// when given, is standard output on the same terminal: it is flushed before
// the line is drawn, so that its bytes never land behind the line.
// `terminal_fd`, when not -1, is the descriptor `terminal` writes to
// without a buffer: from the first draw until End, SIGINT and SIGTERM
// erase the line there before they take their usual effect (a signal the
// process ignores stays ignored). One such line per process.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kProgressDelay{500};
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  ProgressLine(Writer& terminal, Writer* same_terminal_out, std::function<Clock::time_point()> now,
               std::function<std::size_t()> width, int terminal_fd = -1);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Work begins: its clock starts, nothing is drawn yet.
  void Begin();
  // The counts of the work so far; draws them when it is time.
  void Update(const ProgressCounts& counts);
  // Draws the last counts again when it is time (the rate changes while
  // the work waits).
  void Tick();
  // Erases the line when it is shown; it comes back at the next draw.
  void Clear();
  // The work is over: the line is erased and not drawn again until Begin.
  void End();
  // `data` went to the terminal by another way. While what went there last
  // does not end its line, the line is not drawn: erasing it would take
  // that unfinished line along.
  void Wrote(std::string_view data) {
    if (!data.empty()) mid_line_ = data.back() != '\n';
  }

 private:
  void DrawIfDue();
  // The signal handlers that erase the line: taken on at the first draw,
  // given back at End.
  void WatchSignals();
  void UnwatchSignals();

  Writer& terminal_;
  Writer* same_terminal_out_;
  std::function<Clock::time_point()> now_;
  std::function<std::size_t()> width_;
  int terminal_fd_;
  bool watching_ = false;
  bool running_ = false;
  bool shown_ = false;
  bool drawn_once_ = false;
  bool mid_line_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  ProgressCounts counts_;
};

// Passes everything on to `inner`, erasing the progress line first, so that
// no message, trace or output on the terminal mixes with it; the line waits
// for what is written to end its line.
class ClearingWriter final : public Writer {
 public:
  ClearingWriter(Writer& inner, ProgressLine& line) : inner_(inner), line_(line) {}
  void Write(std::string_view data) override {
    line_.Clear();
    inner_.Write(data);
    line_.Wrote(data);
  }
  void Flush() override { inner_.Flush(); }
  int error() const override { return inner_.error(); }

 private:
  Writer& inner_;
  ProgressLine& line_;
};

}  // namespace base
