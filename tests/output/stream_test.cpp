#include "output/stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/decode.hpp"
#include "output/format.hpp"
#include "test_util.hpp"

namespace output {
namespace {

// Prints `pages` (JSON arrays) through a record stream in `format`; of the
// last page only its first `last_kept` records, when given (as --max-items
// cuts it).
std::string Streamed(const std::vector<std::string>& pages, const std::string& format, bool tty,
                     std::optional<std::size_t> last_kept = std::nullopt) {
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  io.stdout_is_tty = tty;
  auto stream = NewRecordStream(format, io);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string page = pages[i];
    auto records = json::ArrayElements(page);
    EXPECT_TRUE(records.has_value()) << page;
    if (!records) return "";
    if (last_kept && i + 1 == pages.size()) records->resize(*last_kept);
    EXPECT_TRUE(stream->Add(page, *records).has_value());
  }
  EXPECT_TRUE(stream->End().has_value());
  return out.text();
}

// What Print gives for the one array holding every page's records.
std::string Merged(const std::vector<std::string>& pages, const std::string& format, bool tty) {
  std::string all = "[";
  for (std::string page : pages) {
    auto records = json::ArrayElements(page);
    if (!records) {
      ADD_FAILURE() << page;
      continue;
    }
    for (std::string_view record : *records) {
      if (all.size() > 1) all.push_back(',');
      all.append(record);
    }
  }
  all.push_back(']');
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  io.stdout_is_tty = tty;
  GlobalOptions options;
  options.output_given = true;
  options.output = format;
  EXPECT_TRUE(Print(testing::Parse(all), options, io, nullptr).has_value());
  return out.text();
}

TEST(RecordStreamTest, PagesPrintAsTheMergedAnswer) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"[]"},
      {R"([{"id":"a","n":1,"s":"x, \"y\"\n"}])", "[]"},
      {R"([{"id":"a","n":1.50,"d":{"k":[1,{}]}},{"id":"b","n":-2}])", R"([ null , {"n":3,"id":"c","extra":true} ])",
       R"([{"id":"\u00e9\u0085\u001b[31m","n":1e3}])"},
      {R"([{"b":1,"a":2}])", R"([{"a":"\t lead","b":"=1+2"}])"},
  };
  for (const std::string format : {"json", "csv", "table", "yaml", "wide"}) {
    for (bool tty : {false, true}) {
      for (const auto& pages : runs) {
        EXPECT_EQ(Streamed(pages, format, tty), Merged(pages, format, tty))
            << format << (tty ? " terminal " : " ") << pages.size() << " pages";
      }
    }
  }
}

TEST(RecordStreamTest, ACutPagePrintsOnlyItsFirstRecords) {
  const std::vector<std::string> pages = {R"([{"id":"a","n":1}])", R"([{"id":"b","d":{"k":[1]}},{"id":"c"}])"};
  for (const std::string format : {"json", "csv", "yaml", "table"}) {
    EXPECT_EQ(Streamed(pages, format, false, 1), Merged({pages[0], R"([{"id":"b","d":{"k":[1]}}])"}, format, false))
        << format;
  }
  EXPECT_EQ(Streamed(pages, "agent", false, 1), R"([{"id":"a","n":1},{"id":"b","d":{"k":[1]}}])"
                                                "\n");
}

TEST(RecordStreamTest, LargePagesPrintAsTheMergedAnswer) {
  // Pages long enough for the indented form to be laid out by two threads.
  std::vector<std::string> pages(2, "[");
  for (int i = 0; i < 5000; ++i) {
    for (std::string& page : pages) {
      page += (i ? "," : "") + std::string(R"({"id":"r)") + std::to_string(i) + R"(","v":[)" + std::to_string(i) + "]}";
    }
  }
  for (std::string& page : pages) page += "]";
  EXPECT_EQ(Streamed(pages, "json", false), Merged(pages, "json", false));
}

TEST(MergedListTest, JoinsTheRecordsIntoOneArray) {
  const struct {
    std::vector<std::vector<std::string_view>> adds;
    std::string want;
  } cases[] = {
      {{}, "[]"},
      {{{}, {}}, "[]"},
      {{{"1"}}, "[1]"},
      {{{}, {"{\"a\" : 1}", "null"}, {}, {"[2]"}}, "[{\"a\" : 1},null,[2]]"},
  };
  for (const auto& c : cases) {
    MergedList list;
    for (const auto& records : c.adds) list.Add(std::vector<std::string_view>(records));
    EXPECT_EQ(list.Close(), c.want);
  }
}

TEST(RecordStreamTest, AgentKeepsTheRecordsBytes) {
  const std::vector<std::string> pages = {"[ {\"id\" : 1,  \"s\":\"\\u00e9\"} ,2]", "[]", "[\"x\",\n{}]"};
  EXPECT_EQ(Streamed(pages, "agent", true), "[{\"id\" : 1,  \"s\":\"\\u00e9\"},2,\"x\",{}]\n");
  EXPECT_EQ(Streamed({"[]"}, "agent", false), "[]\n");
  // The raw form shows control characters (here a C1 control, which JSON
  // strings may hold as it is) on a terminal only.
  EXPECT_EQ(Streamed({"[\"a\xc2\x9b\"]"}, "raw", false), "[\"a\xc2\x9b\"]\n");
  EXPECT_EQ(Streamed({"[\"a\xc2\x9b\"]"}, "raw", true), "[\"a\\u009b\"]\n");
}

TEST(RecordStreamTest, WithoutEndTheListStaysOpen) {
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  for (const std::string format : {"agent", "json"}) {
    auto stream = NewRecordStream(format, io);
    std::string page = R"([{"id":"a"}])";
    auto records = json::ArrayElements(page);
    ASSERT_TRUE(records.has_value());
    ASSERT_TRUE(stream->Add(page, *records).has_value());
  }
  EXPECT_EQ(out.text().find(']'), std::string::npos) << out.text();
}

TEST(RecordStreamTest, CSVRefusesRecordsThatAreNotObjects) {
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  auto stream = NewRecordStream("csv", io);
  std::string page = R"([{"id":"a"},5])";
  auto records = json::ArrayElements(page);
  ASSERT_TRUE(records.has_value());
  auto status = stream->Add(page, *records);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "record 2 is not an object, which CSV cannot show");
}

}  // namespace
}  // namespace output
