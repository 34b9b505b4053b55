#pragma once
// The grouping of one category's scan items into storage-shortcut rows, without any file access.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_item.h"
#include "shortcuts/source_group.h"

namespace sorvane::shortcuts {

// One property list of a backup folder as the scan recorded it.
struct PlistItem {
  std::string path;
  uint64_t size = 0;
  uint64_t logical = 0;
};

// The remembered property lists of one backup folder; each is optional.
struct BackupFiles {
  std::optional<PlistItem> info;
  std::optional<PlistItem> manifest;
  std::optional<PlistItem> status;
};

struct Grouping {
  std::vector<SourceGroup> rows;                                // sorted by sort_source_groups, no backup facts yet
  std::unordered_map<std::string, BackupFiles> backup_folders;  // only for "iOS backups"
};

// Rows of the items whose category label equals `category` byte for byte, by known-folder group
// or parent folder; for "iOS backups" every device-backup folder is a row of its own. `root_text`
// is the scan root's display text; `separator` that of the path texts. Pure: the caller holds
// the lock of `items` and lets go before any backup file is read.
Grouping group_source_items(std::span<const scan::ScanItem> items, std::string_view category,
                            std::string_view root_text, char separator = platform::path_separator);

// In place: bytes descending, then path ascending by bytes. Stable.
void sort_source_groups(std::vector<SourceGroup>& rows);

}  // namespace sorvane::shortcuts
