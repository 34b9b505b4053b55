#pragma once
// The storage shortcuts of one category of the current scan.
#include <string_view>
#include <vector>

#include "platform/metadata.h"
#include "platform/paths.h"
#include "platform/result.h"
#include "shortcuts/source_group.h"

namespace sorvane::shortcuts {

inline constexpr const char* no_scan_text = "Scan a folder first";

// The rows of `category` in the current scan, backup facts and device numbers filled for
// "iOS backups". Fails with no_scan_text without a current root. Takes SCAN_ROOT, lets it go,
// then holds SCAN_ITEMS only while grouping; the backup files are read after that. Blocking;
// throws PoisonedLock when a lock of the current scan is poisoned.
platform::Result<std::vector<SourceGroup>> collect_source_groups(
    std::string_view category, platform::FileSystem& fs = platform::native_file_system(),
    char separator = platform::path_separator);

}  // namespace sorvane::shortcuts
