#pragma once
// Errors as values: a failure carries its kind and the OS's own words.
#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace sorvane::platform {

enum class ErrorKind { not_found, access_denied, in_use, already_exists, invalid_input, io, cancelled, other };

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::string text;  // "<message> (os error N)" for OS errors, else a plain sentence
  int os_code = 0;
};

// The OS error text for errno `code`: "<strerror> (os error N)".
std::string os_error_text(int code);
// An Error built from errno `code`, with the kind mapped from it.
Error os_error(int code);
inline Error last_os_error() { return os_error(errno); }

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace sorvane::platform
