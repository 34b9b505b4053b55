#pragma once
// The device-backup review: which backups of the current scan are verified restore points, and
// per device which is the oldest one a newer verified backup could replace.
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/rfc3339.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "scan/current_scan.h"
#include "shortcuts/source_group.h"

namespace sorvane::shortcuts {

inline constexpr std::string_view reason_no_identity = "Device identity unavailable";
inline constexpr std::string_view reason_unverified = "Completion or date unverified";
inline constexpr std::string_view reason_alone = "No newer finished match";
inline constexpr std::string_view reason_newer = "Newer restore point";
inline constexpr std::string_view reason_tied = "Oldest dates tied";
inline constexpr std::string_view reason_oldest = "Sharing unverified";

// The "iOS backups" shortcut rows that have backup facts and count whole folders, each with its
// reason, in the shortcuts' order; or the error of collect_source_groups. Reads the metadata of
// each verified candidate's Manifest.db through `fs`; `now` is the current time. Blocking; the
// locks of the current scan are held only while the rows are grouped.
platform::Result<std::vector<SourceGroup>> review_backups(scan::CurrentScan& scan, Timestamp now,
                                                          platform::FileSystem& fs = platform::native_file_system(),
                                                          char separator = platform::path_separator);

// The review of rows already collected: keeps the reviewable ones and sets their reasons.
std::vector<SourceGroup> review_rows(std::vector<SourceGroup> rows, Timestamp now, platform::FileSystem& fs,
                                     char separator = platform::path_separator);

// The rows with backup facts and `direct` false, in order. Pure.
std::vector<SourceGroup> keep_reviewable_rows(std::vector<SourceGroup> rows);

// The current system time.
Timestamp system_now();

}  // namespace sorvane::shortcuts
