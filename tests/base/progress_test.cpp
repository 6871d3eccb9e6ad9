#include "base/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::milliseconds;

TEST(ProgressText, CountsAndSizes) {
  struct Case {
    std::int64_t n;
    const char* grouped;
    const char* bytes;
  };
  for (const Case& c :
       {Case{0, "0", "0 B"}, Case{999, "999", "999 B"}, Case{1000, "1,000", "0.98 KiB"},
        Case{1536, "1,536", "1.50 KiB"}, Case{123456789, "123,456,789", "118 MiB"}, Case{-1234, "-1,234", "-1234 B"},
        Case{std::int64_t{5} << 40, "5,497,558,138,880", "5.00 TiB"}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(base::GroupedCount(c.n), c.grouped);
    EXPECT_EQ(base::ByteSize(c.n), c.bytes);
  }
}

// The full line where it fits; on a narrow terminal the rate goes first,
// then the pages, the total and the noun; a count that does not fit is
// not cut but left out. The last column always stays free.
TEST(ProgressText, ShrinksToTheWidth) {
  const base::ProgressCounts records{false, 1200, 100000, 12};
  const base::ProgressCounts bytes{true, 3 << 20, 300 << 20, -1};
  struct Case {
    base::ProgressCounts counts;
    std::size_t width;
    const char* text;
  };
  const Case cases[] = {
      {records, 80, "1,200 of 100,000 records \u00b7 12 pages \u00b7 3,000/s"},
      {records, 46, "1,200 of 100,000 records \u00b7 12 pages \u00b7 3,000/s"},
      {records, 45, "1,200 of 100,000 records \u00b7 12 pages"},
      {records, 36, "1,200 of 100,000 records \u00b7 12 pages"},
      {records, 35, "1,200 of 100,000 records"},
      {records, 25, "1,200 of 100,000 records"},
      {records, 24, "1,200 records"},
      {records, 6, "1,200"},
      {records, 5, ""},
      {records, 1, ""},
      {{false, 1, -1, 1}, 80, "1 record \u00b7 1 page \u00b7 2/s"},
      {{false, 5, 1, -1}, 80, "5 of 1 record \u00b7 12/s"},
      {bytes, 80, "3.00 MiB of 300 MiB \u00b7 7.50 MiB/s"},
      {{true, 512, -1, -1}, 80, "512 B \u00b7 1.25 KiB/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::ProgressText(c.counts, milliseconds(400), c.width), c.text);
  }
}

// A fake clock, a fixed width, and standard error and output recorded in
// one log, so that their order shows.
struct Screen {
  struct Log final : base::Writer {
    explicit Log(std::string& into, std::string tag) : log(into), name(std::move(tag)) {}
    void Write(std::string_view data) override { pending += data; }
    void Flush() override {
      if (!pending.empty()) log += name + pending;
      pending.clear();
    }
    std::string& log;
    std::string name;
    std::string pending;
  };
  std::string log;
  Log err{log, ""};
  Log out{log, "[out]"};
  base::ProgressLine::Clock::time_point now{};
  base::ProgressLine line{err, &out, [this] { return now; }, [] { return std::size_t{40}; }};

  void Advance(int ms) { now += milliseconds(ms); }
};

TEST(ProgressLine, AppearsAfterHalfASecondAndRedrawsTenTimesASecondAtMost) {
  Screen s;
  s.line.Begin();
  s.line.Update({false, 10, -1, 1});
  s.Advance(499);
  s.line.Tick();
  EXPECT_EQ(s.log, "");
  s.Advance(1);
  s.line.Tick();
  EXPECT_EQ(s.log, "\r\x1b[K10 records \u00b7 1 page \u00b7 20/s");
  s.log.clear();
  s.Advance(99);
  s.line.Update({false, 20, -1, 2});
  EXPECT_EQ(s.log, "");
  s.Advance(1);
  s.line.Tick();
  EXPECT_EQ(s.log, "\r\x1b[K20 records \u00b7 2 pages \u00b7 33/s");
  s.log.clear();
  s.line.End();
  EXPECT_EQ(s.log, "\r\x1b[K");
  // Ended: nothing more until the next work begins, which waits again.
  s.log.clear();
  s.Advance(1000);
  s.line.Tick();
  s.line.Clear();
  s.line.Begin();
  s.line.Tick();
  EXPECT_EQ(s.log, "");
}

// Whatever else goes to the terminal erases the line first, output waiting
// for the same terminal is written before the line comes back, and the line
// waits while the output has not ended its line.
TEST(ProgressLine, OtherWritesEraseTheLineFirst) {
  Screen s;
  base::ClearingWriter err(s.err, s.line);
  base::ClearingWriter out(s.out, s.line);
  s.line.Begin();
  s.Advance(600);
  s.line.Update({true, 100, 200, -1});
  err.Write("warning\n");
  err.Flush();
  out.Write("row\n");
  s.Advance(100);
  s.line.Tick();
  out.Write("par");
  s.Advance(100);
  s.line.Tick();
  out.Write("tial\n");
  s.line.Tick();
  out.Flush();
  EXPECT_EQ(s.log,
            "\r\x1b[K100 B of 200 B \u00b7 166 B/s"
            "\r\x1b[Kwarning\n"
            "[out]row\n"
            "\r\x1b[K100 B of 200 B \u00b7 142 B/s"
            "\r\x1b[K[out]partial\n"
            "\r\x1b[K100 B of 200 B \u00b7 125 B/s");
}

}  // namespace
