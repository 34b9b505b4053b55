#pragma once
// The storage shortcuts of one category of the current scan.
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "scan/current_scan.h"
#include "shortcuts/source_group.h"

namespace sorvane::shortcuts {

inline constexpr const char* no_scan_text = "Scan a folder first";

// The rows of `category` in the current scan, backup facts and device numbers filled for
// "iOS backups". Fails with no_scan_text without a current root. Copies the root and lets it go,
// then holds the item list only while grouping; the backup files are read after that. Blocking;
// throws PoisonedLock when a lock of the current scan is poisoned.
platform::Result<std::vector<SourceGroup>> collect_source_groups(
    scan::CurrentScan& scan, std::string_view category, platform::FileSystem& fs = platform::native_file_system(),
    char separator = platform::path_separator);

}  // namespace sorvane::shortcuts
