#pragma once
// Test builds only: a search observed and disturbed at fixed points. The definition is compiled
// only with SORVANE_TEST_BUILD, so a release build that calls it does not link.
#include <cstdint>
#include <functional>
#include <span>

#include "comparison/search.h"

namespace sorvane::comparison {

struct SearchProbe {
  // After every read (hashing or verifying), with the bytes read so far by the search.
  std::function<void(uint64_t bytes_read)> after_read;
  // Between a run's hashing and its verification, with the run's candidate indices.
  std::function<void(std::span<const uint64_t> run)> after_hashing;
};

// find_duplicates with `probe` called at its points, on the searching thread.
platform::Result<ComparisonOutcome> find_duplicates_probed(const std::vector<scan::ScanItem>& items,
                                                           std::vector<uint64_t> candidates,
                                                           const std::atomic<bool>& cancel, const ProgressSink& sink,
                                                           const SearchProbe& probe);

}  // namespace sorvane::comparison
