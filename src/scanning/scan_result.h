#pragma once
// The answer of a scan (and of a restore): the map preview, the counts, the known-folder groups
// and the volume's capacity; and the category totals a scan records in its history.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "insights/insights.h"
#include "platform/drives.h"
#include "scan/scan_item.h"

namespace sorvane::scan {

class FolderFold;

struct ScanResult {
  std::string root;             // the walked root's display text
  std::vector<ScanItem> items;  // the map preview of the whole scan, not the item list
  uint64_t count = 0;           // every measured file
  uint64_t skipped = 0;
  uint64_t errors = 0;
  bool allocated = false;
  bool cached = false;          // true for a restore
  uint64_t stamp = 0;           // Unix seconds when built
  bool saved = true;            // a scan: the scan cache file was written completely
  bool history_failed = false;  // a scan: recording or the watch sweep failed or was not attempted
  std::vector<insights::InsightGroup> sources;
  std::optional<platform::DiskSpace> capacity;  // of the volume holding the root
};

// The fields in declared order as compact JSON text, as dump_json writes it; `capacity` as
// [total, free] or null. Written directly: a map preview holds thousands of items.
std::string to_json_text(const ScanResult& result);

// The result of a walk's outcome, with `saved` true and `history_failed` false for the caller to
// set. Reads the disk space of the root's volume (null when it cannot be told or reports a total
// of 0); does not touch the current scan. Pure otherwise; callable from any thread. With
// `root_fold` (the outcome's items folded below its root), the preview is made from it.
ScanResult build_scan_result(const WalkOutcome& outcome, const FolderFold* root_fold = nullptr);

// Unix seconds now; 0 when the clock reads before 1970.
uint64_t unix_stamp_now();

// The bytes of each category that occurs among the items, as compact JSON with the labels in
// byte order ("iOS backups" last), sums saturating: the text the scan history keeps.
std::string category_totals_text(const std::vector<ScanItem>& items);

// The scan's total bytes as the history records it; nullopt when it does not fit a signed
// 64-bit integer, which makes recording fail without touching the database.
std::optional<int64_t> history_total_bytes(const std::vector<ScanItem>& items);

}  // namespace sorvane::scan
