// libFuzzer target: any input either fails to decode or survives a round
// trip through the compact form unchanged, and every printer accepts it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/streams.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"
#include "output/format.hpp"
#include "output/printers.hpp"
#include "output/stream.hpp"
#include "output/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::Decode(text);

  // Reading a root array in small pieces gives exactly the same result.
  std::string copy(text);
  auto pieces = json::DecodeTaking(copy, 1 + size % 13);
  if (pieces.has_value() != value.has_value()) std::abort();
  // Decoding while the text arrives in steps either gives up or gives
  // exactly the same result too.
  {
    std::string arriving(text.size(), '\0');
    json::StreamDecoder stream(1 + size % 11);
    const std::size_t step = 1 + size % 7;
    for (std::size_t have = 0; have < size;) {
      const std::size_t more = std::min(step, size - have);
      std::memcpy(arriving.data() + have, text.data() + have, more);
      have += more;
      while (stream.Advance(std::string_view(arriving.data(), have))) {}
    }
    auto owner = std::make_shared<std::string>(std::move(arriving));
    auto streamed = stream.Finish(*owner, owner);
    owner.reset();
    if (streamed && (!value || json::CompactString(*streamed) != json::CompactString(*value))) std::abort();
  }

  // A paged list read quickly, without its values, writes exactly as the
  // decoded list does, with the same ids; or it declines.
  {
    json::Decoder decoder;
    std::string quick(text);
    if (decoder.ReadList(quick)) {
      if (!value || !value->is_array() || decoder.ListSize() != value->items().size()) std::abort();
      const std::span<const json::Value> items = value->items();
      for (std::size_t at = 0; at < items.size(); ++at) {
        const json::Value* id = items[at].Find("id");
        const std::optional<std::string> want =
            id != nullptr && id->is_string() ? std::optional<std::string>(std::string(id->as_string())) : std::nullopt;
        if (decoder.ListID(at) != want) std::abort();
      }
      base::StringWriter want;
      json::WriteIndentedElements(items, want);
      std::string got;
      decoder.AppendIndentedElements(items.size(), got);
      if (got != want.text()) std::abort();
      // CSV printed from the list seen in place is what the decoded list
      // prints, on a terminal or not, and fails alike.
      base::StringWriter seen_out, seen_err, decoded_out, decoded_err;
      base::StringReader none("");
      base::IOStreams seen_io{seen_out, seen_err, none};
      base::IOStreams decoded_io{decoded_out, decoded_err, none};
      seen_io.stdout_is_tty = decoded_io.stdout_is_tty = size % 2 == 1;
      {
        auto seen = output::NewRecordStream(output::RecordForm::kCSV, seen_io);
        auto decoded = output::NewRecordStream(output::RecordForm::kCSV, decoded_io);
        const std::size_t count = items.size() - items.size() / (2 + size % 3);
        auto printed = seen->AddList(decoder.ListElements().first(count));
        auto expected = decoded->AddDecoded(*value, count);
        if (printed.has_value() != expected.has_value()) std::abort();
        if (!printed && printed.error().message != expected.error().message) std::abort();
        if (printed && seen->End().has_value() != decoded->End().has_value()) std::abort();
      }
      if (seen_out.text() != decoded_out.text() || seen_err.text() != decoded_err.text()) std::abort();
    }
  }

  if (!value) return 0;
  copy.assign(copy.size(), 'x');  // the value must not depend on the caller's string
  if (json::CompactString(*pieces) != json::CompactString(*value)) std::abort();

  const std::string compact = json::CompactString(*value);
  auto again = json::Decode(compact);
  if (!again || json::CompactString(*again) != compact) std::abort();

  // The indented form must hold the same value.
  auto indented = json::Decode(json::IndentedString(*value));
  if (!indented || json::CompactString(*indented) != compact) std::abort();

  base::StringWriter sink;
  if (!output::printTable(*value, sink) || !output::printCSV(*value, sink) || !output::printYAML(*value, sink) ||
      !output::printJSON(*value, sink)) {
    std::abort();  // decoded values are always writable
  }
  (void)output::plainText(*value);

  // A list held as its text, as a long answer is, prints as the decoded
  // one, read a piece at a time.
  auto owner = std::make_shared<std::string>(text);
  json::StreamDecoder held_stream(1 + size % 5, json::ListForm::kText);
  while (held_stream.Advance(*owner)) {}
  auto held = held_stream.Finish(*owner, owner);
  owner.reset();
  if (held) {
    using Printer = base::Status (*)(const json::Value&, base::Writer&);
    for (Printer printer : {Printer{output::printTable}, Printer{output::printCSV}, Printer{output::printYAML},
                            Printer{output::printJSON}}) {
      base::StringWriter want;
      base::StringWriter got;
      if (!printer(*value, want) || !printer(*held, got) || got.text() != want.text()) std::abort();
    }
  }
  return 0;
}
