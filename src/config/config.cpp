#include "config/config.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "config/codec.hpp"

namespace config {
namespace {

// Anything larger is not a configuration file; reading it is refused like
// any other unreadable file instead of filling memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
constexpr int kMaxSymlinkHops = 40;

// Owns a file descriptor; closes it once, ignoring the close error.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The system's reason in the lower-case form used inside our messages
// ("permission denied", "no space left on device").
std::string Reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

base::Unexpected PathError(std::string_view op, const std::string& path, int err) {
  return base::Fail(std::string(op) + " " + path + ": " + Reason(err));
}

// Lexical clean-up of a path: no doubled separators, no "." parts, ".."
// resolved against the part before it, no trailing separator.
std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p with `mode` for every directory it creates.
base::Status MakeDirs(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", dir, ENOTDIR);
  }
  const std::string parent = DirName(dir);
  if (parent != dir && parent != "." && parent != "/") TESSARO_TRY(MakeDirs(parent, mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    const int err = errno;
    // Someone else may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return PathError("mkdir", dir, err);
  }
  return base::Ok();
}

// The file a path names once symbolic links are followed, so that saving
// through a link updates the link's target and leaves the link in place. A
// dangling link yields the path where its target is to be created.
base::Result<std::string> ResolveLinks(const std::string& path, const std::string& shown) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return PathError("open", shown, errno);
    const std::string target(buf.data(), static_cast<std::size_t>(n));
    current = (!target.empty() && target[0] == '/') ? target : DirName(current) + "/" + target;
  }
  return PathError("open", shown, ELOOP);
}

base::Status WriteAll(int fd, std::string_view data, const std::string& shown) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", shown, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::Ok();
}

// Writes over something that is neither a regular file nor a directory (a
// link to /dev/null, a FIFO): it cannot be replaced by renaming without
// destroying it, so it is written in place. O_NONBLOCK keeps a FIFO without
// a reader from blocking the program forever.
base::Status WriteInPlace(const std::string& target, std::string_view data, const std::string& shown) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return PathError("open", shown, errno);
  return WriteAll(fd.get(), data, shown);
}

// A temporary file next to `target`, created exclusively with mode 0600.
base::Result<std::string> CreateTemp(const std::string& target, Fd& fd, const std::string& shown) {
  const std::string dir = DirName(target);
  for (int attempt = 0;; ++attempt) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      random = static_cast<std::uint64_t>(::getpid()) * 1000003u + static_cast<std::uint64_t>(attempt);
    }
    const std::string name = dir + "/.config.toml." + std::to_string(random % 100000000000ull) + ".tmp";
    const int raw = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw >= 0) {
      fd.Reset(raw);
      return name;
    }
    if (errno != EEXIST || attempt >= 100) return PathError("open", shown, errno);
  }
}

// Temporary files of saves are named ".config.toml.<digits>.tmp".
bool IsTempName(std::string_view name) {
  constexpr std::string_view kPrefix = ".config.toml.", kSuffix = ".tmp";
  if (name.size() <= kPrefix.size() + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes what earlier saves left behind in `dir` when they were killed
// between creating their temporary file and renaming it. Only called under
// the configuration lock, so no save in progress owns one of these.
void RemoveStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    if (IsTempName(entry->d_name)) ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

// Holds an exclusive flock on the configuration directory while it lives.
// The directory itself is locked, not a file in it, so that locking leaves
// nothing behind and works where no file can be created.
base::Status LockDir(const std::string& dir, Fd& lock) {
  lock.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.get() < 0) return PathError("open", dir, errno);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return PathError("lock", dir, errno);
  }
  return base::Ok();
}

// A line fit for the terminal: line breaks and other controls shown as
// escapes.
std::string OneLine(std::string_view text) {
  std::string flat;
  for (const char c : text) {
    if (c == '\n') {
      flat += "\\n";
    } else {
      flat += c;
    }
  }
  return base::ShowControls(flat, base::Tabs::kShow);
}

