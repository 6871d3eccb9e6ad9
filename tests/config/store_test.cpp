/*
 * Exercises the config store against real files, and the key and URL helpers against tables. The
 * StoreTest fixture makes a temporary home directory and keeps HOME unset; a store test then
 * points HOME at that directory, or a path below it, with its own ScopedEnv, because the store
 * finds its file through the environment. Expected file contents mostly come from Encode, so whole
 * files are compared rather than single fields. The concurrency tests fork writers that share one
 * file and judge the result from the parent.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <functional>

#include "config/codec.hpp"
#include "config/config.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

// Points HOME and TESSARO_API_KEY at test values and puts them back after.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to an empty string. The name is kept as a
  // pointer, so it must outlive the object; the callers pass string literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate what getenv returned.
    // had_ tells a variable that was set but empty from one that was not set, as old_ is empty for
    // both.
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // Objects for the same variable nest: a test's local HOME is undone first, giving back the
  // fixture's unset state, and the fixture's member later restores the value from before the test.
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// next call looks at it. An existing file is truncated and keeps its mode.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// stat follows symbolic links, so this gives the mode of a link's target. The mask keeps the
// setuid, setgid and sticky bits too; a match with 0600 also shows that those are clear.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Dot files are included, so a leftover temporary file breaks a comparison with {"config.toml"}.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A fresh HOME per test, umask 022.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tessaro-config-test-XXXXXX";
    // mkdtemp writes the chosen name into tmpl, which is why it is a writable array and home_ is
    // set only afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // A fixed umask makes the mode checks repeatable. A file created with 0666 would end up as
    // 0644 here, so finding 0600 shows that the store asked for the tighter mode itself.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    std::error_code ec;
    // Removing entries needs write and search permission on the directory, so the owner's bits are
    // put back first. The error_code overloads keep a cleanup problem from throwing.
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home_, ec);
  }
  fs::path dir() const { return home_ / ".tessaro"; }
  fs::path file() const { return dir() / "config.toml"; }

  fs::path home_;
  // As members these take effect before SetUp and last until after TearDown, so the key and home
  // of whoever runs the tests stay out of every StoreTest.
  ScopedEnv home_env_{"HOME", nullptr};
  ScopedEnv key_env_{"TESSARO_API_KEY", nullptr};
  mode_t old_umask_ = 0;
};

// The path is cleaned as text, without looking at the disk: "/home/./x/../u" becomes "/home/u"
// although no x exists. A relative HOME stays relative, and an empty one counts as unset.
TEST(PathsTest, FollowHome) {
  struct Case {
    const char* home;
    const char* dir;
  } cases[] = {
      {"/home/u", "/home/u/.tessaro"},
      {"/home/u/", "/home/u/.tessaro"},
      {"//home//u//", "/home/u/.tessaro"},
      {"/home/./x/../u", "/home/u/.tessaro"},
      {"/", "/.tessaro"},
      {"rel/dir", "rel/dir/.tessaro"},
      {"", ".tessaro"},
      {nullptr, ".tessaro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    ScopedEnv env("HOME", c.home);
    EXPECT_EQ(ConfigDir(), c.dir);
    EXPECT_EQ(ConfigPath(), std::string(c.dir) + "/config.toml");
  }
}

TEST_F(StoreTest, LoadWithoutFileGivesDefaultsAndCreatesNothing) {
  ScopedEnv env("HOME", home_.c_str());
  Config c = Load();
  // Comparing the encoded forms covers all encoded settings at once.
  EXPECT_EQ(*Encode(c), *Encode(Defaults()));
  EXPECT_EQ(c.settings.base_url, "https://api.tessaro.io");
  EXPECT_EQ(c.settings.default_output, "table");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(StoreTest, SaveCreatesPrivateFileAndLoadReadsItBack) {
  // Neither a nor a/b exists yet, so Save has to create the parents as well as its own directory.
  ScopedEnv env("HOME", (home_ / "a/b").c_str());
  Config c = Defaults();
  c.auth.mode = "api_key";
  // Tab, quote, newline and escape must be escaped in the file for the key to survive the round
  // trip.
  c.auth.api_key = "tsr_live_\t\"x\"\n\x1b";
  // The streamed part is evaluated only on failure, so the second Save does not run after a
  // successful first one.
  ASSERT_TRUE(Save(c)) << Save(c).error().message;
  const fs::path d = home_ / "a/b/.tessaro";
  EXPECT_EQ(Mode(d), 0700u);
  // Parents made on the way are private too; mkdir with 0777 under this umask would have given
  // 0755.
  EXPECT_EQ(Mode(home_ / "a"), 0700u);
  EXPECT_EQ(Mode(d / "config.toml"), 0600u);
  EXPECT_EQ(ReadFile(d / "config.toml"), *Encode(c));
  EXPECT_EQ(Load().auth.api_key, c.auth.api_key);
  EXPECT_EQ(Entries(d), std::set<std::string>{"config.toml"});
}

TEST_F(StoreTest, SaveWithoutHomeUsesWorkingDirectory) {
  ScopedEnv env("HOME", "");
  // With an empty HOME the path is relative, so the test moves into home_ to keep the file out of
  // the directory it was started from. The result is stored and the old directory restored before
  // anything is checked.
  const fs::path cwd = fs::current_path();
  fs::current_path(home_);
  const bool saved = static_cast<bool>(Save(Defaults()));
  fs::current_path(cwd);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::is_regular_file(home_ / ".tessaro/config.toml"));
}

TEST_F(StoreTest, SaveKeepsModeOfExistingFileAndDirectory) {
  ScopedEnv env("HOME", home_.c_str());
  fs::create_directory(dir());
  ::chmod(dir().c_str(), 0755);
  // The unknown key timeout does not stop Load from reading merchant_id. It is gone after Save,
  // because the file is rewritten from the Config and not edited in place.
  WriteFile(file(), "[settings]\nmerchant_id = \"m\"\ntimeout = 5\n");
  ::chmod(file().c_str(), 0644);
  Config c = Load();
  EXPECT_EQ(c.settings.merchant_id, "m");
  c.settings.default_output = "csv";
  ASSERT_TRUE(Save(c));
  EXPECT_EQ(Mode(file()), 0644u);
  EXPECT_EQ(Mode(dir()), 0755u);
  const std::string text = ReadFile(file());
  EXPECT_EQ(text.find("timeout"), std::string::npos);
  EXPECT_NE(text.find("  default_output = \"csv\"\n"), std::string::npos);
}

TEST_F(StoreTest, SaveThroughSymlinkUpdatesTarget) {
  ScopedEnv env("HOME", home_.c_str());
  fs::create_directories(dir());
  fs::create_directories(home_ / "dotfiles");
  WriteFile(home_ / "dotfiles/tessaro.toml", "");
  ::chmod((home_ / "dotfiles/tessaro.toml").c_str(), 0640);
  // The link text is relative to the directory that holds the link, so it leads to dotfiles under
  // home_. Save must write to that target; replacing the link itself would cut the connection.
  fs::create_symlink("../dotfiles/tessaro.toml", file());
  Config c = Defaults();
  c.settings.merchant_id = "m1";
  ASSERT_TRUE(Save(c));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), "../dotfiles/tessaro.toml");
  EXPECT_EQ(ReadFile(home_ / "dotfiles/tessaro.toml"), *Encode(c));
  EXPECT_EQ(Mode(home_ / "dotfiles/tessaro.toml"), 0640u);
  EXPECT_EQ(Load().settings.merchant_id, "m1");

  // A dangling link gets its target created.
  fs::remove(home_ / "dotfiles/tessaro.toml");
  ASSERT_TRUE(Save(c));
  EXPECT_TRUE(fs::is_symlink(file()));
  // The new target gets the private default, not the 0640 of the file that was removed.
  EXPECT_EQ(Mode(home_ / "dotfiles/tessaro.toml"), 0600u);
}

// Each case puts a different obstacle in Save's way and compares the full message. The temporary
// home differs on each run, so "<home>" is filled in just before the comparison.
TEST_F(StoreTest, SaveErrorsNameOperationPathAndReason) {
  ScopedEnv env("HOME", home_.c_str());
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& home);
    std::string want;  // with HOME in place of <home>
  } cases[] = {
      {"a file where the directory belongs", [](const fs::path& h) { WriteFile(h / ".tessaro", "x"); },
       "mkdir <home>/.tessaro: not a directory"},
      {"a directory where the file belongs",
       [](const fs::path& h) { fs::create_directories(h / ".tessaro/config.toml"); },
       "open <home>/.tessaro/config.toml: is a directory"},
      {"a symlink loop",
       [](const fs::path& h) {
         fs::create_directories(h / ".tessaro");
         // The link points at its own name, so resolving it never ends and the open fails.
         fs::create_symlink("config.toml", h / ".tessaro/config.toml");
       },
       "open <home>/.tessaro/config.toml: too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a plain file at this path; remove_all deals with that, with a
    // directory and with nothing at all.
    fs::remove_all(dir());
    c.prepare(home_);
    base::Status status = Save(Defaults());
    ASSERT_FALSE(status);
    std::string want = c.want;
    want.replace(want.find("<home>"), 6, home_.string());
    EXPECT_EQ(status.error().message, want);
    // The obstacle that fails Save must not fail Load, which falls back to the defaults.
    EXPECT_EQ(*Encode(Load()), *Encode(Defaults()));
  }
}

TEST_F(StoreTest, FailedSaveLeavesOldFileWhole) {
  ScopedEnv env("HOME", home_.c_str());
  Config good = Defaults();
  good.settings.merchant_id = "kept";
  ASSERT_TRUE(Save(good));
  const std::string before = ReadFile(file());

  Config bad = good;
  // The byte 0xff cannot occur in UTF-8, so this config fails in encoding, and the old file must
  // survive untouched.
  bad.auth.api_key = "\xff";
  base::Status status = Save(bad);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "write " + file().string() + ": invalid UTF-8 in the value of api_key");
  EXPECT_EQ(ReadFile(file()), before);

  if (::geteuid() != 0) {  // root writes into read-only directories anyway
    ::chmod(dir().c_str(), 0500);
    // The file is still writable by its owner; only the directory refuses new entries. The mode is
    // restored before the assertions, so a failed one cannot leave the directory locked.
    status = Save(Defaults());
    ::chmod(dir().c_str(), 0700);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "open " + file().string() + ": permission denied");
    EXPECT_EQ(ReadFile(file()), before);
  }
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.toml"});
}

// Each case puts something at the config path that Load must give up on. It must also return:
// opening a FIFO for reading normally blocks until a writer appears.
TEST_F(StoreTest, UnreadableFilesGiveDefaults) {
  ScopedEnv env("HOME", home_.c_str());
  const std::string defaults = *Encode(Defaults());
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& file);
  } cases[] = {
      {"directory", [](const fs::path& f) { fs::create_directories(f); }},
      {"fifo without writer", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"sparse file of 100 MB",
       [](const fs::path& f) {
         // The file starts with valid settings, so a loader that read just the beginning of the
         // 100 MB would return merchant_id "m" and fail the comparison.
         WriteFile(f, "[settings]\nmerchant_id = \"m\"\n");
         fs::resize_file(f, 100u << 20);
       }},
      {"binary garbage",
       [](const fs::path& f) {
         std::string junk;
         // Gives the same bytes on every run, starting 0, 138, 25. As 251 is prime, each run of
         // 251 bytes holds every value from 0 to 250 once, control characters and invalid UTF-8
         // included.
         for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i * 7919 % 251);
         WriteFile(f, junk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    fs::create_directories(dir());
    c.prepare(file());
    EXPECT_EQ(*Encode(Load()), defaults);
  }
}

TEST_F(StoreTest, ConcurrentSavesNeverMix) {
  ScopedEnv env("HOME", home_.c_str());
  constexpr int kWriters = 4;
  std::set<std::string> complete;
  std::vector<Config> configs;
  for (int w = 0; w < kWriters; ++w) {
    Config c = Defaults();
    // Writer 0 saves 200 times 'a', writer 3 saves 800 times 'd'. The differing lengths and
    // letters make a short text over a long one, or a blend of two, differ from all complete
    // texts.
    c.settings.merchant_id = std::string(static_cast<std::size_t>(200 * (w + 1)), static_cast<char>('a' + w));
    configs.push_back(c);
    complete.insert(*Encode(c));
  }
  // The file must exist before the reader starts, since a missing file reads as "" and would count
  // as torn.
  ASSERT_TRUE(Save(configs[0]));
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Children leave through _exit, so they run no destructors and none of the test framework's
    // own reporting. Their exit status is what tells the parent of a failed Save.
    if (pid == 0) {
      for (int i = 0; i < 200; ++i) {
        if (!Save(configs[static_cast<std::size_t>(w)])) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  int torn = 0;
  // These reads race with the writers on purpose: each must see one complete text, whichever
  // writer it came from.
  for (int i = 0; i < 500; ++i) {
    if (complete.count(ReadFile(file())) == 0) ++torn;
  }
  // All writers must be gone before the directory is listed, as a running one may have a temporary
  // file there.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(complete.count(ReadFile(file())), 1u);
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.toml"});
}

// A non-empty environment value wins in every mode and is passed on unchanged, spaces included.
// The stored key counts only when the mode is exactly "api_key"; "API_KEY" does not match.
TEST(ResolveAPIKeyTest, EnvironmentThenStoredKeyInApiKeyMode) {
  struct Case {
    const char* env;
    const char* mode;
    const char* want;
  } cases[] = {
      {nullptr, "api_key", "stored"}, {"", "api_key", "stored"},     {nullptr, "oauth", ""},  {nullptr, "", ""},
      {nullptr, "API_KEY", ""},       {" env ", "api_key", " env "}, {"env", "oauth", "env"}, {"env", "", "env"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " + c.mode);
    Config config;
    config.auth.mode = c.mode;
    config.auth.api_key = "stored";
    EXPECT_EQ(ResolveAPIKey(config, c.env ? c.env : ""), c.want);
  }
}

// At least four characters stay hidden: five characters show 1, eight show 4, and from there to
// twelve it remains 4. The last key has 11 bytes but 9 characters, so its tail is "f", the euro
// sign and "12". Its literal is split because "12" would otherwise be read as part of the hex
// escape.
TEST(MaskKeyTest, ShortKeysShowAtMostFourTrailingCharacters) {
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"a", "..."},
      {"abcd", "..."},
      {"abcde", "...e"},
      {"abcdefgh", "...efgh"},
      {"abcdefghi", "...fghi"},
      {"abcdefghijkl", "...ijkl"},
      {"abcdef\xE2\x82\xAC"
       "12",
       "...f\xE2\x82\xAC"
       "12"},  // characters, not bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MaskKey(c.key), c.want);
  }
}

TEST(MaskKeyTest, ShowsEndsOfLongKeys) {
  EXPECT_EQ(MaskKey(""), "");

  // Thirteen is the first length that shows both ends: 8 leading and 4 trailing characters leave
  // one hidden.
  EXPECT_EQ(MaskKey("abcdefghijklm"), "abcdefgh...jklm");
  EXPECT_EQ(MaskKey("tsr_live_0123456789abcdef"), "tsr_live...cdef");
}

}  // namespace
}  // namespace config

namespace config {
namespace {

TEST_F(StoreTest, LoadNamesWhatIsWrongWithTheFile) {
  ScopedEnv env("HOME", home_.c_str());
  const std::string path = file().string();
  struct Case {
    const char* name;
    std::string text;
    std::string warning;  // with <path> for the file's path
    // Separates a file that is given up as a whole from one where a single bad value is skipped
    // and its neighbours still load.
    bool unreadable;
    std::string merchant;  // the member next to the problem
    std::string base_url;
  } cases[] = {
      {"syntax error", "[settings]\nmerchant_id = \"m\"\n[auth\n",
       "config file <path> could not be read (line 3: ", true, "", "https://api.tessaro.io"},
      {"wrong type", "[auth]\nmode = 1\n[settings]\nmerchant_id = \"m\"\n",
       "config file <path>: ignoring auth.mode on line 2 (not a string)", false, "m", "https://api.tessaro.io"},
      {"base URL with a query", "[settings]\nbase_url = \"http://h/?q\"\nmerchant_id = \"m\"\n",
       "config file <path>: ignoring settings.base_url (a base URL has no query), using https://api.tessaro.io", false,
       "m", "https://api.tessaro.io"},
      {"control character in the reason", "x = \"\x1b[31m", "config file <path> could not be read (line 1: ", true, "",
       "https://api.tessaro.io"},
      {"good file", "[settings]\nbase_url = \"HTTP://h:8/\"\n", "", false, "", "HTTP://h:8/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    fs::create_directories(dir());
    WriteFile(file(), c.text);
    const Loaded loaded = LoadChecked();
    std::string want = c.warning;
    // The good file expects no warning and has no placeholder; replacing at npos would throw.
    if (const std::size_t at = want.find("<path>"); at != std::string::npos) want.replace(at, 6, path);
    EXPECT_EQ(loaded.warning.substr(0, want.size()), want);
    // The reason can quote text from the file, so neither an escape nor a newline may get through
    // to whoever prints the warning.
    EXPECT_EQ(loaded.warning.find_first_of("\x1b\n"), std::string::npos) << loaded.warning;
    EXPECT_EQ(!loaded.unreadable.empty(), c.unreadable);
    if (c.unreadable) {
      EXPECT_EQ(loaded.warning, loaded.unreadable + "; using the defaults");
    }
    EXPECT_EQ(loaded.config.settings.merchant_id, c.merchant);
    // An accepted URL is kept as written, with its upper-case scheme and trailing slash.
    EXPECT_EQ(loaded.config.settings.base_url, c.base_url);
  }
  // A directory is reported but does not stop saves: they fail on their own.
  fs::remove_all(dir());
  fs::create_directories(file());
  EXPECT_EQ(LoadChecked().warning, "config file " + path + " could not be read (is a directory); using the defaults");
  EXPECT_TRUE(LoadChecked().unreadable.empty());
}

// Saving over a file that does not parse would destroy what its owner could still repair, so both
// Update and Save refuse. The flag shows that Update stops before it calls the change.
TEST_F(StoreTest, SavesRefuseToReplaceAnUnreadableFile) {
  ScopedEnv env("HOME", home_.c_str());
  fs::create_directories(dir());
  const std::string broken = "[settings]\nmerchant_id = \"m\"\n[auth\n";
  WriteFile(file(), broken);
  const std::string want_prefix = "config file " + file().string() + " could not be read (line 3: ";
  bool changed = false;
  const base::Status updated = Update([&changed](Config& c) {
    c.settings.default_output = "csv";
    changed = true;
    return base::Ok();
  });
  const base::Status saved = Save(Defaults());
  for (const base::Status* status : {&updated, &saved}) {
    ASSERT_FALSE(*status);
    const std::string& message = status->error().message;
    EXPECT_EQ(message.substr(0, want_prefix.size()), want_prefix);
    // 18 is the length of the expected ending.
    EXPECT_EQ(message.substr(message.size() - 18), "; fix or remove it");
  }
  EXPECT_FALSE(changed);
  EXPECT_EQ(ReadFile(file()), broken);
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.toml"});
}

// The callback's own error comes back unaltered, and not even the directory is created.
TEST_F(StoreTest, UpdateErrorsOfTheChangeSaveNothing) {
  ScopedEnv env("HOME", home_.c_str());
  const base::Status status = Update([](Config&) -> base::Status { return base::Fail("no"); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(StoreTest, SaveRemovesStaleTemporaryFilesOnly) {
  ScopedEnv env("HOME", home_.c_str());
  fs::create_directories(dir());
  // Only names with digits in the middle count as the store's leftovers; "x" in that place or
  // another prefix is left alone. A leftover can hold a key, as the text written here does.
  for (const char* name : {".config.toml.123.tmp", ".config.toml.9.tmp", ".config.toml.x.tmp", "notes.tmp"}) {
    WriteFile(dir() / name, "api_key = \"sk\"");
  }
  ASSERT_TRUE(Update([](Config& c) {
    c.settings.merchant_id = "m";
    return base::Ok();
  }));
  EXPECT_EQ(Entries(dir()), (std::set<std::string>{"config.toml", ".config.toml.x.tmp", "notes.tmp"}));
}

// A file open to others is tightened to 0600 once a credential is stored in it, and the notice
// gives both modes. Group write alone, as in 0620, is enough. Without a credential 0644 stays,
// with no notice.
TEST_F(StoreTest, CredentialsAreKeptFromOtherUsers) {
  ScopedEnv env("HOME", home_.c_str());
  const std::string path = file().string();
  struct Case {
    const char* name;
    unsigned before;
    bool credential;
    unsigned after;
    std::string notice;
  } cases[] = {
      {"key into a readable file", 0644, true, 0600,
       "config file " + path + " holds a credential and was open to other users; its mode is now 0600 (was 0644)"},
      {"group-writable", 0620, true, 0600,
       "config file " + path + " holds a credential and was open to other users; its mode is now 0600 (was 0620)"},
      {"already private", 0600, true, 0600, ""},
      {"no credential", 0644, false, 0644, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    fs::create_directories(dir());
    WriteFile(file(), "");
    ::chmod(file().c_str(), c.before);
    std::string notice;
    const bool credential = c.credential;
    ASSERT_TRUE(Update(
        [credential](Config& cfg) {
          cfg.auth.oauth.refresh_token = credential ? "r" : "";
          return base::Ok();
        },
        &notice));
    EXPECT_EQ(Mode(file()), c.after);
    EXPECT_EQ(notice, c.notice);
  }
}

TEST_F(StoreTest, ConcurrentUpdatesLoseNothing) {
  ScopedEnv env("HOME", home_.c_str());
  constexpr int kWriters = 4, kRounds = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        const base::Status s = Update([w](Config& c) {
          // Appending depends on the value read before. If two updates read the same text, the
          // later save would drop the other's letter, so Update has to keep others out from its
          // read to its write.
          c.settings.merchant_id += static_cast<char>('a' + w);
          return base::Ok();
        });
        if (!s) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string merchant = Load().settings.merchant_id;
  // 4 writers with 25 rounds each give 100 letters. The count per letter then shows that no writer
  // lost or repeated one.
  EXPECT_EQ(merchant.size(), static_cast<std::size_t>(kWriters * kRounds));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(std::count(merchant.begin(), merchant.end(), static_cast<char>('a' + w)), kRounds);
  }
}

TEST(BaseURLTest, OnlyHttpUrlsWithAHostAndNoQueryOrFragment) {
  struct Case {
    const char* url;
    const char* error;  // empty: accepted
  } cases[] = {
      {"https://api.tessaro.io", ""},
      {"http://127.0.0.1:8080/v1/", ""},
      {"HTTPS://user:pw@h", ""},
      {"http://[::1]:9/", ""},
      {"", "the scheme must be http or https"},
      {"ftp://h", "the scheme must be http or https"},
      {"api.tessaro.io", "the scheme must be http or https"},
      {"http://", "a host is missing"},
      {"http:///path", "a host is missing"},
      {"http://user@:80", "a host is missing"},
      {"http://h:port", "the port is not a number from 0 to 65535"},
      {"http://h:99999", "the port is not a number from 0 to 65535"},
      {"http://[::1", "the host is not a valid IPv6 address"},
      {"http://h/?a=1", "a base URL has no query"},
      {"http://h/#top", "a base URL has no fragment"},
      {"http://h /", "a URL has no spaces or control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const base::Status status = CheckBaseURL(c.url);
    // Success is mapped to "", the table's mark for an accepted URL, so one comparison serves both
    // outcomes.
    EXPECT_EQ(status ? std::string() : status.error().message, c.error);
  }
}

// The host alone decides, not how the text begins: a loopback address before "@" is user
// information, and a name that merely starts with "localhost" is another host. Scheme and host are
// matched without regard to case.
TEST(BaseURLTest, CleartextOffLoopbackIsPlainHttpToAnotherHost) {
  struct Case {
    const char* url;
    bool cleartext;
  } cases[] = {
      {"http://api.example.com", true},
      {"HTTP://api.example.com:80/v1", true},
      {"http://127.0.0.1@evil.example/", true},
      {"http://localhost.evil.example", true},
      {"http://127.0.0.1:9/x/", false},
      {"http://u:pw@localhost:8080", false},
      {"http://[::1]:4/v1", false},
      {"Http://LOCALHOST/", false},
      {"https://api.example.com", false},
      {"HTTPS://h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCleartextOffLoopback(c.url), c.cleartext) << c.url;
}

// The password runs from the first colon of the user information to the last "@" before the path,
// so "u:p:q@x@h:80" hides "p:q@x". The mask is five x's whatever the length, and a colon or "@" in
// the path is left alone.
TEST(BaseURLTest, RedactHidesThePasswordOnly) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://user:secret@h/x", "https://user:xxxxx@h/x"},
      {"https://user@h", "https://user@h"},
      {"https://h/a:b@c", "https://h/a:b@c"},
      {"http://u:p:q@x@h:80", "http://u:xxxxx@h:80"},
      {"no url", "no url"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactURL(c.url), c.want);
}

}  // namespace
}  // namespace config
