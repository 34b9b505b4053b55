/*
 * Keeps the last suggestions behind one lock and looks them up for the commands. Lookups hand out
 * copies, so a caller can go on using a suggestion after the lock is released and the list has
 * changed. find_listed_suggestion fetches the scan's root first and then searches the slot with
 * it, so the pair it returns belongs together.
 */
#include "cleanup/suggestions.h"

#include <algorithm>

#include "cleanup/activity/watch_store.h"
#include "cleanup/candidates.h"

namespace sorvane::cleanup {

std::vector<CleanupCandidate> SuggestionSlot::copy() { return *list_.read(); }

void SuggestionSlot::replace(std::vector<CleanupCandidate> list) { *list_.lock() = std::move(list); }

void SuggestionSlot::empty() { list_.lock()->clear(); }

std::optional<CleanupCandidate> SuggestionSlot::find(const std::string& path, const std::string& root) {
  auto list = list_.read();
  for (const CleanupCandidate& c : *list)
    if (c.path == path && c.kind != photo_folder_kind && lies_at_or_below(c.path, root)) return c;
  return std::nullopt;
}

MapJson SuggestionSlot::apply_refresh(const std::string& path, const std::optional<CleanupCandidate>& refreshed,
                                      uint64_t saved) {
  auto list = list_.lock();
  // Two entries of one path, say a photo folder and another kind, both go; at most one comes back,
  // at the end of the list.
  std::erase_if(*list, [&](const CleanupCandidate& c) { return c.path == path; });
  if (refreshed) list->push_back(*refreshed);
  return MapJson{{"item", refreshed ? to_map_json(*refreshed) : MapJson(nullptr)}, {"saved", saved}};
}

platform::Result<ListedSuggestion> find_listed_suggestion(scan::CurrentScan& current, SuggestionSlot& slot,
                                                          const std::string& path) {
  const auto root = current.current_root();
  if (!root) return platform::Error{platform::ErrorKind::other, verify_text};
  auto found = slot.find(path, *root);
  if (!found) return platform::Error{platform::ErrorKind::other, refresh_first_text};
  return ListedSuggestion{*root, std::move(*found)};
}

}  // namespace sorvane::cleanup
