// Result<T>: a value or one error text. The single error type of the core: every command body and
// everything it calls return one of these; exceptions never cross a module boundary.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vedided {

struct Error {
  std::string message;
  // The system's error number behind a file-system failure (errno), for callers that choose a
  // route by the cause; 0 when the error did not come from the system.
  int errno_value = 0;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// The system's text for the errno value `err`, carrying the number too.
inline Error errno_error(int err) { return Error{std::strerror(err), err}; }

// The system's text for the current errno value.
inline std::string errno_text() { return std::strerror(errno); }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  // The error's errno value (0 when it has none).
  int error_number() const { return std::get<1>(v_).errno_value; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : ok_(false), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_.message; }
  // The error's errno value (0 when it has none).
  int error_number() const { return error_.errno_value; }
  Error take_error() && { return std::move(error_); }

 private:
  bool ok_ = true;
  Error error_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace vedided

// Propagates the error of an expression yielding a Result; evaluates to nothing on success.
#define VEDIDED_RETURN_IF_ERROR(expr)                                          \
  do {                                                                         \
    auto&& vedided_status_ = (expr);                                           \
    if (!vedided_status_.ok()) return std::move(vedided_status_).take_error(); \
  } while (0)
