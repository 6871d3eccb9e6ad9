// What every request command shares: the credential, the copy of a body in
// agent mode, the progress line and the URL of a request.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.hpp"
#include "base/result.hpp"
#include "base/streams.hpp"
#include "config/config.hpp"
#include "handlers/session.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"
#include "http/transport.hpp"

namespace handlers {

// An OAuth login is renewed when its access token expires within this
// many seconds.
inline constexpr std::time_t kRefreshMargin = 60;

// Whether the stored OAuth login must be renewed before a request at time
// `now`: mode "oauth" with a refresh token, and an access token that is
// missing, expires within kRefreshMargin or has an unreadable expiry.
bool NeedsRefresh(const config::Config& cfg, std::time_t now);

// The credential of a request: `api_key` (the --api-key flag) when not
// empty, else the key the session resolves (TESSARO_API_KEY, then the
// stored key), else the stored access token as a bearer token, else none.
// The stored token is taken as it is.
http::Credential CredentialFor(Session& session, std::string_view api_key);

// The same credential, with an access token that NeedsRefresh first renewed
// at the token endpoint through `transport` and the new tokens saved; when
// that fails: "your login has expired: run 'tessaro auth login'".
base::Result<http::Credential> CredentialFor(Session& session, std::string_view api_key, http::Transport& transport);

// A body sink for agent mode: copies the body of every final answer to
// `out` as it arrives, so that an answer of any size passes through in
// constant memory.
class CopyingSink final : public http::BodySink {
 public:
  explicit CopyingSink(base::Writer& out) : out_(out) {}
  bool Takes(int /*status*/) const override { return true; }
  bool Holds() const override { return false; }
  void Begin(std::int64_t /*length*/) override {}
  // False once writing to `out` failed, which ends the transfer: a full
  // disk or a closed pipe must not hold the program on an endless body.
  bool Append(std::string_view data) override;
  // Ends the copy as output::PrintRaw ends a body: with a line feed when
  // the body was not empty and did not end in one.
  void Finish();
  // Whether writing the copy failed (the writer keeps the reason).
  bool failed() const { return out_.error() != 0; }
  // The first kKeptBytes bytes of the body, kept for reading an error
  // answer's code after it was copied.
  const std::string& kept() const { return kept_; }
  static constexpr std::size_t kKeptBytes = 64 * 1024;

 private:
  base::Writer& out_;
  std::string kept_;
  bool wrote_ = false;
  char last_ = '\0';
};

// The progress of long work on the command's progress line (io.progress),
// when there is one and agent mode is off; nothing at all otherwise. It
// begins with the object and ends, the line erased, with it. Counting
// bytes, it shows the body of the answer as it arrives; counting records,
// what Records gives, redrawn while the exchanges run.
class ProgressReport final : public http::ProgressHook {
 public:
  enum class Counting { kBytes, kRecords };
  ProgressReport(base::IOStreams& io, bool agent, Counting counting);
  ~ProgressReport() override;
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;
  // The hook for the exchanges of the work, or null when nothing is shown.
  http::ProgressHook* hook() { return line_ != nullptr ? this : nullptr; }
  void Transferred(std::int64_t received, std::int64_t expected) override;
  // Records so far, of `total` when known (-1 otherwise), in `pages` pages.
  void Records(std::int64_t done, std::int64_t total, std::int64_t pages);

 private:
  base::ProgressLine* line_;
  Counting counting_;
};

// `base_url` and `path` joined: base_url without the slashes that end it,
// then path.
std::string JoinURL(std::string_view base_url, std::string_view path);

}  // namespace handlers
