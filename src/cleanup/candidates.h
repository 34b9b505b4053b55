#pragma once
// The cleanup candidates of a scan: folders of large photos, known large folders and single large
// files, with managed and synchronised places left out. Pure computation on the scan's texts and
// numbers: nothing here touches the file system.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cleanup/candidate.h"
#include "platform/paths.h"
#include "scan/scan_item.h"

namespace sorvane::cleanup {

inline constexpr uint64_t min_group_bytes = 100'000'000;
inline constexpr uint64_t min_file_bytes = 100'000'000;
inline constexpr uint64_t min_photo_length = 3'000'000;
inline constexpr uint64_t min_photo_files = 3;
inline constexpr uint64_t files_per_kind = 24;
inline constexpr uint64_t groups_per_kind = 12;

// One aggregated folder group; the texts view the scan items (or constant labels), so a group
// lives no longer than the item list it was built from.
struct CandidateGroup {
  std::string_view kind;
  std::string_view folder;
  std::string_view category;
  uint64_t bytes = 0;
  uint64_t files = 0;
};

// Single large files first (item-list order), then folder groups, largest first; at most 24
// files and 12 groups of each kind ("Rust debug builds" groups unlimited). The caller holds the
// item list's lock. `separator` is the separator of the path texts. Never fails.
std::vector<CleanupCandidate> build_cleanup_candidates(const std::vector<scan::ScanItem>& items, std::string_view root,
                                                       char separator = platform::path_separator);

// The groups of at least 100,000,000 bytes (photo folders also of at least 3 files) lying at or
// below `root` outside protected places, in the order given.
std::vector<CandidateGroup> select_large_groups(std::vector<CandidateGroup> groups, std::string_view root,
                                                char separator = platform::path_separator);

// The kind of a single large file ("Archive", "Video", ...); nullopt when it is not one. Looks
// at the item's category and path only, not its size. Pure.
std::optional<std::string_view> large_file_kind(const scan::ScanItem& item, char separator = platform::path_separator);

// True when a component of the path is a photo library, an application package, a cloud-sync
// folder, a device-backup folder or this program's copies folder (ASCII case ignored). Pure.
bool is_protected_location(std::string_view path, char separator = platform::path_separator);

// Whether `path` is `root` or lies below it, compared component by component. Pure.
bool lies_at_or_below(std::string_view path, std::string_view root, char separator = platform::path_separator);

}  // namespace sorvane::cleanup
