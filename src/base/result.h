#pragma once
// Errors as values: a failure carries its kind and its text (for OS errors, the OS's own words).
#include <string>
#include <utility>
#include <variant>

namespace sorvane {

enum class ErrorKind { not_found, access_denied, in_use, already_exists, invalid_input, io, cancelled, other };

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::string text;  // "<message> (os error N)" for OS errors, else a plain sentence
  int os_code = 0;
};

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

}  // namespace sorvane

// The platform layer's interfaces speak in these types; most callers name them through it.
namespace sorvane::platform {
using ::sorvane::Error;
using ::sorvane::ErrorKind;
using ::sorvane::Result;
}  // namespace sorvane::platform