std::string AccessBits(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Writes `content` to the file ConfigPath() names; the caller holds the lock.
base::Status SaveLocked(const std::string& content, bool credential, std::string* notice) {
  const std::string path = ConfigPath();
  base::Result<std::string> target = ResolveLinks(path, path);
  if (!target) return base::Fail(target.error());
  RemoveStaleTemps(DirName(*target));
  struct stat old {};
  const bool exists = ::stat(target->c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return PathError("open", path, EISDIR);
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(*target, content, path);

  Fd fd;
  base::Result<std::string> temp = CreateTemp(*target, fd, path);
  if (!temp) return base::Fail(temp.error());
  auto fail = [&](base::Unexpected error) -> base::Status {
    fd.Reset();
    ::unlink(temp->c_str());
    return error;
  };
  bool tightened = false;
  mode_t mode = old.st_mode & 07777;
  if (exists) {
    // The replacement takes over the old file's permission bits and, where
    // allowed, its owner; a credential is kept from group and others.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not the owner's to give away: the file becomes ours, as a fresh one would.
    }
    if (credential && (mode & 0077) != 0) {
      mode &= static_cast<mode_t>(~0077);
      tightened = true;
    }
    if (::fchmod(fd.get(), mode) != 0) return fail(PathError("open", path, errno));
  }
  if (base::Status written = WriteAll(fd.get(), content, path); !written) return fail(base::Fail(written.error()));
  // The data must be on disk before the rename makes it the configuration,
  // or a crash could leave an empty file in place of the old one.
  if (::fsync(fd.get()) != 0) return fail(PathError("write", path, errno));
  fd.Reset();
  if (::rename(temp->c_str(), target->c_str()) != 0) {
    const int err = errno;
    ::unlink(temp->c_str());
    return PathError("open", path, err);
  }
  if (tightened && notice != nullptr) {
    *notice = OneLine("config file " + path + " holds a credential and was open to other users; its mode is now " +
                      AccessBits(mode) + " (was " + AccessBits(old.st_mode) + ")");
  }
  return base::Ok();
}

base::Unexpected Refusal(const Loaded& loaded) { return base::Fail(loaded.unreadable + "; fix or remove it"); }

}  // namespace

Config Defaults() {
  Config c;
  c.settings.base_url = std::string(kProductionEndpoint);
  c.settings.default_output = "table";
  return c;
}

std::string ConfigDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return ".tessaro";
  return CleanPath(std::string(home) + "/.tessaro");
}

std::string ConfigPath() { return ConfigDir() + "/config.toml"; }

Loaded LoadChecked() {
  Loaded loaded;
  loaded.config = Defaults();
  const std::string path = ConfigPath();
  const std::string shown = "config file " + path;
  auto unreadable = [&](const std::string& why) -> Loaded& {
    loaded.unreadable = OneLine(shown + " could not be read (" + why + ")");
    loaded.warning = loaded.unreadable + "; using the defaults";
    return loaded;
  };
  // O_NONBLOCK: a FIFO in the file's place must not stall the program.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return loaded;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return unreadable(Reason(err));
    // Nothing a save could destroy (a link loop, say): the save reports it.
    loaded.warning = OneLine(shown + " could not be read (" + Reason(err) + "); using the defaults");
    return loaded;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unreadable(Reason(errno));
  if (S_ISDIR(st.st_mode)) {
    loaded.warning = OneLine(shown + " could not be read (" + Reason(EISDIR) + "); using the defaults");
    return loaded;
  }
  // A device or FIFO in the file's place (a link to /dev/null) stands for
  // an empty configuration on purpose.
  if (!S_ISREG(st.st_mode)) return loaded;
  const std::string too_large = "larger than " + std::to_string(kMaxFileSize >> 20) + " MiB";
  if (st.st_size > kMaxFileSize) return unreadable(too_large);
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(Reason(errno));
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kMaxFileSize)) return unreadable(too_large);
  }
  const DecodeReport report = DecodeText(text, loaded.config);
  if (report.syntax_error) {
    const SyntaxError& e = *report.syntax_error;
    return unreadable(e.line > 0 ? "line " + std::to_string(e.line) + ": " + e.reason : e.reason);
  }
  std::vector<std::string> problems;
  for (const WrongType& w : report.wrong_types) {
    problems.push_back("ignoring " + w.key + " on line " + std::to_string(w.line) + " (not " + w.want + ")");
  }
  if (base::Status url = CheckBaseURL(loaded.config.settings.base_url); !url) {
    problems.push_back("ignoring settings.base_url (" + url.error().message + "), using " +
                       std::string(kProductionEndpoint));
    loaded.config.settings.base_url = std::string(kProductionEndpoint);
  }
  if (!problems.empty()) {
    std::string line = shown + ": ";
    for (std::size_t i = 0; i < problems.size(); ++i) line += (i > 0 ? "; " : "") + problems[i];
    loaded.warning = OneLine(line);
  }
  return loaded;
}

Config Load() { return LoadChecked().config; }

base::Status Save(const Config& config, std::string* notice) {
  const std::string path = ConfigPath();
  base::Result<std::string> content = Encode(config);
  if (!content) return base::Fail(content.error().Wrap("write " + path));
  const std::string dir = ConfigDir();
  TESSARO_TRY(MakeDirs(dir, 0700));
  Fd lock;
  TESSARO_TRY(LockDir(dir, lock));
  if (const Loaded on_disk = LoadChecked(); !on_disk.unreadable.empty()) return Refusal(on_disk);
  return SaveLocked(*content, HoldsCredential(config), notice);
}

