// Errors as values. A Result<T> holds either a value or an Error; Status is
// Result<void>. The interface follows std::expected so the switch is easy once
// the toolchain has it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

// What kind of failure an error reports.
enum class ErrorKind {
  kLocal,    // on this machine: a file, the configuration, a body, a filter
  kUsage,    // the command line: an unknown command or flag, a bad value
  kNetwork,  // no answer: the connection, TLS, a timeout, a cut answer
  kHTTP,     // an answer of status 400 or more
  kPaging,   // a paged run that cannot go on (its page answered, or not)
};

// An error message in the program's own words ("failed to save config: open
// /x: permission denied"). `silent` marks an error whose text has already
// been shown (or must not be shown): the command frame and the entry point
// then print nothing and only set the exit status, `exit_status` (1 unless
// a command chose another, as a jq program's halt_error does).
// An error that stands for an answer also carries its HTTP status and what
// the API's error object says: its code, message (`detail`), request id and
// the parameter it is about, each empty when the answer has none.
struct Error {
  std::string message;
  bool silent = false;
  int exit_status = 1;
  ErrorKind kind = ErrorKind::kLocal;
  int status = 0;
  std::string code = {};
  std::string detail = {};
  std::string request_id = {};
  std::string param = {};

  // Wraps this error with a context, giving "context: message"; the rest
  // is kept.
  [[nodiscard]] Error Wrap(std::string_view context) const {
    Error wrapped = *this;
    wrapped.message = std::string(context) + ": " + message;
    return wrapped;
  }
  // The same error of another kind.
  [[nodiscard]] Error As(ErrorKind other) const {
    Error changed = *this;
    changed.kind = other;
    return changed;
  }
};

// Builds an Error from a message.
inline Error MakeError(std::string message) { return Error{std::move(message)}; }

// An error that ends the process with status 1 without any output.
inline Error SilentError() { return Error{std::string(), true}; }

// An error that ends the process with `status` (1 to 255) without any output.
inline Error SilentExit(int status) { return Error{std::string(), true, status}; }

struct Unexpected {
  Error error;
};

inline Unexpected Fail(std::string message) { return Unexpected{Error{std::move(message)}}; }
inline Unexpected Fail(Error error) { return Unexpected{std::move(error)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}         // NOLINT implicit
  Result(Unexpected u) : data_(std::in_place_index<1>, std::move(u.error)) {}  // NOLINT implicit

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unexpected u) : error_(std::move(u.error)), ok_(false) {}  // NOLINT implicit

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

inline Status Ok() { return Status(); }

}  // namespace base

// Early return on failure: TRY(status_expression);
#define TESSARO_TRY(expr)                                                       \
  do {                                                                          \
    auto tessaro_try_result_ = (expr);                                          \
    if (!tessaro_try_result_) return ::base::Fail(tessaro_try_result_.error()); \
  } while (0)
