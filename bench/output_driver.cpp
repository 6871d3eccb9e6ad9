// Benchmark driver: decodes a JSON file the way a response body is decoded
// and prints it in the requested output format on standard output.
// Usage: output_driver json|table|csv|yaml FILE
//        output_driver jq-value|jq-text FILTER FILE
// The jq modes print the filter's results as --jq does (strings raw, other
// values as indented JSON), the filter reading either the decoded value
// (jq-value) or the text itself (jq-text).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/buffer.hpp"
#include "base/streams.hpp"
#include "jq/filter.hpp"
#include "json/decode.hpp"
#include "output/format.hpp"
#include "output/printers.hpp"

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

// Decodes the body the way an answer is decoded while it arrives
// (handlers::DecodingSink): a long list read a piece at a time and held as
// its text, told to `observer` when set; anything else decoded whole.
base::Result<json::Value> DecodeBody(std::string& body, json::ListObserver* observer) {
  json::StreamDecoder decoder(json::kPieceSize, json::ListForm::kText, observer);
  while (decoder.Advance(body)) {}
  auto owner = std::make_shared<std::string>(std::move(body));
  if (auto value = decoder.Finish(*owner, owner)) return std::move(*value);
  body = std::move(*owner);
  return json::DecodeTaking(body);
}

}  // namespace

int RunFilter(const std::string& mode, const char* program, std::string& body) {
  auto filter = jq::Filter::Compile(program);
  if (!filter) {
    std::fprintf(stderr, "%s\n", filter.error().message.c_str());
    return 1;
  }
  base::FdWriter out(1);
  std::string line;
  auto print = [&](const jq::Output& result) -> base::Status {
    line = result.is_string() ? std::string(result.string()) : result.Text(true);
    line.push_back('\n');
    out.Write(line);
    return base::Ok();
  };
  auto messages = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); };
  base::Status status = base::Ok();
  if (mode == "jq-text") {
    status = filter->RunText(body, print, messages);
  } else {
    auto value = json::DecodeTaking(body);
    if (!value) {
      std::fprintf(stderr, "%s\n", value.error().message.c_str());
      return 1;
    }
    status = filter->Run(*value, print, messages);
  }
  out.Flush();
  if (!status) std::fprintf(stderr, "%s\n", status.error().message.c_str());
  return status ? 0 : 1;
}

int main(int argc, char** argv) {
  const bool jq_mode = argc == 4 && std::string(argv[1]).starts_with("jq-");
  if (argc != 3 && !jq_mode) {
    std::fputs("usage: output_driver json|table|csv|yaml FILE\n       output_driver jq-value|jq-text FILTER FILE\n",
               stderr);
    return 2;
  }
  std::string body;
  if (!ReadFile(argv[argc - 1], body)) {
    std::perror(argv[argc - 1]);
    return 1;
  }
  if (jq_mode) return RunFilter(argv[1], argv[2], body);
  // A table measures its columns while the list is decoded, as for an answer.
  const std::string mode = argv[1];
  std::optional<output::TableSurvey> survey;
  if (mode == "table") survey.emplace(false);
  auto value = DecodeBody(body, survey ? &*survey : nullptr);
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
  auto status = survey ? output::printTable(*value, out, false, *survey) : output::Print(*value, options, io, nullptr);
  out.Flush();
  return status ? 0 : 1;
}
