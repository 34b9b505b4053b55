#pragma once
// Property lists in the binary ("bplist00") and XML forms, read from untrusted bytes. Written here
// rather than taken from a library because the packaged one keeps dates in 32 bits; both readers
// check every offset, length and reference against the input and stop at fixed limits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/rfc3339.h"

namespace sorvane::plist {

enum class Kind : uint8_t { boolean, integer, real, date, text, data, array, dict, uid };

// One value of a property list. A dict keeps its keys and values in two lists of equal length,
// in the order they were read.
struct Value {
  Kind kind = Kind::boolean;
  bool boolean = false;
  int64_t integer = 0;        // integer, or the low 64 bits of a uid
  bool big_unsigned = false;  // the integer is above INT64_MAX: read it as uint64_t
  double real = 0;            // real
  // A date at the platform's 100 ns: the XML form's text as written (a finer fraction cut), the
  // binary form's seconds since 2001 rounded to the nearest tick; none when that number is no
  // number or lies beyond what ticks count.
  std::optional<Ticks> date;
  std::string bytes;  // text (valid UTF-8) or data
  std::vector<std::string> keys;
  std::vector<Value> items;  // array items or dict values

  bool is_dict() const { return kind == Kind::dict; }
  // The value of `key` in a dict (the last one when a key repeats); nullptr otherwise.
  const Value* find(std::string_view key) const;
};

struct Limits {
  std::size_t max_depth = 64;         // nested arrays and dicts
  std::size_t max_values = 1u << 20;  // values built, a shared binary object counted per use
  std::size_t max_bytes = 64u << 20;  // text and data bytes built, counted the same way
  // The memory of the tree (its values, keys, texts and data, counted the same way) may be this
  // many times the input's length, plus the allowance. A binary object that many references
  // share is copied at each of them, so without it a small file could build a huge tree.
  std::size_t memory_per_input_byte = 16;
  std::size_t memory_allowance = 1u << 20;
};

// A binary plist when `input` starts with "bplist00", else an XML plist. Errors say what was
// wrong (for tests and logs); no input makes it crash, hang or allocate beyond the limits, so the
// tree of a file stays within a small multiple of its length. Pure.
platform::Result<Value> parse(std::string_view input, const Limits& limits = {});
platform::Result<Value> parse_binary(std::string_view input, const Limits& limits = {});
platform::Result<Value> parse_xml(std::string_view input, const Limits& limits = {});

}  // namespace sorvane::plist
