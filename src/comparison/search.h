#pragma once
// The duplicate search: runs of equal length → SHA-256 buckets → byte verification against one
// reference → ordering. Every file is read through the guarded opener with its identity checked
// before and after; a file that changed, vanished or cannot be read is skipped, never an error.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"
#include "comparison/progress.h"
#include "platform/identity.h"
#include "scan/scan_item.h"

namespace sorvane::comparison {

inline constexpr std::size_t HASH_CHUNK = 262'144;
inline constexpr std::size_t COMPARE_CHUNK = 131'072;

struct GroupMember {
  uint64_t entry = 0;               // index into the item list
  platform::FileIdentity identity;  // taken when the file was hashed
};

// The reference (path-smallest of its bucket) first, then the members verified against it in
// path order; at least two members.
using DuplicateGroup = std::vector<GroupMember>;

struct ComparisonOutcome {
  std::vector<DuplicateGroup> groups;
  uint64_t skipped = 0;
  uint64_t aliases = 0;
};

// The three stable sorts of the search.
void order_candidates(const std::vector<scan::ScanItem>& items, std::vector<uint64_t>& candidates);
void order_members(const std::vector<scan::ScanItem>& items, std::vector<GroupMember>& members);
void order_groups(const std::vector<scan::ScanItem>& items, std::vector<DuplicateGroup>& groups);

// Searches `candidates` (indices below items.size(), taken over and reordered) for files of
// identical content. Fails only with cancelled_text when `cancel` is seen set. The caller holds
// the item list's lock for the whole call; runs on one blocking thread; progress goes to `sink`.
platform::Result<ComparisonOutcome> find_duplicates(const std::vector<scan::ScanItem>& items,
                                                    std::vector<uint64_t> candidates, const std::atomic<bool>& cancel,
                                                    const ProgressSink& sink);

}  // namespace sorvane::comparison
