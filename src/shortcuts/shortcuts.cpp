#include "shortcuts/shortcuts.h"

#include "base/utf8.h"
#include "shortcuts/backup_facts.h"
#include "shortcuts/grouping.h"

namespace sorvane::shortcuts {

platform::Result<std::vector<SourceGroup>> collect_source_groups(scan::CurrentScan& scan, std::string_view category,
                                                                 platform::FileSystem& fs, char separator) {
  const auto root = scan.current_root();
  if (!root) return platform::Error{platform::ErrorKind::not_found, no_scan_text};
  const std::string root_text = lossy_utf8(*root);

  Grouping grouping;
  {
    auto items = scan.items.read();
    grouping = group_source_items(*items, category, root_text, separator);
  }

  // The item list is let go before any file is opened, so a scan that replaces it never waits
  // for these reads.
  for (SourceGroup& row : grouping.rows) {
    const auto folder = grouping.backup_folders.find(row.path);
    if (folder != grouping.backup_folders.end()) row.backup = backup_facts(read_backup_plists(folder->second, fs));
  }
  assign_backup_families(grouping.rows, separator);
  return std::move(grouping.rows);
}

}  // namespace sorvane::shortcuts
