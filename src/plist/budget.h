#pragma once
// What both readers share: the running totals checked against the limits, and the error values.
#include <string>

#include "plist/plist.h"

namespace sorvane::plist::detail {

inline platform::Error parse_error(std::string text) {
  return platform::Error{platform::ErrorKind::invalid_input, std::move(text)};
}

class Budget {
 public:
  explicit Budget(const Limits& limits) : limits_(limits) {}
  // False when one more value, or `bytes` more text, would pass the limits.
  bool take_value() { return ++values_ <= limits_.max_values; }
  bool take_bytes(std::size_t bytes) {
    if (bytes > limits_.max_bytes - bytes_) return false;
    bytes_ += bytes;
    return true;
  }
  bool depth_allowed(std::size_t depth) const { return depth <= limits_.max_depth; }

 private:
  const Limits& limits_;
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace sorvane::plist::detail
