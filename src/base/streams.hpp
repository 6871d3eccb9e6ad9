// The process streams behind a small interface so that tests can capture
// everything the program writes and feed what it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

class ProgressLine;

// A sink of bytes. A writer that can fail remembers its first failure and
// drops everything written after it; whoever owns the writer checks error()
// after the last Flush and reports it (WriteErrorMessage).
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view data) = 0;
  virtual void Flush() {}
  // The errno value of the first failed write, or 0.
  virtual int error() const { return 0; }
};

// "write error: " and the lower-cased system text for `error` (an errno
// value), e.g. "write error: no space left on device".
std::string WriteErrorMessage(int error);

// A source of bytes: one byte at a time for a typed line, or in blocks for
// a whole body. Get returns the next byte, or -1 at the end of input or on
// error.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual int Get() = 0;
  // Puts back the byte last returned by Get (at most one).
  virtual void Unget() = 0;
  // Reads up to `size` bytes (the byte put back first, when there is one)
  // into `data`: the number read, 0 at the end of input, -1 on an error.
  virtual long Read(char* data, std::size_t size) = 0;
  // The errno value of the last failed read, or 0.
  virtual int error() const { return 0; }
};

// Writes to a file descriptor through a buffer; flushes when the buffer is
// full, on Flush and on destruction. After a failed write it keeps the
// error and writes nothing more.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd, std::size_t buffer_size = 64 * 1024);
  ~FdWriter() override;
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  void Write(std::string_view data) override;
  void Flush() override;
  int error() const override { return error_; }

 private:
  void WriteAll(std::string_view data);

  int fd_;
  int error_ = 0;
  std::size_t capacity_;
  std::string buffer_;
};

// Reads a file descriptor without buffering beyond one byte, so that bytes
// after the line the program reads stay unread for whoever comes next.
// When `tie` is given, it is flushed before every read from the descriptor,
// so a prompt is on the screen before the program waits for the answer.
// Reads interrupted by a signal are retried.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd, Writer* tie = nullptr) : fd_(fd), tie_(tie) {}
  int Get() override;
  void Unget() override;
  long Read(char* data, std::size_t size) override;
  int error() const override { return error_; }

 private:
  int fd_;
  Writer* tie_;
  int last_ = -1;
  bool pushed_back_ = false;
  int error_ = 0;
};

// Collects everything written, for tests.
class StringWriter final : public Writer {
 public:
  void Write(std::string_view data) override { text_.append(data); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Serves a fixed text, for tests.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  int Get() override;
  void Unget() override;
  long Read(char* data, std::size_t size) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// The three standard streams of one invocation plus the terminal facts the
// output needs. Built once in main; tests build their own.
struct IOStreams {
  Writer& out;
  Writer& err;
  Reader& in;
  bool stdout_is_tty = false;  // the terminal-attributes query on fd 1 succeeded
  bool stdin_is_tty = false;   // the terminal-attributes query on fd 0 succeeded
  int stdin_fd = -1;           // the descriptor behind `in`, or -1 (tests)
  bool stderr_is_tty = false;  // the terminal-attributes query on fd 2 succeeded
  // The progress line of long work, when standard error is a terminal that
  // may show one; `err`, and `out` on the same terminal, erase it first.
  ProgressLine* progress = nullptr;
};

}  // namespace base
