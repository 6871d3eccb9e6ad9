// Warning lines on a stream: "YYYY/MM/DD HH:MM:SS WARN message key=value ...".
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/streams.hpp"

namespace base {

// One key=value pair of a log line.
struct LogAttr {
  std::string_view key;
  std::string_view value;
};

// Writes one warning line per call to the Writer it is given (not owned; it
// must outlive the logger). The time stamp is the local date and time unless
// a clock is given, which tests use to get fixed text.
class Logger {
 public:
  // Returns the time stamp, "YYYY/MM/DD HH:MM:SS".
  using Clock = std::function<std::string()>;

  explicit Logger(Writer& out);
  Logger(Writer& out, Clock clock);

  // Writes "<time> WARN <message>" and " key=value" for each attribute, then
  // a line feed. Values are quoted by QuoteLogValue.
  void Warn(std::string_view message, std::initializer_list<LogAttr> attrs = {});

 private:
  Writer& out_;
  Clock clock_;
};

// The local date and time now, as "YYYY/MM/DD HH:MM:SS".
std::string LocalTimeStamp();

// A value as it stands in a log line: bare, unless it is empty or holds a
// space, "=", a double quote, a control character, invalid UTF-8, or another
// space or non-printing character; then double-quoted with backslash escapes
// (\n, \t, \", \\, \xNN for bytes that are no valid UTF-8, \uNNNN and
// \UNNNNNNNN for non-printing characters).
std::string QuoteLogValue(std::string_view value);

}  // namespace base
