#include "handlers/filter_sink.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>

namespace handlers {
namespace {

const jq::Filter::MessageFn kQuiet = [](std::string_view) {};

// The compact results of a run, one a line, then the failure, if any.
std::string Results(const std::function<base::Status(const jq::Filter::ResultFn&)>& run) {
  std::string text;
  const base::Status status = run([&text](const jq::Output& result) {
    text += result.Text(false) + "\n";
    return base::Ok();
  });
  return status ? text : text + "error: " + status.error().message;
}

std::string List(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    text += R"({"id":"cus_)" + std::to_string(i) + R"(","email":"c)" + std::to_string(i) +
            R"(@example.com","balance":)" + std::to_string(i % 7 - 3) + "}";
  }
  return text + "]";
}

// A body up to the sink's bound is held and read whole by Finish; past it
// the sink hands jq what it held, then the rest in batches on its thread,
// waiting for it when it is behind. What the filter gives is what it gives
// over the whole text either way, and whether the length is announced or
// not.
TEST(FilterSinkTest, GivesWhatTheWholeBodyGives) {
  const std::string list = List(3000);
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"list", list},
      {"short list", "[{\"balance\":1,\"email\":\"a@b\"}]"},
      {"cut list", list.substr(0, list.size() - 2)},
      {"not JSON", "<html>" + list},
      {"two values", list + " " + list},
      {"error late in the body", list.substr(0, list.size() - 1) + ",}]"},
      {"empty", ""},
  };
  auto filter = jq::Filter::Compile(".[] | select(.balance > 0) | .email");
  ASSERT_TRUE(filter) << filter.error().message;
  for (const Case& c : cases) {
    std::string text = c.body;
    const std::string want = Results([&](const jq::Filter::ResultFn& each) {
      return filter->RunText(text, each, kQuiet);
    });
    // batch, most unread, most held, piece: a thread woken often and held
    // back, one woken seldom, one handed a held start, a body read by
    // Finish alone, and bodies held whole.
    for (auto [batch, unread, held, piece] : {std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>{
                                                  64, 256, 0, 7},
                                              {4096, 8192, 0, 1000},
                                              {64, 256, 20000, 999},
                                              {FilterSink::kBatch, FilterSink::kMaxUnread, 0, 16384},
                                              {1 << 30, 1 << 30, 0, 100},
                                              {FilterSink::kBatch, FilterSink::kMaxUnread, FilterSink::kMaxWhole, 16384},
                                              {64, 256, c.body.size(), 1}}) {
      for (bool announced : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << ", batch " << batch << ", held " << held << ", piece " << piece
                                        << (announced ? ", length announced" : ""));
        FilterSink sink(filter->Reader(), batch, unread, held);
        sink.Begin(announced ? static_cast<std::int64_t>(c.body.size()) : -1);
        for (std::size_t at = 0; at < c.body.size(); at += piece) {
          ASSERT_TRUE(sink.Append(std::string_view(c.body).substr(at, piece)));
        }
        auto input = sink.Finish();
        const std::string got = input ? Results([&](const jq::Filter::ResultFn& each) {
                                                  return filter->Run(*input, each, kQuiet);
                                                })
                                      : "error: " + input.error().message;
        EXPECT_EQ(got, want);
        // A list held whole is read by simdjson; one past the bound by jq.
        if (input && c.body.size() > 100) {
          EXPECT_EQ(input->read_fast(), c.body.size() <= held);
        }
      }
    }
  }
}

// A transfer that fails midway leaves the sink unfinished: it stops its
// thread, whether the thread is waiting for bytes or for room.
TEST(FilterSinkTest, StopsWhenTheBodyNeverEnds) {
  auto filter = jq::Filter::Compile(".");
  ASSERT_TRUE(filter);
  const std::string list = List(2000);
  for (std::size_t cut : {list.size() / 3, list.size() - 1}) {
    FilterSink sink(filter->Reader(), 64, 128, 1000);
    // Announced longer than the bound, the body is read as it comes;
    // unannounced, the held start is read first.
    sink.Begin(cut == list.size() - 1 ? -1 : static_cast<std::int64_t>(list.size()));
    for (std::size_t at = 0; at < cut; at += 50) ASSERT_TRUE(sink.Append(std::string_view(list).substr(at, 50)));
  }
}

}  // namespace
}  // namespace handlers
