/*
 * Checks the way from a Config to TOML text and back. The encoding tests fix the exact layout and
 * escapes, and the decoding tests mostly start from Defaults() and look at what the text changed.
 * Decoding can fail in two ways: a syntax error leaves the Config as it was, while a value of the
 * wrong type is skipped alone and the other members are still read. Decode answers false for both,
 * and DecodeText reports which it was and on which line.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/codec.hpp"
#include "config/config.hpp"

namespace config {
namespace {

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a failed
// encoding the caller goes on with an empty text and fails its own checks too.
std::string EncodeOrDie(const Config& c) {
  auto text = Encode(c);
  EXPECT_TRUE(text.has_value()) << text.error().message;
  return text ? *text : std::string();
}

// Members that are empty are written all the same, so the file lists every key a user can fill in.
TEST(EncodeTest, WritesTheFixedLayout) {
  Config c = Defaults();
  c.settings.default_output = "json";
  EXPECT_EQ(EncodeOrDie(c),
            "[auth]\n"
            "  mode = \"\"\n"
            "  api_key = \"\"\n"
            "  [auth.oauth]\n"
            "    access_token = \"\"\n"
            "    refresh_token = \"\"\n"
            "    expires_at = \"\"\n"
            "    client_id = \"\"\n"
            "    client_secret = \"\"\n"
            "\n"
            "[settings]\n"
            "  base_url = \"https://api.tessaro.io\"\n"
            "  default_output = \"json\"\n"
            "  merchant_id = \"\"\n");
}

// Each value must appear in its escaped form and also come back unchanged, so an escape that is
// written wrongly but read back the same way is still caught. The control-character case passes a
// length of 5, because its first byte is NUL and would otherwise end the string.
TEST(EncodeTest, EscapesAndRoundTrips) {
  struct Case {
    std::string value;
    std::string written;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), R"("\u0000\u0001\u001b\u001f\u007f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"'''\"\"\"#[x]", R"("'''\"\"\"#[x]")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Config in;
    in.auth.api_key = c.value;
    in.settings.merchant_id = c.value;
    const std::string text = EncodeOrDie(in);
    // The key in front and the line feed behind make this match the whole assignment, not a part
    // of a longer value.
    EXPECT_NE(text.find("  api_key = " + c.written + "\n"), std::string::npos) << text;
    Config out;
    ASSERT_TRUE(Decode(text, out));
    EXPECT_EQ(out.auth.api_key, c.value);
    EXPECT_EQ(out.settings.merchant_id, c.value);
  }
}

// The cases are a byte that never occurs in UTF-8, an overlong form, a surrogate, a code beyond
// U+10FFFF and a sequence cut short. The error names the key, so the member at fault can be found.
TEST(EncodeTest, RefusesBytesThatAreNotUtf8) {
  const char* bad[] = {"\xff", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82"};
  for (const char* value : bad) {
    SCOPED_TRACE(value);
    Config c;
    c.auth.oauth.client_id = value;
    auto text = Encode(c);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "invalid UTF-8 in the value of client_id");
  }
}

// The fields a decoding case checks, in one comparable line.
std::string Summary(const Config& c) {
  // The refresh token, client id and client secret are not part of the line, so a case that
  // changes one of them would pass unnoticed until it is added here.
  return "mode=" + c.auth.mode + " key=" + c.auth.api_key + " token=" + c.auth.oauth.access_token +
         " exp=" + c.auth.oauth.expires_at + " url=" + c.settings.base_url + " out=" + c.settings.default_output +
         " merchant=" + c.settings.merchant_id;
}

// A false result does not mean that nothing was read. With a number for mode, base_url from the
// next table still arrives; with a syntax error or a repeated key, even the merchant_id read
// before it is dropped.
TEST(DecodeTest, Rules) {
  const std::string defaults = "mode= key= token= exp= url=https://api.tessaro.io out=table merchant=";
  struct Case {
    const char* name;
    // Some literals are broken right after a hex escape, since a following "e" would be taken as
    // another hex digit.
    std::string toml;
    bool ok;
    std::string want;
  } cases[] = {
      {"empty document", "", true, defaults},
      {"every member", R"([auth]
mode = "api_key"
api_key = "sk"
[auth.oauth]
access_token = "t"
expires_at = "e"
[settings]
base_url = "u"
default_output = "csv"
merchant_id = "m"
)",
       true, "mode=api_key key=sk token=t exp=e url=u out=csv merchant=m"},
      {"keys and tables in another letter case",
       "[AUTH]\nAPI_KEY = \"k\"\nMode = \"oauth\"\n[AUTH.OAuth]\nAccess_Token = \"t\"\n", true,
       "mode=oauth key=k token=t exp= url=https://api.tessaro.io out=table merchant="},
      {"exact key wins over a case variant", "[auth]\nAPI_KEY = \"folded\"\napi_key = \"exact\"\n", true,
       "mode= key=exact token= exp= url=https://api.tessaro.io out=table merchant="},
      {"kelvin sign and long s fold like k and s",
       "[\"\xC5\xBF"
       "ettings\"]\n\"merchant_id\" = \"m\"\n[auth]\n\"api_\xE2\x84\xAA"
       "ey\" = \"k\"\n",
       true, "mode= key=k token= exp= url=https://api.tessaro.io out=table merchant=m"},
      {"unknown keys and tables are skipped",
       "top = 1\n[settings]\ntimeout = 30\n[other]\nx = [1, 2]\n[auth.extra]\ny = {}\n", true, defaults},
      {"empty string empties the member", "[settings]\nbase_url = \"\"\ndefault_output = ''\n", true,
       "mode= key= token= exp= url= out= merchant="},
      {"inline tables", "auth = { mode = \"oauth\", oauth = { access_token = \"t\" } }\n", true,
       "mode=oauth key= token=t exp= url=https://api.tessaro.io out=table merchant="},
      {"dotted keys", "auth.oauth.expires_at = \"e\"\nsettings.merchant_id = \"m\"\n", true,
       "mode= key= token= exp=e url=https://api.tessaro.io out=table merchant=m"},
      {"literal and multi-line strings", "[settings]\nbase_url = 'C:\\path'\nmerchant_id = \"\"\"\nab\\\n  c\"\"\"\n",
       true, "mode= key= token= exp= url=C:\\path out=table merchant=abc"},
      {"number in a text member is skipped alone", "[auth]\nmode = 1\n[settings]\nbase_url = \"x\"\n", false,
       "mode= key= token= exp= url=x out=table merchant="},
      {"members on both sides of a wrong value keep theirs",
       "[settings]\nbase_url = \"x\"\ndefault_output = 2024-01-01\nmerchant_id = \"m\"\n", false,
       "mode= key= token= exp= url=x out=table merchant=m"},
      {"text where a table belongs", "auth = \"x\"\n[settings]\nmerchant_id = \"m\"\n", false,
       "mode= key= token= exp= url=https://api.tessaro.io out=table merchant=m"},
      {"array of tables where a table belongs", "[[settings]]\nmerchant_id = \"m\"\n", false, defaults},
      {"text where the oauth table belongs", "[auth]\nmode = \"oauth\"\noauth = \"t\"\n", false,
       "mode=oauth key= token= exp= url=https://api.tessaro.io out=table merchant="},
      {"characters toml++ cannot test for whitespace are read back",
       "[settings]\nmerchant_id = \"caf\xC3\xA9 \xE3\x80\x81 \xEF\xAC\xB0\"\nbase_url = \"\"\"a\\\n \xC3\xA9\"\"\"\n",
       true, "mode= key= token= exp= url=a\xC3\xA9 out=table merchant=caf\xC3\xA9 \xE3\x80\x81 \xEF\xAC\xB0"},
      {"syntax error in a late line", "[settings]\nmerchant_id = \"m\"\n[auth\n", false, defaults},
      {"repeated key", "[settings]\nmerchant_id = \"m\"\nmerchant_id = \"n\"\n", false, defaults},
      {"invalid UTF-8", "[settings]\nmerchant_id = \"\xff\"\n", false, defaults},
      {"bare newline in a string", "[settings]\nmerchant_id = \"a\nb\"\n", false, defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh set of defaults for each case, so that members missing from the text show their
    // default and nothing carries over.
    Config got = Defaults();
    EXPECT_EQ(Decode(c.toml, got), c.ok);
    EXPECT_EQ(Summary(got), c.want);
  }
}

TEST(DecodeTest, ReportsWhereAndWhat) {
  struct Case {
    const char* name;
    std::string toml;
    std::size_t syntax_line;  // 0: no syntax error
    std::string wrong;        // "key@line:want" for each wrong type
  } cases[] = {
      {"syntax error on line 3", "[settings]\nmerchant_id = \"m\"\n[auth\n", 3, ""},
      {"too deep on line 2", "[settings]\n" + std::string(2000, 'a') + std::string(1200, '.') + "\n", 2, ""},
      {"line count goes on after a multi-line string",
       "[settings]\nmerchant_id = \"\"\"\n\n\"\"\"\n" + std::string(1200, '.') + "\n", 5, ""},
      {"non-ASCII outside strings on line 2 (U+3001 upsets toml++)", "# caf\xC3\xA9\nx = 1 \xE3\x80\x81\n", 2, ""},
      {"non-ASCII inside strings and comments is fine", "# \xE3\x80\x81\nx = \"\xE3\x80\x81\" # \xEF\xB1\x90\n", 0, ""},
      {"private-use character of the kind used internally", "x = 1\ny = \"\xEE\x80\x80\"\n", 2, ""},
      {"backslash ending the text inside a string", "x = \"\\", 1, ""},
      {"every wrong value named", "[auth]\nmode = 1\noauth = []\n[settings]\nbase_url = true\nmerchant_id = \"m\"\n", 0,
       "auth.mode@2:a string auth.oauth@3:a table settings.base_url@5:a string "},
      {"wrong top-level table", "settings = 5\n", 0, "settings@1:a table "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config got = Defaults();
    const DecodeReport report = DecodeText(c.toml, got);
    EXPECT_EQ(report.syntax_error ? report.syntax_error->line : 0u, c.syntax_line);
    if (report.syntax_error) {
      EXPECT_FALSE(report.syntax_error->reason.empty());
    }
    std::string wrong;
    // Every entry ends in a blank, and so do the wanted strings. The order of the entries counts
    // too.
    for (const WrongType& w : report.wrong_types) wrong += w.key + "@" + std::to_string(w.line) + ":" + w.want + " ";
    EXPECT_EQ(wrong, c.wrong);
    // whole() holds only when there is neither a syntax error nor a wrong type.
    EXPECT_EQ(report.whole(), c.syntax_line == 0 && c.wrong.empty());
  }
}

// Several texts set a valid merchant_id before the bad part, so equality with the defaults shows
// that nothing read earlier is kept.
TEST(DecodeTest, HostileDocumentsGiveDefaults) {
  const std::string defaults = Summary(Defaults());
  std::string dotted_key;
  // Makes 200000 levels of nesting in one key. A parser that recursed once per level could run out
  // of stack, so the text has to be refused, not followed down.
  for (int i = 0; i < 200000; ++i) dotted_key += "a.";
  std::string garbage(10 * 1024 * 1024, '\0');
  // The bytes are computed from the index, so every run tests the same garbage, and unsigned
  // overflow wraps by definition.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::string toml;
  } cases[] = {
      {"very deep dotted key", "[settings]\nmerchant_id = \"m\"\n" + dotted_key + "b = 1\n"},
      {"very deep table header", "[" + dotted_key + "b]\n"},
      {"very deep inline tables", "x = " + std::string(100000, '{') + "\n"},
      {"very deep arrays", "x = " + std::string(100000, '[') + "\n"},
      {"ten megabytes of garbage", garbage},
      {"characters toml++ mistests where it looks for whitespace",
       "[settings]\nmerchant_id = \"m\"\nx = 1\"\xE3\x80\x81 \xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config got = Defaults();
    EXPECT_FALSE(Decode(c.toml, got));
    EXPECT_EQ(Summary(got), defaults);
  }
}

// Outside strings, 1200 dots are already refused as too deep, so 5000 pass only if the depth count
// skips strings of each kind and comments.
TEST(DecodeTest, DotsInsideStringsAndCommentsAreNotNesting) {
  const std::string dots(5000, '.');
  Config in = Defaults();
  in.settings.base_url = dots;
  // Starts with three double quotes and ends with three single ones, to catch a scan that takes
  // quotes inside a value for the start or end of a multi-line string.
  in.settings.merchant_id = "\"\"\"" + dots + "'''";
  // The added keys land in [settings], the last table Encode writes, where unknown keys are
  // skipped without making Decode fail.
  std::string text = EncodeOrDie(in) + "# " + dots + "\nliteral = '" + dots + "'\nmulti = '''\n" + dots + "\n'''\n";
  Config out = Defaults();
  ASSERT_TRUE(Decode(text, out));
  EXPECT_EQ(out.settings.base_url, dots);
  EXPECT_EQ(out.settings.merchant_id, in.settings.merchant_id);
}

}  // namespace
}  // namespace config
