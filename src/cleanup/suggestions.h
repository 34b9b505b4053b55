#pragma once
// The last cleanup suggestions: the list the latest cleanup plan answered, which the suggestion
// commands look suggestions up in. Emptied whenever the current item list is replaced.
//
// Lock order: the item list before the duplicate session before this slot; the current root is
// never held while it is taken.
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "cleanup/candidate.h"
#include "scan/current_scan.h"

namespace sorvane::cleanup {

inline constexpr const char* refresh_first_text = "Refresh suggestions first.";

// A suggestion of the last plan, with the root of the current scan it lies under.
struct ListedSuggestion {
  std::string root;
  CleanupCandidate candidate;
};

// The application's slot for the last suggestions. Every member takes the slot's lock for its own
// work only and throws PoisonedLock when an earlier holder that changes the list unwound (those
// that only read it, copy() and find(), poison nothing).
class SuggestionSlot {
 public:
  std::vector<CleanupCandidate> copy();
  void replace(std::vector<CleanupCandidate> list);
  // Drops the list; called with the item list held.
  void empty();
  // The first entry with this exact path that is not a photo folder and lies at or below `root`.
  std::optional<CleanupCandidate> find(const std::string& path, const std::string& root);
  // Drops every entry of the path (any kind), appends the refreshed candidate when there is one,
  // and builds the refresh answer {item, saved} under the same lock.
  MapJson apply_refresh(const std::string& path, const std::optional<CleanupCandidate>& refreshed, uint64_t saved);

 private:
  Guarded<std::vector<CleanupCandidate>> list_;
};

// The listed suggestion of `path` in `slot`; the verify sentence without a current scan, else
// refresh_first_text when the last plan did not list it. Takes the current root, then the slot.
platform::Result<ListedSuggestion> find_listed_suggestion(scan::CurrentScan& current, SuggestionSlot& slot,
                                                          const std::string& path);

}  // namespace sorvane::cleanup
