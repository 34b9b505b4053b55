#pragma once
// What both readers share: the running totals checked against the limits, and the error values.
#include <cstdint>
#include <string>

#include "plist/plist.h"

namespace sorvane::plist::detail {

inline platform::Error parse_error(std::string text) {
  return platform::Error{platform::ErrorKind::invalid_input, std::move(text)};
}

// Counts what a reader builds, each take_* before the thing it counts is built. Each returns null
// while the limits hold, else the reader's error text.
class Budget {
 public:
  Budget(const Limits& limits, std::size_t input_length)
      : limits_(limits), memory_limit_(memory_limit(limits, input_length)) {}

  const char* take_value() { return ++values_ > limits_.max_values ? "too many values" : nullptr; }
  // Text or data bytes.
  const char* take_bytes(std::size_t bytes) {
    if (bytes > limits_.max_bytes - bytes_) return "too much text or data";
    bytes_ += bytes;
    return take_memory(bytes);
  }
  // Room for `count` values of a container, and their keys when `keyed`; the top value is one.
  const char* take_slots(std::size_t count, bool keyed) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(Value) + (keyed ? sizeof(std::string) : 0), &bytes)) return too_large;
    return take_memory(bytes);
  }
  bool depth_allowed(std::size_t depth) const { return depth <= limits_.max_depth; }

 private:
  static constexpr const char* too_large = "tree too large for the length of its file";

  static std::size_t memory_limit(const Limits& limits, std::size_t input_length) {
    std::size_t scaled = 0;
    if (__builtin_mul_overflow(limits.memory_per_input_byte, input_length, &scaled) ||
        __builtin_add_overflow(scaled, limits.memory_allowance, &scaled))
      return SIZE_MAX;
    return scaled;
  }
  const char* take_memory(std::size_t bytes) {
    if (bytes > memory_limit_ - memory_) return too_large;
    memory_ += bytes;
    return nullptr;
  }

  const Limits& limits_;
  const std::size_t memory_limit_;
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
  std::size_t memory_ = 0;
};

}  // namespace sorvane::plist::detail
