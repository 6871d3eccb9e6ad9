/*
 * Checks how numbers are written as text and how an API document becomes a map from operation id
 * to handler, using a document built in memory.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "handlers/generic.hpp"
#include "openapi/document.hpp"

namespace handlers {
namespace {

TEST(FormatNumberTest, ShortestDecimalForm) {
  struct Case {
    double value;
    const char* want;
  };
  // Large and small magnitudes switch to an exponent of at least two digits: 100000 stays plain
  // but 1000000 becomes 1e+06, and 0.0001 stays plain but 0.00001 becomes 1e-05.
  const Case cases[] = {
      {2.5, "2.5"},
      {100000, "100000"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {19.99, "19.99"},
      {-3.25, "-3.25"},
      {1e21, "1e+21"},
      {-1.5e-7, "-1.5e-07"},
      {123456.5, "123456.5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatNumber(c.value), c.want);
  }
}

TEST(BuildHandlerMapTest, OneEntryPerNamedOperation) {
  auto op = [](const char* method, const char* id) {
    openapi::Operation o;
    o.method = method;
    o.operation_id = id;
    return o;
  };
  openapi::Document doc;
  doc.paths.push_back({"/invoices", {op("get", "listInvoices"), op("post", "createInvoice")}});
  doc.paths.push_back({"/invoices/{id}", {op("get", ""), op("delete", "listInvoices")}});
  vandra::HandlerMap map =
      BuildHandlerMap(doc, [](cli::Command&, const cli::Args&, vandra::HandlerData) { return base::Ok(); });
  // Four operations leave two entries: the one with an empty id is skipped, and the second
  // listInvoices shares the key of the first.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.contains("listInvoices"));
  EXPECT_TRUE(map.contains("createInvoice"));
  EXPECT_FALSE(map.contains(""));
}

}  // namespace
}  // namespace handlers
