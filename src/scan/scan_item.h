#pragma once
// The scan item, shared by the current scan, the scan cache, browsing, the duplicate search and
// the cleanup plan, and the outcome of one walk.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "scan/category.h"
#include "scan/item_path.h"

namespace sorvane::scan {

struct ScanItem {
  ItemPath path;         // full path: the root's text joined with the names below it
  uint64_t size = 0;     // size shown to the user
  uint64_t logical = 0;  // logical length; never crosses the bridge
  bool summary = false;  // true for a folded entry standing for several files
  Category cat = Category::other;

  friend bool operator==(const ScanItem&, const ScanItem&) = default;
};

// {path, size, summary, cat}, in that order.
Json to_json(const ScanItem& item);
// The same object appended to `out` as compact JSON text, as dump_json writes it.
void append_json_text(std::string& out, const ScanItem& item);
// {cat, path, size, summary}: the same members inside an answer built as a map.
MapJson to_map_json(const ScanItem& item);
// That object appended to `out` as compact JSON text, as the JSON writer writes it.
void append_map_json_text(std::string& out, const ScanItem& item);

struct WalkOutcome {
  std::vector<ScanItem> items;      // size descending, device-backup folders relabelled
  std::string root;                 // the root's display text
  std::vector<std::string> denied;  // paths of the first 200 walk errors that name one
  uint64_t skipped = 0;
  uint64_t errors = 0;
};

}  // namespace sorvane::scan
