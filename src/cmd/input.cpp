#include "cmd/input.hpp"

namespace cmd {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr char32_t kInvalid = 0xFFFFFFFE;

bool IsSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// Reads one UTF-8 character, appending its bytes to `bytes`. A malformed
// sequence is returned as kInvalid (never white space) with the bytes read
// so far; the byte that broke it is put back for the next call.
char32_t ReadRune(base::Reader& in, std::string& bytes) {
  bytes.clear();
  const int b0 = in.Get();
  if (b0 < 0) return kEnd;
  bytes += static_cast<char>(b0);
  if (b0 < 0x80) return static_cast<char32_t>(b0);
  int extra = 0;
  char32_t r = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    r = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    r = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    r = b0 & 0x07;
  } else {
    return kInvalid;
  }
  for (int k = 0; k < extra; ++k) {
    const int b = in.Get();
    if (b < 0) return kInvalid;
    if ((b & 0xC0) != 0x80) {
      in.Unget();
      return kInvalid;
    }
    bytes += static_cast<char>(b);
    r = (r << 6) | static_cast<char32_t>(b & 0x3F);
  }
  return r;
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
