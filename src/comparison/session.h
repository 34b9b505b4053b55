#pragma once
// The one duplicate session of the process and its pages of at most 50 files.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "comparison/search.h"
#include "scan/scan_item.h"

namespace sorvane::comparison {

inline constexpr uint64_t PAGE_FILES = 50;

inline constexpr const char* compare_again_text = "Compare files again.";
inline constexpr const char* expired_text = "Comparison expired. Compare files again.";
inline constexpr const char* invalid_page_text = "Invalid comparison page.";

// Where a page begins: the group holding its first file and that file's index in the group.
struct PageStart {
  uint64_t group = 0;
  uint64_t offset = 0;
  friend bool operator==(const PageStart&, const PageStart&) = default;
};

struct DuplicateSession {
  std::vector<DuplicateGroup> groups;  // in the search's final order
  uint64_t skipped = 0;
  uint64_t aliases = 0;
  std::vector<PageStart> pages;  // never empty; the first entry is (0, 0)
  uint64_t id = 0;
};

// The application's slot for the stored comparison. Its member indices point into the current
// item list, so it is emptied whenever that list is replaced. Lock order: the item list first.
struct SessionSlot {
  Guarded<std::optional<DuplicateSession>> stored;
  // Ids of successful searches: 1, 2, 3, … within one process run.
  std::atomic<uint64_t> next_id{1};

  // Drops the stored session. Takes `stored`; called with the item list held.
  void empty() { stored.lock()->reset(); }
};

// The page index of groups in session order: a group that fits is never split; a larger one
// fills whole pages of its own. Pure.
std::vector<PageStart> paginate_groups(const std::vector<DuplicateGroup>& groups);

// Page `page` of `session` as a DuplicatePage, copying the listed items from `items`; fails with
// expired_text or invalid_page_text. The caller holds the item list and, for the stored session,
// its slot.
platform::Result<Json> session_page(const DuplicateSession& session, const std::vector<scan::ScanItem>& items,
                                    uint64_t session_id, uint64_t page);

}  // namespace sorvane::comparison
