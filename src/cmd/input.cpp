#include "cmd/input.hpp"

#include "base/text.hpp"

namespace cmd {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr char32_t kInvalid = 0xFFFFFFFE;

bool IsSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// Reads one UTF-8 character, appending its bytes to `bytes`: a lead byte
// and the continuation bytes its bit pattern asks for, read as loosely as
// the patterns allow (an overlong space still separates words). A
// malformed sequence is returned as kInvalid (never white space) with the
// bytes read so far; the byte that broke it is put back for the next call.
char32_t ReadRune(base::Reader& in, std::string& bytes) {
  bytes.clear();
  const int b0 = in.Get();
  if (b0 < 0) return kEnd;
  bytes += static_cast<char>(b0);
  if (b0 < 0x80) return static_cast<char32_t>(b0);
  const std::size_t length = base::Utf8PatternLength(static_cast<unsigned char>(b0));
  if (length == 0) return kInvalid;
  while (bytes.size() < length) {
    const int b = in.Get();
    if (b < 0) return kInvalid;
    if ((b & 0xC0) != 0x80) {  // not a continuation byte
      in.Unget();
      return kInvalid;
    }
    bytes += static_cast<char>(b);
  }
  return base::DecodeUtf8(bytes, base::Utf8Forms::kAnyPattern).code_point;
}

}  // namespace

TypedWord ReadWord(base::Reader& in) {
  TypedWord result;
  std::string bytes;
  char32_t r = ReadRune(in, bytes);
  while (r != kEnd && r != '\n' && IsSpace(r)) r = ReadRune(in, bytes);
  if (r == kEnd) {
    result.cause = "EOF";
    return result;
  }
  if (r == '\n') {
    result.cause = "unexpected newline";
    return result;
  }
  while (r != kEnd && !IsSpace(r)) {
    result.word += bytes;
    r = ReadRune(in, bytes);
  }
  while (r != kEnd && r != '\n' && IsSpace(r)) r = ReadRune(in, bytes);
  if (r != kEnd && r != '\n') result.cause = "expected newline";
  return result;
}

}  // namespace cmd
