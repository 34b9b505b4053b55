#pragma once
// The steps of a scan that belong to the scan cache, the scan history and the cleanup watch
// list. Each comes with its own feature, which replaces its definition in scan_steps.cpp; until
// then a step does nothing and says so by its answer (nothing saved, nothing recorded).
// All run on the scan's blocking task.
#include <atomic>
#include <cstdint>
#include <string>

#include "scan/scan_item.h"

namespace sorvane::scan::steps {

// What the history records of one scan.
struct HistoryRecord {
  std::string root;         // the outcome's root text
  int64_t total_bytes = 0;  // checked to fit a signed 64-bit integer
  uint64_t files = 0;       // the number of items
  uint64_t errors = 0;
  std::string category_totals;  // the CategoryTotals text
};

// Emits the "Saving local index" phase and writes the scan cache file of `outcome` into the
// local data `folder`; true only when the file was written completely. Its error is dropped.
bool save_scan_index(const std::string& folder, const WalkOutcome& outcome, uint64_t stamp,
                     const std::atomic<bool>& cancel);

// Records the scan's totals in the history database of `folder` in one transaction; true when
// it was recorded.
bool record_scan_history(const std::string& folder, const HistoryRecord& record);

// Makes sure the cleanup tables exist and re-measures the watched suggestions under `root`;
// true when both succeeded.
bool refresh_cleanup_watch(const std::string& folder, const std::string& root);

}  // namespace sorvane::scan::steps
