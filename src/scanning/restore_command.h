#pragma once
// The `restore` command: a remembered scan made the current scan again without a walk.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "runtime/dispatch.h"
#include "scan/current_scan.h"
#include "scanning/scan_result.h"

namespace sorvane::scan {

inline constexpr std::string_view restore_failed_text =
    "Could not load this saved scan. Choose another scan or refresh this location.";

// Loads the cache of `root` (without one, the newest listed) from `folder`, builds its result
// (`cached` true, the file's stamp) and makes it `current`: the root, then the item list.
// nullopt, changing nothing, when no root is given and nothing is saved. Every load failure, a
// cancel included, answers restore_failed_text and leaves the current scan as it was. Blocking.
platform::Result<std::optional<ScanResult>> restore_scan(CurrentScan& current, const std::string& folder,
                                                         const std::optional<std::string>& root,
                                                         const std::atomic<bool>& cancel);

// Decodes `root` (optional text). A long operation.
Work decode_restore(const ArgReader& args, CurrentScan& current);

}  // namespace sorvane::scan
