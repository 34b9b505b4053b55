#pragma once
// Device-backup folders in a real tree whose files are also the items of a current scan, for the
// tests of the storage shortcuts and of the backup review. Header-only: include it only in tests
// that link the scan core.
#include <string>
#include <vector>

#include "scan/current_scan.h"
#include "scan/scan_item.h"
#include "support/temp_tree.h"

namespace sorvane::testing {

// The contents of a backup folder's three property lists.
struct BackupLists {
  std::string info;
  std::string manifest;
  std::string status;
};

// What stands at a backup folder's Manifest.db.
enum class ManifestDb { file, empty, folder, missing };

// The tree and its items; the scan it is published to is emptied again when the object goes.
class BackupTree {
 public:
  explicit BackupTree(scan::CurrentScan& current) : current_(current) {}
  ~BackupTree() {
    current_.replace_items({});
    *current_.root.lock() = std::nullopt;
  }
  BackupTree(const BackupTree&) = delete;
  BackupTree& operator=(const BackupTree&) = delete;

  // A file of the tree as a scan item of `cat`, its size and length those of `content`.
  scan::ScanItem add(const std::string& relative, const std::string& content,
                     scan::Category cat = scan::Category::ios_backups) {
    const std::string path = tree.file(relative, content);
    items.push_back(scan::ScanItem{path, content.size(), content.size(), false, cat});
    return items.back();
  }
  // A backup folder at `folder`: Info.plist, Manifest.plist and Status.plist holding `lists`, one
  // backed-up file and, unless `db` says otherwise, a Manifest.db file.
  void backup(const std::string& folder, const BackupLists& lists, ManifestDb db = ManifestDb::file) {
    add(folder + "/Info.plist", lists.info);
    add(folder + "/Manifest.plist", lists.manifest);
    add(folder + "/Status.plist", lists.status);
    add(folder + "/3d/3d0a", "file in the backup");
    if (db == ManifestDb::file) add(folder + "/Manifest.db", "database");
    if (db == ManifestDb::empty) add(folder + "/Manifest.db", "");
    if (db == ManifestDb::folder) tree.folder(folder + "/Manifest.db");
  }
  // Makes the tree the scan's root and the items added so far its item list.
  void publish() {
    current_.set_root(tree.root());
    current_.replace_items(items);
  }

  TempTree tree;
  std::vector<scan::ScanItem> items;

 private:
  scan::CurrentScan& current_;
};

}  // namespace sorvane::testing
