#include "handlers/body_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "base/text.hpp"
#include "http/request.hpp"
#include "json/decode.hpp"

namespace handlers {
namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// A file or standard input, as messages name it.
std::string SourceName(std::string_view path) {
  if (path == "-") return "standard input";
  std::string name = "\"";
  name += base::ShowControls(path);
  name += '"';
  return name;
}

base::Unexpected Unreadable(std::string_view path, int error) {
  return base::Fail("cannot read body from " + SourceName(path) + ": " + LowerFirst(std::strerror(error)));
}

base::Unexpected TooLarge(std::string_view path, std::size_t max_bytes) {
  return base::Fail("cannot read body from " + SourceName(path) + ": it exceeds " + std::to_string(max_bytes >> 20) +
                    " MiB (TESSARO_MAX_ANSWER_MB)");
}

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool MayBeginJSON(char c) {
  return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

// How a source is read: its most bytes, and whether reading stops at a
// first byte that no JSON value begins with.
struct Rules {
  std::size_t max_bytes = 0;
  bool json = false;
};

// The text of a source; `stopped` when reading ended at a byte that no
// JSON value begins with, whose character ends the text.
struct Source {
  std::string text;
  bool stopped = false;
};

// Reads blocks with `read` (a count, 0 at the end, -1 on an error whose
// errno value `error` gives) until the end, the limit or the first byte
// that cannot begin JSON.
base::Result<Source> ReadBlocks(const std::function<long(char*, std::size_t)>& read, const std::function<int()>& error,
                                std::string_view path, const Rules& rules) {
  Source source;
  std::string& text = source.text;
  bool looking = rules.json;  // for the first byte that is not white space
  std::size_t blank = 0;      // bytes known to be white space
  // A directory opens but cannot be read; read() reports it.
  char buffer[65536];
  for (;;) {
    const long n = read(buffer, sizeof buffer);
    if (n < 0) return Unreadable(path, error());
    if (n == 0) return source;
    const auto count = static_cast<std::size_t>(n);
    if (count > rules.max_bytes - text.size()) return TooLarge(path, rules.max_bytes);
    text.append(buffer, count);
    if (!looking) continue;
    while (blank < text.size() && IsJSONSpace(text[blank])) ++blank;
    if (blank == text.size()) continue;
    looking = false;
    if (!MayBeginJSON(text[blank])) {
      // The whole character, so that the parser names the fault as it
      // would in the whole text.
      text.resize(blank + std::max<std::size_t>(1, base::Utf8SequenceLength(std::string_view(text).substr(blank))));
      source.stopped = true;
      return source;
    }
  }
}

base::Result<Source> ReadFile(std::string_view path, const Rules& rules) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unreadable(path, errno);
  struct stat st {};
  // A regular file's size is known before reading it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > rules.max_bytes) {
    ::close(fd);
    return TooLarge(path, rules.max_bytes);
  }
  int read_error = 0;
  auto source = ReadBlocks(
      [fd, &read_error](char* data, std::size_t size) -> long {
        for (;;) {
          const ssize_t n = ::read(fd, data, size);
          if (n >= 0) return static_cast<long>(n);
          if (errno != EINTR) {
            read_error = errno;
            return -1;
          }
        }
      },
      [&read_error] { return read_error; }, path, rules);
  ::close(fd);
  return source;
}

base::Result<Source> ReadSource(std::string_view value, base::Reader& in, const Rules& rules) {
  if (!value.starts_with('@')) return Source{std::string(value), false};
  const std::string_view path = value.substr(1);
  if (path != "-") return ReadFile(path, rules);
  return ReadBlocks([&in](char* data, std::size_t size) { return in.Read(data, size); }, [&in] { return in.error(); },
                    path, rules);
}

}  // namespace

base::Result<std::size_t> MaxBodyBytes(const Session& session) {
  auto limits = session.Limits();
  if (!limits) return base::Fail(limits.error());
  return limits->max_answer_mib << 20;
}

base::Result<std::string> ReadBodyValue(std::string_view value, base::Reader& in, std::size_t max_bytes) {
  auto source = ReadSource(value, in, Rules{max_bytes, false});
  if (!source) return base::Fail(source.error());
  return std::move(source->text);
}

base::Status CheckJSONBody(std::string_view body, std::string_view flag) {
  if (body.empty()) return base::Ok();
  auto fault = json::CheckSyntax(body);
  if (!fault) return base::Ok();
  return base::Fail("invalid JSON in --" + std::string(flag) + ": " + fault->message + " at byte " +
                    std::to_string(fault->offset));
}

base::Result<std::string> ReadOperationBody(const Session& session, std::string_view source, std::string_view flag) {
  auto max_bytes = MaxBodyBytes(session);
  if (!max_bytes) return base::Fail(max_bytes.error());
  auto body = ReadSource(source, session.io().in, Rules{*max_bytes, true});
  if (!body) return base::Fail(body.error());
  base::Status valid = CheckJSONBody(body->text, flag);
  if (body->stopped) {
    // The text ends with the byte that cannot begin JSON, so it fails.
    const std::string message = valid ? "invalid JSON in --" + std::string(flag) : valid.error().message;
    return base::Fail(message + "; nothing after it was read");
  }
  if (!valid) return base::Fail(valid.error());
  return std::move(body->text);
}

}  // namespace handlers
