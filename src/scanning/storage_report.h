#pragma once
// The headless storage report: `--storage-report FOLDER` walks the folder and prints one JSON
// object (totals and the largest files) and one line per folder and category to standard output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_item.h"

namespace sorvane::scan {

// Items listed in the report object's `largest`.
inline constexpr std::size_t report_largest_count = 500;
// Standard output goes through a buffer of this size.
inline constexpr std::size_t report_buffer_size = 8 * 1024;

// The bytes of each category lying directly in one folder; `present` has bit i set when some
// item of category i lies there.
struct FolderCategoryBytes {
  std::array<uint64_t, category_labels.size()> bytes{};
  uint16_t present = 0;
};
// Keyed by the folder text: an item's path before its last separator (empty when it has
// none), viewing the items' paths, which must outlive the map and must not be moved (a short
// path's characters live inside its item).
using FolderTotals = std::unordered_map<std::string_view, FolderCategoryBytes>;

// Bytes of each category lying directly in each folder (nothing carried up); sums saturate.
// Fastest on items in walk order, where the files of one folder come in runs.
FolderTotals folder_totals(const std::vector<ScanItem>& items, char separator = platform::path_separator);

// The report object, one compact line with keys in byte order, without its line feed; its
// `largest` lists `largest` in that order.
std::string report_object_text(const WalkOutcome& outcome, std::string_view root,
                               std::span<const ScanItem* const> largest);
// One folder line, [folder, category, bytes], without its line feed; appended to `out`.
std::string folder_line_text(std::string_view folder, Category cat, uint64_t bytes);
void append_folder_line(std::string& out, std::string_view folder, Category cat, uint64_t bytes);

// Runs the whole report on the calling thread; `folder` is nullptr when the argument is
// missing. Answers the exit code: 0, or 101 after a fatal message on standard error.
int storage_report_main(const char* folder);

}  // namespace sorvane::scan
