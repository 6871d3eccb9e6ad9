#include "handlers/body_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.hpp"
#include "json/decode.hpp"

namespace handlers {
namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

base::Unexpected Unreadable(std::string_view path, int error) {
  return base::Fail("cannot read body from \"" + base::ShowControls(path) + "\": " + LowerFirst(std::strerror(error)));
}

base::Result<std::string> ReadFile(std::string_view path) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unreadable(path, errno);
  std::string text;
  // A directory opens but cannot be read; read() reports it.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Unreadable(path, error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

base::Result<std::string> ReadBodyValue(std::string_view value, base::Reader& in) {
  if (!value.starts_with('@')) return std::string(value);
  const std::string_view path = value.substr(1);
  if (path != "-") return ReadFile(path);
  std::string text;
  for (int c = in.Get(); c >= 0; c = in.Get()) text.push_back(static_cast<char>(c));
  return text;
}

base::Status CheckJSONBody(std::string_view body, std::string_view flag) {
  if (body.empty()) return base::Ok();
  auto fault = json::CheckSyntax(body);
  if (!fault) return base::Ok();
  return base::Fail("invalid JSON in --" + std::string(flag) + ": " + fault->message + " at byte " +
                    std::to_string(fault->offset));
}

base::Result<std::string> ReadOperationBody(const cli::Command& cmd, std::string_view flag) {
  const cli::Flag* found = cmd.LookupFlag(flag);
  if (found == nullptr || found->kind() != cli::FlagKind::kString) return std::string();
  auto body = ReadBodyValue(found->string_value(), cmd.io().in);
  if (!body) return base::Fail(body.error());
  TESSARO_TRY(CheckJSONBody(*body, flag));
  return body;
}

}  // namespace handlers
