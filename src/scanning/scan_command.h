#pragma once
// The `scan` command: choose a location, walk it, build the result, and make it the current scan.
#include <atomic>
#include <string>
#include <string_view>

#include "base/result.h"
#include "runtime/dispatch.h"
#include "scan/current_scan.h"
#include "scanning/scan_result.h"

namespace sorvane::scan {

inline constexpr std::string_view phase_organizing = "Organizing storage";
inline constexpr std::string_view phase_saving = "Saving local index";

// The scan's blocking work: the canonical root walked with `progress` events, the result built,
// then (when the local data folder resolves) saved, recorded and swept, and finally the current
// root and item list replaced. Fails with the canonical-path error's text or "Scan cancelled" (when
// `cancel` is set);
// `current` is then unchanged. Call on a blocking thread; takes the root, then the item list.
platform::Result<ScanResult> run_scan(CurrentScan& current, const std::string& root, bool remember,
                                      const std::atomic<bool>& cancel);

// Decodes quick, disk, volume, remember, refresh; the work chooses the root and runs run_scan.
Work decode_scan(const ArgReader& args, CurrentScan& current);

}  // namespace sorvane::scan
