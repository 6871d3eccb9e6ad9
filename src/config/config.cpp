#include "config/config.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

Config Load() {
  Config c = Defaults();
  // O_NONBLOCK: a FIFO in the file's place must not stall the program.
  Fd fd(::open(ConfigPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return c;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return c;
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return c;
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kMaxFileSize)) return c;
  }
  Decode(text, c);
  return c;
}

base::Status Save(const Config& config) {
  const std::string dir = ConfigDir();
  const std::string path = ConfigPath();
  base::Result<std::string> content = Encode(config);
  if (!content) return base::Fail(content.error().Wrap("write " + path));
  TESSARO_TRY(MakeDirs(dir, 0700));

  base::Result<std::string> target = ResolveLinks(path, path);
  if (!target) return base::Fail(target.error());
  struct stat old {};
  const bool exists = ::stat(target->c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return PathError("open", path, EISDIR);
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(*target, *content, path);

  Fd fd;
  base::Result<std::string> temp = CreateTemp(*target, fd, path);
  if (!temp) return base::Fail(temp.error());
  auto fail = [&](base::Unexpected error) -> base::Status {
    fd.Reset();
    ::unlink(temp->c_str());
    return error;
  };
  if (exists) {
    // The replacement takes over the old file's permission bits and, where
    // allowed, its owner.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not the owner's to give away: the file becomes ours, as a fresh one would.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(PathError("open", path, errno));
  }
  if (base::Status written = WriteAll(fd.get(), *content, path); !written) return fail(base::Fail(written.error()));
  // The data must be on disk before the rename makes it the configuration,
  // or a crash could leave an empty file in place of the old one.
  if (::fsync(fd.get()) != 0) return fail(PathError("write", path, errno));
  fd.Reset();
  if (::rename(temp->c_str(), target->c_str()) != 0) {
    const int err = errno;
    ::unlink(temp->c_str());
    return PathError("open", path, err);
  }
  return base::Ok();
}

std::string ResolveAPIKey(const Config& config) {
  const char* env = std::getenv("TESSARO_API_KEY");
  if (env != nullptr && *env != '\0') return env;
  if (config.auth.mode == "api_key") return config.auth.api_key;
  return "";
}

std::string MaskKey(std::string_view key) {
  if (key.size() <= 12) return std::string(key);
  return std::string(key.substr(0, 8)) + "..." + std::string(key.substr(key.size() - 4));
}

}  // namespace config
