#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "cmd/auth/auth.hpp"
#include "cmd/auth/echo_off.hpp"
#include "cmd/input.hpp"
#include "config/config.hpp"
#include "http/transport.hpp"
#include "oauth/oauth.hpp"

namespace cmd {
namespace {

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
        cfg.auth.mode = config::ModeName(config::AuthMode::kAPIKey);
        cfg.auth.api_key = typed.word;
        return base::Ok();
      },
      &notice));
  if (!notice.empty()) io.err.Write("Warning: " + notice + "\n");
  io.out.Write("API key saved. You are now authenticated.\n");
  return base::Ok();
}

// Whether `url` is a web address. The address comes from the authorization
// server; anything else (a "file:" or custom-scheme address, a word
// starting with "-" that xdg-open would take as an option) is not handed to
// the opener, and the user still sees it printed.
bool IsWebAddress(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return url.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

// Starts xdg-open on `url` and forgets it: the opener runs in its own session
// with its streams on the null device, a grandchild of ours so that nothing
// has to wait for it and it leaves no zombie. It gets neither the API key
// from our environment nor any user:password of the address, both of which
// other users could read from its process entry. Failures are ignored.
void openBrowser(const std::string& url) {
  if (!IsWebAddress(url)) return;
  char program[] = "xdg-open";
  std::string arg = oauth::WithoutUserInfo(url);
  char* argv[] = {program, arg.data(), nullptr};
  // The environment is prepared before fork: the child may only exec.
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TESSARO_API_KEY=", 16) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);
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
        ::execvpe(program, argv, envp.data());
      }
    }
    ::_exit(0);
  }
  // The intermediate child exits at once; reaping it is immediate.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

base::Status loginWithOAuth(handlers::Session& session, const config::Config& cfg, bool no_browser) {
  base::IOStreams& io = session.io();
  auto transport = session.OpenTransport();
  if (!transport) return base::Fail("request failed: " + transport.error().message);
  const oauth::Client client = oauth::MakeClient(cfg.auth.oauth.client_id, cfg.auth.oauth.client_secret);
  auto endpoints = oauth::Discover(**transport, cfg.settings.base_url);
  if (!endpoints) {
    return base::Fail("no OAuth login is offered at " +
                      base::ShowControls(oauth::WithoutUserInfo(cfg.settings.base_url)) + ": " +
                      endpoints.error().message + "; log in with an API key instead: tessaro auth login --api-key");
  }
  auto device = oauth::StartDeviceAuthorization(**transport, *endpoints, client);
  if (!device) return base::Fail(device.error());

  // The address that needs no typing when the server offers one; the code
  // is shown either way, so that the user can compare it with the page's.
  const std::string& address =
      device->verification_uri_complete.empty() ? device->verification_uri : device->verification_uri_complete;
  // Both come from the server and stand between fixed words: a line break
  // in them must not draw a line of its own ("Enter code: ...").
  const std::string shown = base::ShowControlsInLine(oauth::WithoutUserInfo(address));
  const std::string code = base::ShowControlsInLine(device->user_code);
  if (no_browser) {
    io.out.Write("Open this URL in your browser:\n  " + shown + "\n\nEnter code: " + code + "\n");
  } else {
    io.out.Write("Opening browser to authenticate...\nIf it doesn't open, visit: " + shown + "\nEnter code: " + code +
                 "\n");
    io.out.Flush();
    openBrowser(address);
  }
  io.out.Write("Waiting for authentication...\n");
  io.out.Flush();
  base::Clock& clock = session.clock();
  auto tokens = oauth::AwaitTokens(**transport, *endpoints, client, *device,
                                   [&clock](std::int64_t seconds) { clock.Sleep(std::chrono::seconds(seconds)); });
  if (!tokens) return base::Fail(tokens.error());

  // The wait may have been long: what changed in the file meanwhile stays.
  const std::string expires_at =
      tokens->expires_in
          ? oauth::Rfc3339Local(static_cast<std::time_t>(clock.Now()) + static_cast<std::time_t>(*tokens->expires_in))
          : std::string();
  std::string notice;
  TESSARO_TRY(config::Update(
      [&tokens, &expires_at](config::Config& latest) {
        latest.auth.mode = config::ModeName(config::AuthMode::kOAuth);
        latest.auth.oauth.access_token = tokens->access_token;
        latest.auth.oauth.refresh_token = tokens->refresh_token;
        latest.auth.oauth.expires_at = expires_at;
        return base::Ok();
      },
      &notice));
  if (!notice.empty()) io.err.Write("Warning: " + notice + "\n");
  io.out.Write("Authentication successful.\n");
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newAuthLoginCmd(handlers::Session& session) {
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
  cmd->SetAction([&session, api_key, no_browser](cli::Command& self, const cli::Args&) -> base::Status {
    config::Config cfg = config::Load();
    if (api_key->bool_value()) return loginWithAPIKey(self.io());
    return loginWithOAuth(session, cfg, no_browser->bool_value());
  });
  return cmd;
}

}  // namespace cmd
