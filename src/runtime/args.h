#pragma once
// Decoding a command's arguments from the JSON object the page sent.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace sorvane {

// Thrown by ArgReader on the first bad argument; the dispatcher answers what() and does
// nothing else (no flag taken, no work done).
class InvalidArgs : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reader's words for a value of the wrong type: invalid type: string "x", expected a boolean.
std::string invalid_type_message(const Json& value, std::string_view expected);

// Decodes arguments in the order the command reads them. Supported types: bool, uint8_t,
// uint32_t, uint64_t, int64_t, double, std::string, std::vector<std::string>,
// std::vector<uint64_t>, Json (any value). An integer that does not fit is refused with the
// name of the argument's own width (u8, u32, u64, i64).
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::string_view command() const { return command_; }

  // A required argument: a missing key or a wrong type throws InvalidArgs.
  template <class T>
  T required(std::string_view key) const;
  // An optional argument: absent when the key is missing or null; a wrong type throws.
  template <class T>
  std::optional<T> optional(std::string_view key) const;

  // Throws the invalid-arguments text for `key` with the reader's `message`; for Parts that
  // check the shape of a value themselves.
  [[noreturn]] void fail(std::string_view key, const std::string& message) const;

 private:
  const Json* find(std::string_view key) const;
  std::string_view command_;
  const Json& args_;
};

// Converts one value; throws InvalidArgs via `reader.fail(key, …)` on a wrong type.
template <class T>
T decode_value(const ArgReader& reader, std::string_view key, const Json& value);

// Declared here, defined in args.cpp: the supported argument types.
template <>
bool decode_value<bool>(const ArgReader&, std::string_view, const Json&);
template <>
uint8_t decode_value<uint8_t>(const ArgReader&, std::string_view, const Json&);
template <>
uint32_t decode_value<uint32_t>(const ArgReader&, std::string_view, const Json&);
template <>
uint64_t decode_value<uint64_t>(const ArgReader&, std::string_view, const Json&);
template <>
int64_t decode_value<int64_t>(const ArgReader&, std::string_view, const Json&);
template <>
double decode_value<double>(const ArgReader&, std::string_view, const Json&);
template <>
std::string decode_value<std::string>(const ArgReader&, std::string_view, const Json&);
template <>
std::vector<std::string> decode_value<std::vector<std::string>>(const ArgReader&, std::string_view, const Json&);
template <>
std::vector<uint64_t> decode_value<std::vector<uint64_t>>(const ArgReader&, std::string_view, const Json&);
template <>
Json decode_value<Json>(const ArgReader&, std::string_view, const Json&);

template <class T>
T ArgReader::required(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  return decode_value<T>(*this, key, *v);
}

template <class T>
std::optional<T> ArgReader::optional(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode_value<T>(*this, key, *v);
}

}  // namespace sorvane