base::Status Update(const std::function<base::Status(Config&)>& change, std::string* notice) {
  const std::string path = ConfigPath();
  const std::string dir = ConfigDir();
  auto failed = [](const base::Error& error) { return base::Fail(error.Wrap("failed to save config")); };
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Nothing to lock yet. A change that would be refused must not leave a
    // new directory behind, so it is tried once before creating it.
    Config probe = Load();
    TESSARO_TRY(change(probe));
    if (base::Result<std::string> content = Encode(probe); !content) {
      return failed(content.error().Wrap("write " + path));
    }
    if (base::Status made = MakeDirs(dir, 0700); !made) return failed(made.error());
  }
  Fd lock;
  if (base::Status locked = LockDir(dir, lock); !locked) return failed(locked.error());
  Loaded loaded = LoadChecked();
  if (!loaded.unreadable.empty()) return Refusal(loaded);
  TESSARO_TRY(change(loaded.config));
  base::Result<std::string> content = Encode(loaded.config);
  if (!content) return failed(content.error().Wrap("write " + path));
  if (base::Status saved = SaveLocked(*content, HoldsCredential(loaded.config), notice); !saved) {
    return failed(saved.error());
  }
  return base::Ok();
}

bool HoldsCredential(const Config& config) {
  const OAuthConfig& o = config.auth.oauth;
  return !config.auth.api_key.empty() || !o.access_token.empty() || !o.refresh_token.empty() ||
         !o.client_secret.empty();
}

namespace {

// Where the host part of an http(s) URL begins and ends, or npos when the
// scheme is another.
struct Authority {
  std::size_t begin = std::string_view::npos, end = std::string_view::npos;
};

Authority FindAuthority(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme(url.substr(0, sep));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return {};
  const std::size_t begin = sep + 3;
  std::size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  return {begin, end};
}

// The host and port of the authority, without any user information.
std::string_view HostAndPort(std::string_view url, const Authority& a) {
  std::string_view host = url.substr(a.begin, a.end - a.begin);
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return host;
}

}  // namespace

base::Status CheckBaseURL(std::string_view url) {
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return base::Fail("a URL has no spaces or control characters");
  }
  const Authority a = FindAuthority(url);
  if (a.begin == std::string_view::npos) return base::Fail("the scheme must be http or https");
  std::string_view host = HostAndPort(url, a);
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return base::Fail("the host is not a valid IPv6 address");
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port[0] != ':') return base::Fail("the host is not a valid IPv6 address");
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (host.empty() || host == "[]") return base::Fail("a host is missing");
  if (!port.empty()) {
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(port)) > 65535) {
      return base::Fail("the port is not a number from 0 to 65535");
    }
  }
  if (url.find('?') != std::string_view::npos) return base::Fail("a base URL has no query");
  if (url.find('#') != std::string_view::npos) return base::Fail("a base URL has no fragment");
  return base::Ok();
}

bool IsCleartextOffLoopback(std::string_view url) {
  const Authority a = FindAuthority(url);
  if (a.begin == std::string_view::npos || a.begin < 7) return false;
  std::string scheme(url.substr(0, a.begin - 3));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http") return false;
  std::string_view host = HostAndPort(url, a);
  if (!host.empty() && host[0] == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !base::IsLoopbackHost(host);
}

AuthMode ModeOf(const AuthConfig& auth) {
  if (auth.mode.empty()) return AuthMode::kNone;
  if (auth.mode == "api_key") return AuthMode::kAPIKey;
  if (auth.mode == "oauth") return AuthMode::kOAuth;
  return AuthMode::kOther;
}

std::string ModeName(AuthMode mode) {
  switch (mode) {
    case AuthMode::kAPIKey:
      return "api_key";
    case AuthMode::kOAuth:
      return "oauth";
    case AuthMode::kNone:
    case AuthMode::kOther:
      break;
  }
  return "";
}

std::string ResolveAPIKey(const Config& config, std::string_view env_key) {
  if (!env_key.empty()) return std::string(env_key);
  if (ModeOf(config.auth) == AuthMode::kAPIKey) return config.auth.api_key;
  return "";
}

std::string MaskKey(std::string_view key) {
  if (key.empty()) return "";
  if (key.size() > 12) return std::string(key.substr(0, 8)) + "..." + std::string(key.substr(key.size() - 4));
  // Counted in characters, so that no UTF-8 sequence is cut.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < key.size();) {
    starts.push_back(i);
    const std::size_t len = base::Utf8SequenceLength(key.substr(i));
    i += len == 0 ? 1 : len;
  }
  const std::size_t shown = starts.size() > 8 ? 4 : (starts.size() > 4 ? starts.size() - 4 : 0);
  if (shown == 0) return "...";
  return "..." + std::string(key.substr(starts[starts.size() - shown]));
}

}  // namespace config
