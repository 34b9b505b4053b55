#pragma once
// Semantic versions (Semantic Versioning 2.0.0): parsing, canonical text and the release order.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane::app_update {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;     // dot-separated identifiers, empty for none
  std::string build_metadata;  // dot-separated identifiers, empty for none

  // "1.2.3-rc.1+build.5"
  std::string text() const;
};

// Parses the strict grammar (no leading "v", no leading zeros in numbers); the error says why.
platform::Result<SemVer> parse_semver(std::string_view text);

// Major, minor and patch numerically; then pre-release by SemVer precedence (none ranks above
// any); then build metadata as the last tie-break, compared the same way identifier by
// identifier, with no metadata first. Pure.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace sorvane::app_update
