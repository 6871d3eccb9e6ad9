#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "cmd/auth/auth.hpp"
#include "cmd/auth/echo_off.hpp"
#include "cmd/input.hpp"
#include "config/config.hpp"

namespace cmd {
namespace {

constexpr const char* kUserCode = "OPMU-JSMC";

base::Status loginWithAPIKey(base::IOStreams& io) {
  io.out.Write("Enter your Tessaro API key: ");
  io.out.Flush();
  TypedWord typed;
  {
    // A secret typed at a terminal is not shown; the line feed the user
    // typed is not echoed either, so one is written for them.
    EchoOff echo_off(io.stdin_is_tty ? io.stdin_fd : -1);
    typed = ReadWord(io.in);
    if (echo_off.active()) io.out.Write("\n");
  }
  if (!typed.cause.empty()) return base::Fail("failed to read API key: " + typed.cause);
  std::string notice;
  TESSARO_TRY(config::Update(
      [&typed](config::Config& cfg) {
        cfg.auth.mode = "api_key";
        cfg.auth.api_key = typed.word;
        return base::Ok();
      },
      &notice));
  if (!notice.empty()) io.err.Write("Warning: " + notice + "\n");
  io.out.Write("API key saved. You are now authenticated.\n");
  return base::Ok();
}

// Whether `url` is a web address. The address comes from the configuration
// file; anything else (a "file:" or custom-scheme address, a word starting
// with "-" that xdg-open would take as an option) is not handed to the
// opener, and the user still sees it printed.
bool IsWebAddress(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return url.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

// Starts xdg-open on `url` and forgets it: the opener runs in its own session
// with its streams on the null device, a grandchild of ours so that nothing
// has to wait for it and it leaves no zombie. Failures are ignored.
void openBrowser(const std::string& url) {
  if (!IsWebAddress(url)) return;
  char program[] = "xdg-open";
  std::string arg = url;
  char* argv[] = {program, arg.data(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        if (null_fd > STDERR_FILENO) ::close(null_fd);
        ::execvp(program, argv);
      }
    }
    ::_exit(0);
  }
  // The intermediate child exits at once; reaping it is immediate.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// `t` as RFC 3339 in the local time zone, "Z" when the offset is zero.
std::string Rfc3339Local(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string text = stamp;
  const long offset = local.tm_gmtoff;
  if (offset == 0) return text + "Z";
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return text + zone;
}

base::Status loginWithOAuth(base::IOStreams& io, config::Config cfg, bool no_browser) {
  const std::string url = cfg.settings.base_url + "/device";
  if (no_browser) {
    io.out.Write("Open this URL in your browser:\n  " + url + "\n\nEnter code: " + kUserCode + "\n");
  } else {
    io.out.Write("Opening browser to authenticate...\nIf it doesn't open, visit: " + url +
                 "\nEnter code: " + kUserCode + "\n");
    io.out.Flush();
    openBrowser(url);
  }
  io.out.Write("Waiting for authentication...\n");
  io.out.Flush();
  std::this_thread::sleep_for(std::chrono::seconds(1));

  cfg.auth.mode = "oauth";
  cfg.auth.oauth.access_token.clear();
  cfg.auth.oauth.refresh_token.clear();
  cfg.auth.oauth.expires_at = Rfc3339Local(std::time(nullptr) + 3600);
  if (base::Status saved = config::Save(cfg); !saved) {
    return base::Fail(saved.error().Wrap("failed to save config"));
  }
  io.out.Write("Authentication successful.\n");
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newAuthLoginCmd() {
  auto cmd = std::make_unique<cli::Command>("login");
  cmd->SetShort("Authenticate with Tessaro")
      .SetLong(
          "Authenticate with Tessaro using OAuth (default) or an API key.\n\n"
          "By default, opens a browser for the OAuth device flow. Use --api-key\n"
          "to enter an API key directly, or --no-browser to get a URL for manual\n"
          "authentication in headless environments.")
      .SetExample(
          "  # Interactive OAuth login (opens browser)\n"
          "  tessaro auth login\n\n"
          "  # API key login (prompts for key)\n"
          "  tessaro auth login --api-key\n\n"
          "  # Headless OAuth login (prints URL)\n"
          "  tessaro auth login --no-browser");
  cli::Flag* api_key = cmd->Flags().Bool("api-key", '\0', false, "Log in with an API key instead of OAuth");
  cli::Flag* no_browser =
      cmd->Flags().Bool("no-browser", '\0', false, "Print the login URL instead of opening a browser");
  cmd->SetAction([api_key, no_browser](cli::Command& self, const cli::Args&) -> base::Status {
    config::Config cfg = config::Load();
    if (api_key->bool_value()) return loginWithAPIKey(self.io());
    return loginWithOAuth(self.io(), std::move(cfg), no_browser->bool_value());
  });
  return cmd;
}

}  // namespace cmd
