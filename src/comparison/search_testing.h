#pragma once
// Test builds only: a search observed and disturbed at fixed points. The definition is compiled
// only with SORVANE_TEST_BUILD, so a release build that calls it does not link.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "comparison/search.h"
#include "platform/drives.h"

namespace sorvane::comparison {

struct SearchProbe {
  // After every read (hashing or verifying), with the bytes read so far by the search.
  std::function<void(uint64_t bytes_read)> after_read;
  // Between a run's hashing and its verification, with the run's candidate indices.
  std::function<void(std::span<const uint64_t> run)> after_hashing;
  // In place of the platform's answer for the disk of the candidates, asked with a file's path.
  std::function<platform::DiskKind(const std::string& path)> disk_kind;
  // Once, with the number of readers the search starts.
  std::function<void(std::size_t readers)> readers_started;
};

// find_duplicates with `probe` called at its points, on the searching thread.
platform::Result<ComparisonOutcome> find_duplicates_probed(const std::vector<scan::ScanItem>& items,
                                                           std::vector<uint64_t> candidates,
                                                           const std::atomic<bool>& cancel, const ProgressSink& sink,
                                                           const SearchProbe& probe);

}  // namespace sorvane::comparison
