#include "output/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/decode.hpp"
#include "output/format.hpp"
#include "test_util.hpp"

namespace output {
namespace {

// The form a test names: "agent", "raw", or a format's name.
RecordForm Form(std::string_view name) {
  if (name == "agent") return RecordForm::kAgent;
  if (name == "raw") return RecordForm::kRaw;
  return FormOf(FormatOf(name));
}

// Prints `pages` (JSON arrays) through a record stream in `format`; of the
// last page only its first `last_kept` records, when given (as --max-items
// cuts it).
std::string Streamed(const std::vector<std::string>& pages, const std::string& format, bool tty,
                     std::optional<std::size_t> last_kept = std::nullopt) {
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  io.stdout_is_tty = tty;
  auto stream = NewRecordStream(Form(format), io);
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
        // A streamed CSV's columns come from the first page (see
        // CSVColumnsComeFromTheFirstPage): the fourth run's second page
        // brings a key of its own.
        if (format == "csv" && &pages == &runs[3]) continue;
        EXPECT_EQ(Streamed(pages, format, tty), Merged(pages, format, tty))
            << format << (tty ? " terminal " : " ") << pages.size() << " pages";
      }
    }
  }
}

// The CSV header is printed with the first page: its columns are the keys
// of that page's records. Keys that first come later get no column; they
// are named once on standard error, when the list ends or, when it is cut
// short, when the stream goes.
TEST(RecordStreamTest, CSVColumnsComeFromTheFirstPage) {
  struct Run {
    const char* name;
    std::vector<std::string> pages;
    bool end;
    bool stderr_tty;
    std::string out;
    std::string err;
  };
  const std::string warning =
      "Warning: fields that first appear after the first page are not in the CSV (its columns "
      "come from the first page): ";
  const std::string advice = ". Use --json to get every field, or --jq to choose them.\n";
  std::vector<std::string> many = {R"([{"id":"a"}])", "[{"};
  for (int i = 0; i < 25; ++i) many[1] += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  many[1] += ",\"id\":\"b\"}]";
  const Run runs[] = {
      {"first page's union",
       {R"([{"id":"a"},{"name":"B","id":"b"}])", R"([{"id":"c","name":"C"}])"},
       true,
       false,
       "id,name\na,<nil>\nb,B\nc,C\n",
       ""},
      {"later keys",
       {R"([{"id":"a"},{"id":"b","name":"B"}])", R"([{"id":"c","phone":"555","name":"C"}])",
        R"([{"tax_id":"T","id":"d","phone":"1"},null])"},
       true,
       false,
       "id,name\na,<nil>\nb,B\nc,C\nd,<nil>\n<nil>,<nil>\n",
       warning + "phone, tax_id" + advice},
      {"cut short",
       {R"([{"id":"a"}])", R"([{"id":"b","x\u001b[2J":1}])"},
       false,
       false,
       "id\na\nb\n",
       warning + "x\x1b[2J" + advice},
      {"on a terminal",
       {R"([{"id":"a"}])", R"([{"id":"b","x\u001b[2J":1}])"},
       true,
       true,
       "id\na\nb\n",
       warning + "x\\x1b[2J" + advice},
      {"many", many, true, false, "id\na\nb\n",
       warning + "k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15, k16, k17, k18, k19 and more" +
           advice},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    base::StringWriter out, err;
    base::StringReader in("");
    base::IOStreams io{out, err, in};
    io.stderr_is_tty = run.stderr_tty;
    {
      auto stream = NewRecordStream(RecordForm::kCSV, io);
      for (std::string page : run.pages) {
        auto records = json::ArrayElements(page);
        ASSERT_TRUE(records.has_value()) << page;
        ASSERT_TRUE(stream->Add(page, *records).has_value());
      }
      if (run.end) {
        ASSERT_TRUE(stream->End().has_value());
      }
    }
    EXPECT_EQ(out.text(), run.out);
    EXPECT_EQ(err.text(), run.err);
  }
}

TEST(RecordStreamTest, ACutPagePrintsOnlyItsFirstRecords) {
  const std::vector<std::string> pages = {R"([{"id":"a","n":1}])", R"([{"id":"b","d":{"k":[1]}},{"id":"c"}])"};
  for (const std::string format : {"json", "csv", "yaml", "table"}) {
    // The streamed CSV has the first page's columns only: no "d".
    const std::string kept = format == "csv" ? R"([{"id":"b"}])" : R"([{"id":"b","d":{"k":[1]}}])";
    EXPECT_EQ(Streamed(pages, format, false, 1), Merged({pages[0], kept}, format, false)) << format;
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
    auto stream = NewRecordStream(Form(format), io);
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
  auto stream = NewRecordStream(RecordForm::kCSV, io);
  std::string page = R"([{"id":"a"},5])";
  auto records = json::ArrayElements(page);
  ASSERT_TRUE(records.has_value());
  auto status = stream->Add(page, *records);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "record 2 is not an object, which CSV cannot show");
}

// What a CSV stream printed, and the error it ended with, if any.
struct CSVRun {
  std::string out;
  std::string err;
  std::string error;
};

// Prints `pages` through a CSV stream, of the last page only its first
// `last_kept` records when given: each page decoded (`quick` false), or
// each page the quick reading takes seen in place, as paging prints them.
// `quick_pages` counts the pages the quick reading took.
CSVRun StreamedCSV(const std::vector<std::string>& pages, bool tty, std::optional<std::size_t> last_kept, bool quick,
                   int& quick_pages) {
  CSVRun run;
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  io.stdout_is_tty = tty;
  io.stderr_is_tty = tty;
  json::Decoder decoder;
  {
    auto stream = NewRecordStream(RecordForm::kCSV, io);
    EXPECT_TRUE(stream->TakesList());
    for (std::size_t i = 0; i < pages.size() && run.error.empty(); ++i) {
      std::string page = pages[i];
      const bool cut = last_kept && i + 1 == pages.size();
      base::Status status;
      if (quick && decoder.ReadList(page)) {
        ++quick_pages;
        std::span<const json::ListValue> records = decoder.ListElements();
        status = stream->AddList(records.first(cut ? std::min(*last_kept, records.size()) : records.size()));
      } else {
        auto records = json::ArrayElements(page);
        EXPECT_TRUE(records.has_value()) << page;
        if (!records) return run;
        if (cut) records->resize(std::min(*last_kept, records->size()));
        status = stream->Add(page, *records);
      }
      if (!status) run.error = status.error().message;
    }
    if (run.error.empty()) {
      EXPECT_TRUE(stream->End().has_value());
    }
  }
  run.out = out.text();
  run.err = err.text();
  return run;
}

// CSV printed from pages read quickly, seen in place, is byte for byte
// what it is from the decoded pages: quoting, numbers, nested values,
// repeated keys, the columns of the first page and the fields left out,
// controls shown on a terminal, a cut page, a record that is no object.
TEST(RecordStreamTest, CSVFromPagesReadQuicklyPrintsAsFromDecodedPages) {
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    std::optional<std::size_t> last_kept;
  };
  const std::vector<Case> cases = {
      {"plain", {R"([{"id":"cus_1","n":1,"s":"x"},{"id":"cus_2","n":2,"s":"y"}])"}, std::nullopt},
      {"keys out of order, missing and new",
       {R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5},{"c":6,"a":7}])", R"([{"d":8,"a":9},{"b":10,"e":11}])"},
       std::nullopt},
      {"repeated keys",
       {R"([{"a":1,"b":2,"a":3},{"b":{"k":1,"k":2},"a":[{"z":1,"y":2,"z":3}]},{"a":1,"a":2}])",
        R"([{"b":4,"b":5,"a":6,"x":0,"x":1}])"},
       std::nullopt},
      {"nested",
       {R"([{"m":{"z":[],"y":{},"x":{"b":[1,"two",null,true],"a":false}},"l":[[1,[2]],{"q":"r"}]}])",
        R"([{"m":{"q":1,"p":2,"o":3,"n":4,"m":5,"l":6,"k":7,"j":8,"i":9,"h":10,"g":11,"f":12,"e":13,"d":14,"c":15,"b":16,"a":17,"b":18}}])"},
       std::nullopt},
      {"quoting",
       {R"([{"a":"x,y","b":"say \"hi\"","c":"line\r\nnext","d":" lead","e":"\u00a0nbsp","f":"\\.","g":"","h":"tab\t"}])"},
       std::nullopt},
      {"controls", {R"([{"a":"bell\u0007","b":"c1\u0085x","k\u0001":"v"}])"}, std::nullopt},
      {"numbers",
       {R"([{"n":[0,1,-1,999999,1000000,1767225600,1.5,-2.5e-7,123.456,1e21,1.5e300,5e-324,1E2,100.0]},)"
        R"({"n":[9007199254740991,9007199254740992,9007199254740993,-9007199254740993]},)"
        R"({"n":[-9223372036854775808,9223372036854775807,18446744073709551615]},{"n":0.1}])"},
       std::nullopt},
      {"beyond the quick reading",
       {R"([{"n":-0},{"n":1e-400}])", R"([{"n":1e400,"m":0.0}])", R"([{"n":18446744073709551616}])",
        R"([{"n":123456789012345678901234567890}])"},
       std::nullopt},
      {"text", {R"([{"\u00e9":"caf\u00e9 \ud83d\ude00","k\u0065y":"\u2028"}])"}, std::nullopt},
      {"null records and empty objects", {R"([null,{},{"a":null}])", R"([{"a":1},null])"}, std::nullopt},
      {"empty pages", {"[]", R"([{"a":1}])", "[]"}, std::nullopt},
      {"no columns", {R"([{}])", R"([{"a":1}])"}, std::nullopt},
      {"a cut page", {R"([{"a":1}])", R"([{"a":2},{"a":3},{"b":4}])"}, 2},
      {"a page cut to nothing", {R"([{"a":1}])", R"([{"a":2}])"}, 0},
      {"not an object", {R"([{"a":1}])", R"([{"a":2},5,{"a":3}])"}, std::nullopt},
      {"a first record that is no object", {R"(["x"])"}, std::nullopt},
  };
  int quick_pages = 0;
  for (const Case& c : cases) {
    for (const bool tty : {false, true}) {
      SCOPED_TRACE(c.name + (tty ? " (terminal)" : ""));
      int unused = 0;
      const CSVRun want = StreamedCSV(c.pages, tty, c.last_kept, false, unused);
      const CSVRun got = StreamedCSV(c.pages, tty, c.last_kept, true, quick_pages);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(got.error, want.error);
    }
  }
  // Most pages above are read quickly; the rest show the decoded path
  // takes over where the quick reading declines.
  EXPECT_GE(quick_pages, 40);
}

}  // namespace
}  // namespace output
