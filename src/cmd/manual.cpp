/*
 * Makes the program's manual pages from its own command tree. The hidden command's action fills
 * one cli::ManInfo with the date, the root's name and version and the fixed lists defined here,
 * then renders each command that cli::ManPageCommands picks and passes the text to WriteFile. All
 * pages of a run share that one ManInfo, so they carry the same date and version. A failed write
 * ends the run with its error, and pages already written stay on disk.
 */
#include "cmd/manual.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/man.hpp"

namespace cmd {
namespace {

// Every environment variable the program reads, as the manual lists them:
// one line each.
const std::vector<cli::ManEntry>& Environment() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the other two lists work the same way.
  static const std::vector<cli::ManEntry> kEnvironment = {
      {"TESSARO_API_KEY",
       "When set and not empty, the API key sent with every request, whatever is stored. "
       "auth status and config list show only what is stored."},
      {"TESSARO_OPENAPI", "A JSON OpenAPI 3 description to make the commands from instead of the built-in one."},
      {"TESSARO_MAX_ANSWER_MB",
       "The largest answer, in MiB of decoded bytes, that the table, JSON, CSV and key-value forms accept "
       "(default 1024); --agent copies answers as they arrive, whatever their size."},
      {"TESSARO_STALL_TIMEOUT", "Seconds without a byte received after which a request ends (default 300)."},
      {"TESSARO_TIMEOUT", "Seconds a whole request may take, redirects included (default: no limit)."},
      {"TESSARO_DEBUG",
       "When set to anything but empty or 0, a trace of each request on standard error, with "
       "credentials masked."},
      {"TESSARO_NO_PROGRESS",
       "When set to anything but empty or 0, no progress line on standard error during long requests and paging."},
      {"TESSARO_NO_WARNINGS",
       "When set to anything but empty or 0, no start-up warnings on standard error (where a script reads "
       "--agent's error line as JSON)."},
      {"TESSARO_WEBHOOKS_POLL_MS",
       "Milliseconds between two polls of webhooks listen (default 2000); meant for tests."},
      {"HOME", "The configuration file is kept under it, in .tessaro/config.toml."},
      {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
       "The proxy for HTTPS and HTTP requests, and the hosts reached without it (lower-case names too)."},
      {"SSL_CERT_FILE, SSL_CERT_DIR", "Certificate authorities to trust instead of the system's."},
  };
  return kEnvironment;
}

const std::vector<cli::ManEntry>& Files() {
  static const std::vector<cli::ManEntry> kFiles = {
      {"~/.tessaro/config.toml",
       "The stored credential and settings (TOML), written by auth login, auth logout and config set with mode "
       "0600 in a directory of mode 0700."},
  };
  return kFiles;
}

// Run returns 0 on success and otherwise the error's own exit_status, so an error given a new
// status needs a row here.
const std::vector<cli::ManEntry>& ExitStatus() {
  static const std::vector<cli::ManEntry> kExitStatus = {
      {"0", "The command succeeded."},
      {"1",
       "It failed: a usage error, a failed request, an error answer from the API or a local problem; "
       "the reason is on standard error."},
  };
  return kExitStatus;
}

// Takes the day in UTC, so the default date does not depend on the machine's time zone. The form
// is year-month-day, as in 2031-04-09: ten characters and the closing null, well within the
// buffer.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Replaces a file that already exists. The directory must be there, since fopen does not create
// it.
base::Status WriteFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return base::Fail("cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before fclose, which may change errno.
  int error = errno;
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up first here. The
  // file is closed in either case, and an earlier write error keeps its own reason.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return base::Fail("cannot write " + path + ": " + std::strerror(error));
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> NewManCmd() {
  auto man = std::make_unique<cli::Command>("__man <dir> [date]");
  man->SetShort("Write the manual pages into a directory")
      .SetHidden(true)
      .SetArgCheck([](const cli::Command&, const cli::Args& args) -> base::Status {
        // The action reads args[0] without a test of its own and relies on this check to refuse an
        // empty list.
        if (args.empty() || args.size() > 2) {
          return base::Fail("accepts 1 or 2 arg(s), received " + std::to_string(args.size()));
        }
        return base::Ok();
      })
      .SetAction([](cli::Command& self, const cli::Args& args) -> base::Status {
        cli::Command& root = self.Root();
        cli::ManInfo info;
        // A given date goes into the pages as typed; its form is not checked.
        info.date = args.size() > 1 ? args[1] : Today();
        info.source = root.Name() + " " + root.version();
        info.manual = "Tessaro Manual";
        info.environment = Environment();
        info.files = Files();
        info.exit_status = ExitStatus();
        for (cli::Command* page : cli::ManPageCommands(root)) {
          // These commands are rendered, not run, so their default flags are set up here, ahead of
          // the page text.
          cli::InitDefaultFlags(*page);
          TESSARO_TRY(WriteFile(args[0] + "/" + cli::ManPageName(*page) + ".1", cli::ManPage(*page, info)));
        }
        return base::Ok();
      });
  return man;
}

}  // namespace cmd
