#pragma once
// Byte totals never wrap: a sum that would pass the largest u64 stays at it.
#include <cstdint>
#include <limits>

namespace sorvane {

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace sorvane
