/*
 * Turns a command's JSON arguments into C++ values, or throws InvalidArgs with the text that
 * becomes the command's answer. ArgReader's required and optional look a key up with find and pass
 * the value to the decode_value specialisation for the wanted type. The typed specialisations
 * check the JSON type first and report a mismatch through ArgReader::fail, which adds the key and
 * the command name. Integers are range-checked as well, so one that does not fit is refused rather
 * than wrapped.
 */
#include "runtime/args.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/pools.h"

namespace sorvane {
namespace {

std::string float_text(double d) {
  // Whole numbers keep one decimal so that they still read as floats: 3.0 gives "3.0", where %.17g
  // would give "3". The 1e16 limit keeps this text to 19 characters at most, well inside buf.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_escaped(v.get<std::string>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// An unsigned integer of type T, named `type` in the reader's words when the value is not one
// or does not fit.
template <class T>
T decode_unsigned(const ArgReader& r, std::string_view key, const Json& v, std::string_view type) {
  // fail throws and never returns, so the casts below are reached only by numbers that fit. With
  // uint8_t, 300 ends in "invalid value: integer `300`, expected u8".
  const auto out_of_range = [&](const std::string& number) {
    r.fail(key, "invalid value: integer `" + number + "`, expected " + std::string(type));
  };
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<T>::max()) out_of_range(std::to_string(n));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    // The sign test has to come before the cast: -1 would become 18446744073709551615, which
    // passes the limit when T is uint64_t.
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max()) out_of_range(std::to_string(n));
    return static_cast<T>(n);
  }
  // Floats land here even when whole, so 1.0 is refused by its type.
  r.fail(key, invalid_type_message(v, type));
}

}  // namespace

std::string invalid_type_message(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected(value) + ", expected " + std::string(expected);
}

void ArgReader::fail(std::string_view key, const std::string& message) const {
  throw InvalidArgs("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + message);
}

const Json* ArgReader::find(std::string_view key) const {
  // Arguments that are not an object behave as if every key were missing: required throws and
  // optional gives nullopt.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

template <>
bool decode_value<bool>(const ArgReader& r, std::string_view key, const Json& v) {
  if (!v.is_boolean()) r.fail(key, invalid_type_message(v, "a boolean"));
  return v.get<bool>();
}

template <>
uint8_t decode_value<uint8_t>(const ArgReader& r, std::string_view key, const Json& v) {
  return decode_unsigned<uint8_t>(r, key, v, "u8");
}

template <>
uint32_t decode_value<uint32_t>(const ArgReader& r, std::string_view key, const Json& v) {
  return decode_unsigned<uint32_t>(r, key, v, "u32");
}

template <>
uint64_t decode_value<uint64_t>(const ArgReader& r, std::string_view key, const Json& v) {
  return decode_unsigned<uint64_t>(r, key, v, "u64");
}

template <>
int64_t decode_value<int64_t>(const ArgReader& r, std::string_view key, const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    // 9223372036854775808, one past the largest int64_t, is refused here instead of turning
    // negative.
    if (n <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(n);
    r.fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected i64");
  }
  r.fail(key, invalid_type_message(v, "i64"));
}

template <>
double decode_value<double>(const ArgReader& r, std::string_view key, const Json& v) {
  // Integers are accepted too; beyond 2^53 the conversion may round them.
  if (!v.is_number()) r.fail(key, invalid_type_message(v, "f64"));
  return v.get<double>();
}

template <>
std::string decode_value<std::string>(const ArgReader& r, std::string_view key, const Json& v) {
  if (!v.is_string()) r.fail(key, invalid_type_message(v, "a string"));
  return v.get<std::string>();
}

template <>
std::vector<std::string> decode_value<std::vector<std::string>>(const ArgReader& r, std::string_view key,
                                                                const Json& v) {
  if (!v.is_array()) r.fail(key, invalid_type_message(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  // A bad element throws under the array's own key, without its index, and the elements decoded so
  // far are dropped.
  for (const auto& e : v) out.push_back(decode_value<std::string>(r, key, e));
  return out;
}

template <>
std::vector<uint64_t> decode_value<std::vector<uint64_t>>(const ArgReader& r, std::string_view key, const Json& v) {
  if (!v.is_array()) r.fail(key, invalid_type_message(v, "a sequence"));
  std::vector<uint64_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(decode_value<uint64_t>(r, key, e));
  return out;
}

template <>
Json decode_value<Json>(const ArgReader&, std::string_view, const Json& v) {
  // Null is passed on like any other value, though optional turns it into nullopt before getting
  // here.
  return v;
}

}  // namespace sorvane
