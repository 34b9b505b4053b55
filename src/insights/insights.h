#pragma once
// Known-folder insights: some storage is best shown by the folder it belongs to (a game's install
// folder, an application's cache, a build output, a phone backup, a folder of videos).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_item.h"

namespace sorvane::insights {

// One known-folder group of a scan.
struct InsightGroup {
  std::string kind;  // the group label, e.g. "Steam games"
  std::string path;  // the group folder
  uint64_t bytes = 0;
  uint64_t files = 0;

  friend bool operator==(const InsightGroup&, const InsightGroup&) = default;
};

// Appends the group as a JSON object: {kind, path, bytes, files}, in that order, its strings as
// dump_json writes them.
void append_json_text(std::string& out, const InsightGroup& group);

// The (label, group folder) of an item, the folder a leading part of the item's own path text.
// `separator` is the separator of the path text. Pure; nullopt when the item has no group.
std::optional<std::pair<std::string_view, std::string_view>> insight_group(const scan::ScanItem& item,
                                                                           char separator = platform::path_separator);
// The answer views the item's path, so a temporary item is refused.
void insight_group(scan::ScanItem&&, char = platform::path_separator) = delete;

// The group of a "Games", "Caches" or "Developer" item unless its folder is only the container
// (a file directly in the caches, game-library or build-data folder). Pure.
std::optional<std::pair<std::string_view, std::string_view>> insight_for_item(
    const scan::ScanItem& item, char separator = platform::path_separator);
void insight_for_item(scan::ScanItem&&, char = platform::path_separator) = delete;

// Sizes and counts per (label, folder) of the groups lying under `root` (whole components),
// largest bytes first. One pass, in parts side by side on the hand-off pool for a long list;
// copies each distinct folder text once. Pure otherwise.
std::vector<InsightGroup> collect_insights(const std::vector<scan::ScanItem>& items, std::string_view root,
                                           char separator = platform::path_separator);

// In place by bytes, largest first; groups of equal bytes come in no defined order.
void sort_insight_groups(std::vector<InsightGroup>& groups);

}  // namespace sorvane::insights
