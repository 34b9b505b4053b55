/*
 * Sums the scan items of one category into rows keyed by kind, folder and directness. For the
 * backups category it first finds the folders holding backup property lists and the containers
 * above them, since the row of an item depends on both. Grouper then maps each item to a key, and
 * the totals are copied into owned rows and sorted. Until that copy the keys and maps are views,
 * so the items and root text must stay alive and unchanged.
 */
#include "shortcuts/grouping.h"

#include <algorithm>
#include <functional>

#include "base/saturating.h"
#include "insights/insights.h"

namespace sorvane::shortcuts {
namespace {

using scan::ScanItem;

// The items of a backup folder's remembered property lists.
struct Remembered {
  const ScanItem* info = nullptr;
  const ScanItem* manifest = nullptr;
  const ScanItem* status = nullptr;
  // The first one in the order Info, Manifest, Status.
  const ScanItem* first() const { return info ? info : manifest ? manifest : status; }
};

// Views into the item paths and the root text, all alive while the grouping runs.
using FolderMap = std::unordered_map<std::string_view, Remembered>;
using FolderSet = std::unordered_map<std::string_view, bool>;

// `direct` is part of the key: one folder can have a direct row and another that is not, with
// separate totals.
struct RowKey {
  std::string_view kind;
  std::string_view folder;
  bool direct;
  bool operator==(const RowKey&) const = default;
};

struct RowKeyHash {
  std::size_t operator()(const RowKey& k) const {
    const std::hash<std::string_view> h;
    // Multiplying the hash of the kind keeps equal texts in both fields from cancelling out, as a
    // bare XOR would.
    return h(k.folder) ^ (h(k.kind) * 0x100000001b3u) ^ static_cast<std::size_t>(k.direct);
  }
};

struct Totals {
  uint64_t bytes = 0;
  uint64_t count = 0;
};

// Gives "/a" for "/a/b" and an empty view for "/a"; only a path without a separator has no parent.
std::optional<std::string_view> parent_of(std::string_view path, char separator) {
  const std::size_t cut = path.rfind(separator);
  if (cut == std::string_view::npos) return std::nullopt;
  return path.substr(0, cut);
}

// Step 3: folders that directly hold an item named exactly Info.plist or Manifest.plist.
FolderMap backup_folders(std::span<const ScanItem> items, std::string_view category, char separator) {
  FolderMap folders;
  for (const ScanItem& item : items) {
    if (scan::label(item.cat) != category || !std::string_view(item.path).ends_with(".plist")) continue;
    const auto parent = parent_of(item.path, separator);
    if (!parent) continue;
    const std::string_view name = std::string_view(item.path).substr(parent->size() + 1);
    const ScanItem* Remembered::*slot = nullptr;
    if (name == "Info.plist")
      slot = &Remembered::info;
    else if (name == "Manifest.plist")
      slot = &Remembered::manifest;
    else if (name == "Status.plist")
      slot = &Remembered::status;
    // Leaving before the map is touched keeps other .plist files from creating entries for their
    // folders.
    if (slot == nullptr) continue;
    Remembered& r = folders[*parent];
    // If a name occurs twice in a folder, the first item stays.
    if (r.*slot == nullptr) r.*slot = &item;
  }
  // Status.plist alone does not make a backup folder. Every entry left has an Info or Manifest
  // item, which is why backup_containers may dereference first() untested.
  std::erase_if(folders, [](const auto& entry) { return !entry.second.info && !entry.second.manifest; });
  return folders;
}

// Step 4: known-group folders that hold backup folders below them.
FolderSet backup_containers(const FolderMap& folders, char separator) {
  FolderSet containers;
  for (const auto& [folder, remembered] : folders) {
    const auto group = insights::insight_group(*remembered.first(), separator);
    if (group && group->second != folder) containers[group->second] = true;
  }
  return containers;
}

// The separator in front of "Backups" matters: "/data/Backups" matches, "/data/MyBackups" does
// not.
bool names_a_backup_store(std::string_view folder) {
  return folder.ends_with("MobileSync/Backup") || folder.ends_with("MobileSync\\Backup") ||
         folder.ends_with("Ostrel.Backups") || folder.ends_with("/Backups") || folder.ends_with("\\Backups");
}

// Holds references to both maps, which must be complete before key_of is called and must outlive
// the object.
class Grouper {
 public:
  Grouper(std::string_view category, std::string_view root_text, char separator, const FolderMap& folders,
          const FolderSet& containers)
      : backups_(category == backups_category),
        root_text_(root_text),
        separator_(separator),
        folders_(folders),
        containers_(containers) {}

