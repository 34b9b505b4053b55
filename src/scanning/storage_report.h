#pragma once
// The headless storage report: `--storage-report FOLDER` walks the folder and prints one JSON
// object (totals and the largest files) and one line per folder and category to standard output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_item.h"
#include "scan/walk.h"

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
// Hashes folder texts however they are held, so that a folder is looked up without a copy.
struct FolderTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// Keyed by the folder text: an item's path before its last separator (empty when it has none).
using FolderTotals = std::unordered_map<std::string, FolderCategoryBytes, FolderTextHash, std::equal_to<>>;

// What the report keeps of a walk as its items come, so that no list of every item is held: the
// bytes of each category lying directly in each folder (nothing carried up; sums saturate), the
// `report_largest_count` largest items, and the device-backup marker files. Fastest on items in
// walk order.
class ReportTotals final : public ItemSink {
 public:
  explicit ReportTotals(char separator = platform::path_separator) : separator_(separator) {}

  void take(const WalkedItem& item) override;

  // Once every item is in: relabels "iOS backups" what lies in a device backup (its folder
  // totals and its largest items, as mark_device_backups relabels a list) and orders the
  // largest items largest first (equal sizes in no defined order).
  void finish();

  const FolderTotals& totals() const { return totals_; }
  const std::vector<ScanItem>& largest() const { return largest_; }

 private:
  FolderCategoryBytes& folder_sums(std::string_view folder, std::size_t depth);
  void keep_if_large(const WalkedItem& item);

  char separator_;
  FolderTotals totals_;
  // The folder last met at each depth of the walk (its key in `totals_`, its sums).
  std::vector<std::pair<std::string_view, FolderCategoryBytes*>> at_depth_;
  std::vector<ScanItem> largest_;  // a heap, smallest on top, until finish()
  DeviceBackupFolders backup_markers_;
};

// The report object, one compact line with keys in byte order, without its line feed: `count`
// items, the outcome's counts, and `largest` listed in that order.
std::string report_object_text(const WalkOutcome& outcome, uint64_t count, std::string_view root,
                               std::span<const ScanItem> largest);
// One folder line, [folder, category, bytes], without its line feed; appended to `out`.
std::string folder_line_text(std::string_view folder, Category cat, uint64_t bytes);
void append_folder_line(std::string& out, std::string_view folder, Category cat, uint64_t bytes);

// Runs the whole report on the calling thread; `folder` is nullptr when the argument is
// missing. Answers the exit code: 0, or 101 after a fatal message on standard error.
int storage_report_main(const char* folder);

}  // namespace sorvane::scan
