#pragma once
// Checks that a path still names what the current scan measured, before anything touches it.
#include <span>
#include <string>
#include <string_view>

#include "platform/metadata.h"
#include "scan/scan_item.h"

namespace sorvane::inspect {

inline constexpr const char* outside_scan_text = "File is outside the current scan.";
inline constexpr const char* file_unavailable_text = "File unavailable. Scan again to refresh.";
inline constexpr const char* file_changed_text = "File changed, moved, or is no longer local. Scan again to refresh.";
inline constexpr const char* folder_outside_text = "Outside the current scan.";
inline constexpr const char* folder_unavailable_text = "Folder unavailable in the current scan.";

// The file's own metadata (links not followed) when `path` is a non-summary item of `items`, is
// still a plain local file of the item's logical length, and no folder above it up to the top of
// the path is a link or placeholder. Otherwise an error whose text is the first failing check's
// sentence. The caller holds whatever lock guards `items`; reads metadata only.
platform::Result<platform::Metadata> verify_scanned_file(const std::string& path, std::span<const scan::ScanItem> items,
                                                         platform::FileSystem& fs = platform::native_file_system());

// The check before revealing `path` of the scan rooted at `root`: a plain folder holding some
// item, or else a file that passes verify_scanned_file. Errors carry the failing sentence.
platform::Result<void> verify_scanned_folder(const std::string& path, const std::string& root,
                                             std::span<const scan::ScanItem> items,
                                             platform::FileSystem& fs = platform::native_file_system());

// True when the open file is the one that was checked: same volume, file index and length.
bool same_checked_file(const platform::Metadata& opened, const platform::Metadata& checked);

}  // namespace sorvane::inspect
