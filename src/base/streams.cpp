/*
 * Buffers output to a file descriptor, reads input from one without reading ahead, and serves
 * fixed text through the same reading interface. Written bytes gather in buffer_ until a piece no
 * longer fits or Flush is called; WriteAll then sends them and keeps the first failure in error_.
 * On the reading side Get and Read share last_ and pushed_back_, so a byte put back by Unget comes
 * out of whichever is called next.
 */
#include "base/streams.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace base {

std::string WriteErrorMessage(int error) {
  std::string message = "write error: ";
  for (const char* c = std::strerror(error); *c != '\0'; ++c) {
    message.push_back(*c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c);
  }
  return message;
}

// Writes all of `data`, retrying after signals; the first failure is kept
// and ends all writing.
void FdWriter::WriteAll(std::string_view data) {
  std::size_t done = 0;
  while (error_ == 0 && done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    // No progress and no errno: EIO stands in, so the loop cannot spin forever.
    if (n == 0) {
      error_ = EIO;
      break;
    }
    // A write may be partial: of 10 bytes with n = 4, the next turn sends the 6 from offset 4.
    done += static_cast<std::size_t>(n);
  }
}

FdWriter::FdWriter(int fd, std::size_t buffer_size) : fd_(fd), capacity_(buffer_size) { buffer_.reserve(capacity_); }

FdWriter::~FdWriter() { Flush(); }

void FdWriter::Write(std::string_view data) {
  if (error_ != 0) return;
  if (buffer_.size() + data.size() <= capacity_) {
    buffer_.append(data);
    return;
  }
  // Older bytes leave first, which keeps the output in order on both paths below.
  Flush();
  if (data.size() >= capacity_) {
    // Large pieces go straight out instead of being copied through the buffer.
    WriteAll(data);
    return;
  }
  buffer_.append(data);
}

void FdWriter::Flush() {
  WriteAll(buffer_);
  buffer_.clear();
}

int FdReader::Get() {
  if (pushed_back_) {
    pushed_back_ = false;
    return last_;
  }
  if (tie_ != nullptr) tie_->Flush();
  unsigned char c = 0;
  for (;;) {
    ssize_t n = ::read(fd_, &c, 1);
    if (n == 1) {
      last_ = c;
      return c;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    // Makes Unget a no-op after the end of input or an error.
    last_ = -1;
    return -1;
  }
}

long FdReader::Read(char* data, std::size_t size) {
  if (size == 0) return 0;
  if (pushed_back_) {
    pushed_back_ = false;
    data[0] = static_cast<char>(last_);
    // A short read of one byte: asking the descriptor for more could block with data already in
    // hand.
    return 1;
  }
  if (tie_ != nullptr) tie_->Flush();
  // Unget puts back only what Get returned.
  last_ = -1;
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

void FdReader::Unget() {
  if (last_ >= 0) pushed_back_ = true;
}

int StringReader::Get() {
  if (pos_ >= text_.size()) return -1;
  return static_cast<unsigned char>(text_[pos_++]);
}

void StringReader::Unget() {
  if (pos_ > 0) --pos_;
}

long StringReader::Read(char* data, std::size_t size) {
  // pos_ never passes the size, so the subtraction cannot wrap; at the end n is 0.
  const std::size_t n = std::min(size, text_.size() - pos_);
  text_.copy(data, n, pos_);
  pos_ += n;
  return static_cast<long>(n);
}

}  // namespace base
