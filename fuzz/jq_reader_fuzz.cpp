// libFuzzer target: jq's reading of a text a piece at a time, as an answer
// arrives, and the whole text's reading through simdjson
// (TextReader::ReadWhole) each give exactly what jq's reading of the whole
// text gives: the same value, or the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "jq/filter.hpp"

namespace {

// What a run of `.` gives: its compact result, or the failure's message.
template <typename RunFn>
std::string Outcome(const RunFn& run) {
  std::string text;
  const base::Status status = run([&text](const jq::Output& result) {
    text += result.Text(false);
    return base::Ok();
  });
  return status ? text : "error: " + status.error().message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::optional<jq::Filter> filter = [] {
    auto compiled = jq::Filter::Compile(".");
    if (!compiled) std::abort();  // libjq is needed to run this target
    return std::optional<jq::Filter>(std::move(*compiled));
  }();
  const jq::Filter::MessageFn quiet = [](std::string_view) {};
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string whole_text(text);
  const std::string whole =
      Outcome([&](const jq::Filter::ResultFn& each) { return filter->RunText(whole_text, each, quiet); });

  jq::TextReader reader = filter->Reader();
  const std::size_t step = 1 + size % 13;
  for (std::size_t at = 0; at < size; at += step) {
    // Each piece in a buffer of its own, gone once fed.
    const std::string piece(text.substr(at, step));
    reader.Feed(piece);
  }
  auto input = reader.Finish();
  const std::string pieces = input ? Outcome([&](const jq::Filter::ResultFn& each) {
    return filter->Run(*input, each, quiet);
  })
                                   : "error: " + input.error().message;
  if (pieces != whole) std::abort();

  // The whole text at once, followed in its buffer by bytes not its own.
  std::string held(text);
  held.append(jq::TextReader::kPadding, size % 2 ? '"' : '1');
  auto read = filter->Reader().ReadWhole(std::string_view(held.data(), size), [] {});
  const std::string at_once = read ? Outcome([&](const jq::Filter::ResultFn& each) {
    return filter->Run(*read, each, quiet);
  })
                                   : "error: " + read.error().message;
  if (at_once != whole) std::abort();
  return 0;
}
