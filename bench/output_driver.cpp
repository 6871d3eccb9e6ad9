// Benchmark driver: decodes a JSON file the way a response body is decoded
// and prints it in the requested output format on standard output.
// Usage: output_driver json|table|csv|yaml FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/buffer.hpp"
#include "base/streams.hpp"
#include "json/decode.hpp"
#include "output/format.hpp"

namespace {

bool ReadFile(const char* path, std::string& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Read the way a response body arrives: into a buffer sized up front.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) base::ReserveLarge(out, static_cast<std::size_t>(info.st_size) + 64);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    base::ReserveLarge(out, out.size() + static_cast<std::size_t>(n) + 64);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: output_driver json|table|csv|yaml FILE\n", stderr);
    return 2;
  }
  std::string body;
  if (!ReadFile(argv[2], body)) {
    std::perror(argv[2]);
    return 1;
  }
  auto value = json::DecodeTaking(body);
  if (!value) {
    std::fprintf(stderr, "%s\n", value.error().message.c_str());
    return 1;
  }
  base::FdWriter out(1);
  base::FdWriter err(2);
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  output::GlobalOptions options;
  options.output_given = true;
  options.output = argv[1];
  auto status = output::Print(*value, options, io, nullptr);
  out.Flush();
  return status ? 0 : 1;
}
