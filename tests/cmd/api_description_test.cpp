#include "cmd/api_description.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// The program must carry api.json byte for byte: the generator reads the
// embedded copy at every start, and a stale or truncated copy would change
// the command set silently.
TEST(EmbeddedAPIDescription, MatchesTheSourceFileExactly) {
  std::ifstream file(TESSARO_API_JSON_FILE, std::ios::binary);
  ASSERT_TRUE(file) << "cannot open " << TESSARO_API_JSON_FILE;
  std::string on_disk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  std::string_view embedded = cmd::EmbeddedAPIDescription();
  ASSERT_EQ(embedded.size(), on_disk.size());
  EXPECT_TRUE(embedded == on_disk);
  // A NUL byte follows the data so a reader that needs padding never reads
  // past the section; it is not part of the view.
  EXPECT_EQ(embedded.data()[embedded.size()], '\0');
}

}  // namespace
