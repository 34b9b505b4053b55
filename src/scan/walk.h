#pragma once
// The storage walk: every plain file beneath one root measured from its directory listing and
// given its storage category. One routine for the scan, the headless report and the organize
// listing; each brings its own progress sink.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "scan/preview.h"
#include "scan/scan_item.h"

namespace sorvane::scan {

inline constexpr std::string_view scan_cancelled_text = "Scan cancelled";
// Paths of walk errors kept in the outcome's `denied`; later errors are only counted.
inline constexpr std::size_t denied_limit = 200;

// Receives the walk's running counts: the items made so far and the sum of their sizes. Called
// on the walking thread, between entries, at most once per 200 ms and never within the first.
// Asked at every entry whether the walk is to stop.
class WalkProgress {
 public:
  virtual ~WalkProgress() = default;
  virtual void progress(uint64_t files, uint64_t bytes) = 0;
  virtual bool cancelled() const { return false; }
};

// A sink that ignores every report.
WalkProgress& no_progress();

// Walks `root` (its text as given; never followed when it is a link) and measures every plain
// file of length above zero from the listing alone. `depth_limit`: levels below the root, none
// for the whole tree. Items come sorted by size (equal sizes in the order the walk met them),
// device-backup folders relabelled. Fails only with "Scan cancelled" (kind cancelled) when the
// sink answers cancelled at an entry. Runs on the calling thread; takes no lock.
platform::Result<WalkOutcome> walk_storage(const std::string& root, std::optional<std::size_t> depth_limit,
                                           WalkProgress& progress,
                                           platform::FileSystem& fs = platform::native_file_system());

// walk_storage of the whole tree, with the map preview of its root folded as the items came in
// (a FolderFold on the outcome's root), so that the preview reads only the largest items of the
// sorted list. No fold when device-backup folders were relabelled, which changes the categories
// it summed.
struct FoldedWalk {
  WalkOutcome outcome;
  std::optional<FolderFold> root_fold;
};
platform::Result<FoldedWalk> walk_storage_folded(const std::string& root, WalkProgress& progress,
                                                 platform::FileSystem& fs = platform::native_file_system());

// The same walk with the items left in the order the walk met them (device-backup folders
// relabelled, not sorted), for callers that need the order the walk met them.
platform::Result<WalkOutcome> walk_storage_in_listing_order(const std::string& root,
                                                            std::optional<std::size_t> depth_limit,
                                                            WalkProgress& progress,
                                                            platform::FileSystem& fs = platform::native_file_system());

// One item as the walk makes it. `path` and `name` (its last component) are valid only during
// the call that hands it over; the category is the one its path gives, before device-backup
// folders are known.
struct WalkedItem {
  std::string_view path;
  std::string_view name;
  uint64_t size = 0;
  Category cat = Category::other;
  std::size_t depth = 0;  // levels below the root (the root is depth 0)
};

// Takes the items of a walk that keeps none of its own, in walk order, on the walking thread.
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  virtual void take(const WalkedItem& item) = 0;
};

// The walk for callers that sum or pick items as they come rather than hold the list: every item
// goes to `sink`, and the outcome has no items; its counts, `denied` and root are those of the
// same walk_storage_in_listing_order, and `files` the number of items. Relabelling device-backup
// folders is the caller's, from the marker files among the items (is_backup_marker_name).
struct StreamedWalk {
  WalkOutcome outcome;
  uint64_t files = 0;
};
platform::Result<StreamedWalk> walk_storage_into(const std::string& root, std::optional<std::size_t> depth_limit,
                                                 WalkProgress& progress, ItemSink& sink,
                                                 platform::FileSystem& fs = platform::native_file_system());

// The size order of scan items: the larger first.
bool larger_item(const ScanItem& a, const ScanItem& b);

// By size, largest first, equal sizes in the order they lie, as the walk sorts its own list: the
// items are moved into size classes and back, each class ordered on its own (long lists side by
// side on the hand-off pool).
void sort_scan_items(std::vector<ScanItem>& items);

// Device-backup marker files found per folder: "Info.plist" sets 4, "Manifest.plist" 2,
// "Manifest.db" 1.
using DeviceBackupFolders = std::unordered_map<std::string, uint8_t>;

// True for the name of a device-backup marker file; without one among the items,
// mark_device_backups has nothing to relabel.
bool is_backup_marker_name(std::string_view name);

// Notes in `folders` the item at `path` (of category `cat`, named by the text after the last
// separator) when it is a marker file; items already labelled "iOS backups" count for none.
void note_backup_marker(DeviceBackupFolders& folders, std::string_view path, Category cat,
                        char separator = platform::path_separator);

// Relabels "iOS backups" every item inside a folder that directly holds all three marker files
// as items; keeps the order. `separator` is the separator of the item paths.
void mark_device_backups(std::vector<ScanItem>& items, char separator = platform::path_separator);

// Relabels "iOS backups" every item whose path begins with one of `prefixes` (complete backup
// folders followed by the separator, as backup_folder_set gives them); keeps the order.
void relabel_inside(std::vector<ScanItem>& items, const std::vector<std::string>& prefixes);

// The complete folders of `folders`, each followed by the separator; order not defined.
std::vector<std::string> backup_folder_set(const DeviceBackupFolders& folders,
                                           char separator = platform::path_separator);

// Mask 7 and no component of `folder` equal to "Ostrel.Versions" in any ASCII case.
bool is_complete_backup_folder(std::string_view folder, uint8_t mask, char separator = platform::path_separator);

}  // namespace sorvane::scan