  // Step 5 and 6 for one item of the category: its row's key, or nullopt when it has none.
  std::optional<RowKey> key_of(const ScanItem& item) const {
    const auto parent = parent_of(item.path, separator_);
    if (!parent) return std::nullopt;
    const auto group = insights::insight_group(item, separator_);
    RowKey key{};
    if (group) {
      key = {group->first, group->second, group->first == video_kind || group->first == folder_kind};
      // Snapshot rows keep the folder of their group; the other kinds are narrowed to a backup
      // folder where one is found.
      if (backups_ && group->first != snapshot_kind) key = backup_branch(*parent, key);
    } else if (!backups_) {
      key = {folder_kind, *parent, true};
    } else {
      key = backup_branch(*parent, {custom_backups_kind, root_text_, false});
    }
    // No row lies above the scanned root. With root "/data/a", a group folder "/data" is shorter
    // and becomes "/data/a".
    if (key.folder.size() < root_text_.size()) key.folder = root_text_;
    return key;
  }

 private:
  RowKey backup_branch(std::string_view parent, RowKey key) const {
    const std::string_view candidate = key.folder;
    // Climbs from the item's parent towards the candidate, so the deepest backup folder wins. With
    // candidate "/r/Backups" and parent "/r/Backups/d1/ab", a backup folder "/r/Backups/d1" takes
    // the item.
    for (std::string_view prefix = parent; prefix.size() >= candidate.size();) {
      if (folders_.contains(prefix)) return {key.kind, prefix, key.direct};
      const auto up = parent_of(prefix, separator_);
      if (!up) break;
      prefix = *up;
    }
    // Still needed after the loop, which does not run when the parent is shorter than the
    // candidate.
    if (folders_.contains(candidate)) return key;
    // A loose file in a store of several backups is counted under its own parent, so it does not
    // appear as a backup of the whole store.
    if (containers_.contains(candidate) || names_a_backup_store(candidate)) return {key.kind, parent, true};
    return key;
  }

  bool backups_;
  std::string_view root_text_;
  char separator_;
  const FolderMap& folders_;
  const FolderSet& containers_;
};

// Needs a non-null item; copy_optional makes that test.
PlistItem copy_item(const ScanItem* item) { return PlistItem{item->path.str(), item->size, item->logical}; }

std::optional<PlistItem> copy_optional(const ScanItem* item) {
  return item ? std::optional<PlistItem>(copy_item(item)) : std::nullopt;
}

}  // namespace

Grouping group_source_items(std::span<const ScanItem> items, std::string_view category, std::string_view root_text,
                            char separator) {
  const bool backups = category == backups_category;
  // Other categories skip this work, and their empty maps are not consulted because key_of calls
  // backup_branch for backups only.
  const FolderMap folders = backups ? backup_folders(items, category, separator) : FolderMap{};
  const FolderSet containers = backups ? backup_containers(folders, separator) : FolderSet{};
  const Grouper grouper(category, root_text, separator, folders, containers);

  std::unordered_map<RowKey, Totals, RowKeyHash> sums;
  for (const ScanItem& item : items) {
    if (scan::label(item.cat) != category) continue;
    const auto key = grouper.key_of(item);
    if (!key) continue;
    Totals& t = sums[*key];
    t.bytes = saturating_add(t.bytes, item.size);
    ++t.count;
  }

  Grouping out;
  out.rows.reserve(sums.size());
  for (const auto& [key, totals] : sums)
    out.rows.push_back(SourceGroup{std::string(key.folder), std::string(key.kind), totals.bytes, totals.count,
                                   key.direct, std::nullopt});
  // The hash map yields its rows in no fixed order, so they are sorted before they are returned.
  sort_source_groups(out.rows);
  for (const auto& [folder, r] : folders)
    out.backup_folders.emplace(std::string(folder),
                               BackupFiles{copy_optional(r.info), copy_optional(r.manifest), copy_optional(r.status)});
  return out;
}

// Largest first, with equal sizes ordered by path.
void sort_source_groups(std::vector<SourceGroup>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const SourceGroup& a, const SourceGroup& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.path < b.path;
  });
}

}  // namespace sorvane::shortcuts
