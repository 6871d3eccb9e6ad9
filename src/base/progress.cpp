#include "base/progress.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "base/width.hpp"

namespace base {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";
// Carriage return, then erase to the end of the line: the cursor is back in
// the first column of an empty line.
constexpr std::string_view kErase = "\r\x1b[K";

std::string Noun(std::int64_t n, std::string_view one, std::string_view many) {
  return GroupedCount(n) + " " + std::string(n == 1 ? one : many);
}

// Ctrl+C and a polite kill while the line is up: erased first, the
// terminal's next prompt starts on a clean line.
constexpr int kErasingSignals[] = {SIGINT, SIGTERM};

// What the handler of those signals needs: the descriptor to erase the
// line on while it may be shown (-1 otherwise), and the actions that were
// in place before the handler, which give each signal its usual effect.
// A handler can reach nothing but process-wide state, so this is the one
// place here that has some; only the line that watches the signals sets it.
struct SignalState {
  volatile std::sig_atomic_t erase_fd = -1;
  struct sigaction previous[std::size(kErasingSignals)]{};
  bool taken[std::size(kErasingSignals)] = {};
};
SignalState g_signals;

// Async-signal-safe: write, sigaction and raise only.
void EraseAndRaise(int sig) {
  const int saved_errno = errno;
  const int fd = g_signals.erase_fd;
  if (fd >= 0) {
    // A failed write cannot be reported from here; the signal goes on.
    [[maybe_unused]] const ssize_t written = ::write(fd, kErase.data(), kErase.size());
  }
  for (std::size_t i = 0; i < std::size(kErasingSignals); ++i) {
    if (kErasingSignals[i] == sig) ::sigaction(sig, &g_signals.previous[i], nullptr);
  }
  // Blocked while this handler runs: delivered with the action it had
  // before as soon as the handler returns.
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

std::string GroupedCount(std::int64_t n) {
  const bool negative = n < 0;
  std::string digits = std::to_string(n);
  if (negative) digits.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

std::string ByteSize(std::int64_t n) {
  if (n < 1000) return std::to_string(n) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
  return text;
}

std::string ProgressText(const ProgressCounts& counts, std::chrono::milliseconds elapsed, std::size_t width) {
  if (width < 2) return "";
  const std::size_t limit = width - 1;
  auto amount = [&counts](std::int64_t n) { return counts.bytes ? ByteSize(n) : GroupedCount(n); };
  // The count alone, then with its noun, then with its total as well.
  const std::string bare = amount(counts.done);
  std::string shortest = bare;
  std::string with_total = bare;
  if (counts.total >= 0) with_total += " of " + amount(counts.total);
  if (!counts.bytes) {
    const std::string noun = (counts.total >= 0 ? counts.total : counts.done) == 1 ? " record" : " records";
    with_total += noun;
    shortest += noun;
  }
  std::vector<std::string> parts{with_total};
  if (!counts.bytes && counts.pages >= 0) parts.push_back(Noun(counts.pages, "page", "pages"));
  if (elapsed.count() > 0 && counts.done >= 0) {
    const double per_second = static_cast<double>(counts.done) * 1000 / static_cast<double>(elapsed.count());
    parts.push_back(amount(static_cast<std::int64_t>(per_second)) + "/s");
  }
  for (std::size_t shown = parts.size(); shown > 0; --shown) {
    std::string text = parts[0];
    for (std::size_t i = 1; i < shown; ++i) {
      text += kSeparator;
      text += parts[i];
    }
    if (DisplayWidth(text) <= limit) return text;
  }
  // A number cut short would mislead: below its width nothing is shown.
  if (shortest.size() <= limit) return shortest;
  return bare.size() <= limit ? bare : "";
}

std::size_t TerminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    char* end = nullptr;
    const long n = std::strtol(columns, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 10000) return static_cast<std::size_t>(n);
  }
  return 80;
}

ProgressLine::ProgressLine(Writer& terminal, Writer* same_terminal_out, std::function<Clock::time_point()> now,
                           std::function<std::size_t()> width, int terminal_fd)
    : terminal_(terminal),
      same_terminal_out_(same_terminal_out),
      now_(std::move(now)),
      width_(std::move(width)),
      terminal_fd_(terminal_fd) {}

ProgressLine::~ProgressLine() { UnwatchSignals(); }

void ProgressLine::Begin() {
  Clear();
  running_ = true;
  drawn_once_ = false;
  counts_ = ProgressCounts{};
  start_ = now_();
}

void ProgressLine::Update(const ProgressCounts& counts) {
  if (!running_) return;
  counts_ = counts;
  DrawIfDue();
}

void ProgressLine::Tick() {
  if (running_) DrawIfDue();
}

void ProgressLine::Clear() {
  if (!shown_) return;
  shown_ = false;
  terminal_.Write(kErase);
  terminal_.Flush();
  // Only now: a signal in between erases an empty line, which is harmless.
  if (watching_) g_signals.erase_fd = -1;
}

void ProgressLine::End() {
  Clear();
  running_ = false;
  UnwatchSignals();
}

void ProgressLine::WatchSignals() {
  if (watching_ || terminal_fd_ < 0) return;
  watching_ = true;
  for (std::size_t i = 0; i < std::size(kErasingSignals); ++i) {
    struct sigaction& previous = g_signals.previous[i];
    ::sigaction(kErasingSignals[i], nullptr, &previous);
    const bool ignored = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
    g_signals.taken[i] = !ignored;
    if (ignored) continue;
    struct sigaction action {};
    action.sa_handler = EraseAndRaise;
    sigemptyset(&action.sa_mask);
    for (int other : kErasingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(kErasingSignals[i], &action, nullptr);
  }
}

void ProgressLine::UnwatchSignals() {
  if (!watching_) return;
  watching_ = false;
  for (std::size_t i = 0; i < std::size(kErasingSignals); ++i) {
    if (g_signals.taken[i]) ::sigaction(kErasingSignals[i], &g_signals.previous[i], nullptr);
    g_signals.taken[i] = false;
  }
  g_signals.erase_fd = -1;
}

void ProgressLine::DrawIfDue() {
  if (mid_line_) return;
  const Clock::time_point now = now_();
  if (now - start_ < kProgressDelay) return;
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  drawn_once_ = true;
  last_draw_ = now;
  const std::string text =
      ProgressText(counts_, std::chrono::duration_cast<std::chrono::milliseconds>(now - start_), width_());
  if (text.empty()) {
    Clear();
    return;
  }
  // Output waiting for the same terminal goes out first, above the line.
  if (same_terminal_out_ != nullptr) same_terminal_out_->Flush();
  WatchSignals();
  // Before the line is written: a signal arriving while it is written
  // still finds it to erase.
  if (watching_) g_signals.erase_fd = terminal_fd_;
  std::string line(kErase);
  line += text;
  terminal_.Write(line);
  terminal_.Flush();
  shown_ = true;
}

}  // namespace base
