/*
 * Reduces a scan's item list to a short list of suggestions by size thresholds, path rules and
 * caps per kind. An item takes at most one route: into a photo folder, into a known-folder group,
 * or out as a single-file candidate. Totals are gathered under string views into the items and
 * become owning candidates only at the end, so the item list must stay unchanged until the build
 * returns. Photos and single files meet the protection rules item by item, while known-folder
 * groups meet them only once their totals are complete.
 */
#include "cleanup/candidates.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/ascii.h"
#include "base/saturating.h"
#include "insights/insights.h"

namespace sorvane::cleanup {
namespace {

using scan::Category;
using scan::ScanItem;

// Matched against the end of a component, so "Trip.photoslibrary" is protected along with
// everything inside it. Entries must be lower case, because only the path's side of the comparison
// is folded.
constexpr std::array<std::string_view, 5> protected_endings{".photoslibrary", ".photolibrary", ".app", ".bundle",
                                                            ".framework"};
// Matched against a whole component: "Backups" is protected, "backups2" is not. Entries must be
// lower case here too.
constexpr std::array<std::string_view, 13> protected_names{"dropbox",
                                                           "backups",
                                                           "onedrive",
                                                           "mobilesync",
                                                           "cloudstorage",
                                                           "icloud drive",
                                                           "google drive",
                                                           "icloud photos",
                                                           "mobile documents",
                                                           "backups.backupdb",
                                                           "com~apple~clouddocs",
                                                           "icloud~com~apple~clouddocs",
                                                           "sorvane compressed copies"};

// ASCII letters lower-cased and the separator written as '/', the form the path rules read.
std::string rule_text(std::string_view path, char separator) {
  std::string out;
  ascii_lower(path, out);
  if (separator != '/') std::replace(out.begin(), out.end(), separator, '/');
  return out;
}

// Independent of the locale; bytes outside A to Z, including those of multi-byte UTF-8 characters,
// pass through unchanged.
char ascii_folded(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Only `a` is folded, so `lower` must already be lower case. Texts of different length compare
// unequal, because both ranges are given with their ends.
bool equals_ascii_folded(std::string_view a, std::string_view lower) {
  return std::equal(a.begin(), a.end(), lower.begin(), lower.end(),
                    [](char x, char y) { return ascii_folded(x) == y; });
}

// Compared in place, without a lower-cased copy: the photo test asks this of every large JPEG
// while the item list's lock is held.
bool protected_component(std::string_view c) {
  for (std::string_view ending : protected_endings)
    if (c.size() >= ending.size() && equals_ascii_folded(c.substr(c.size() - ending.size()), ending)) return true;
  for (std::string_view name : protected_names)
    if (c.size() == name.size() && equals_ascii_folded(c, name)) return true;
  // Catches folder names that carry a suffix, such as "OneDrive - Work"; the bare name is already
  // in the list above.
  constexpr std::string_view onedrive_prefix = "onedrive - ";
  return c.size() >= onedrive_prefix.size() &&
         equals_ascii_folded(c.substr(0, onedrive_prefix.size()), onedrive_prefix);
}

// The text after the last '.' of the file name; a name whose only '.' leads has none.
std::string_view name_extension(std::string_view path, char separator) {
  // The file name is cut out first so that a dot in a folder name is not taken for an extension:
  // "/a.b/c" has none, and "/a.b/c.x.JPG" gives "JPG".
  const auto slash = path.rfind(separator);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// A file directly under "/" keeps "/" as its parent instead of an empty text; "/p/a.jpg" gives
// "/p". A path without a separator gives an empty view.
std::string_view parent_text(std::string_view path, char separator) {
  const auto slash = path.rfind(separator);
  if (slash == std::string_view::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The category is part of the key, so items of two categories in one known folder form two groups,
// and each resulting candidate carries a single category.
struct GroupKey {
  std::string_view kind;
  std::string_view folder;
  std::string_view category;
  bool operator==(const GroupKey&) const = default;
};

// The folder tells groups apart; kind and category are short labels, mixed in by their length
// only, so that one item costs one hash of text.
struct GroupKeyHash {
  std::size_t operator()(const GroupKey& k) const {
    // Equal keys have equal lengths and therefore equal hashes. Different keys that collide are
    // still told apart by operator==, which compares the full texts.
    return std::hash<std::string_view>{}(k.folder) ^ ((k.kind.size() * 0x100000001b3u) + k.category.size());
  }
};

using GroupMap = std::unordered_map<GroupKey, CandidateGroup, GroupKeyHash>;

void add_to_group(GroupMap& groups, const GroupKey& key, uint64_t size) {
  auto [it, fresh] = groups.try_emplace(key, CandidateGroup{key.kind, key.folder, key.category, 0, 0});
  it->second.bytes = saturating_add(it->second.bytes, size);
  it->second.files += 1;
}

// The folders of large JPEGs. A folder's protection is decided once, when its first photo
// arrives, so each further photo only has its own name checked.
class PhotoFolders {
 public:
  explicit PhotoFolders(char separator) : separator_(separator) {}

  // True when the item is a large JPEG outside protected places; it then joins its folder.
  bool add(const ScanItem& item) {
    // The cheap number tests come before any text work. `logical` decides whether a photo is
    // large, while `size` is what gets added to the folder's total.
    if (item.cat != Category::photos || item.size == 0 || item.logical < min_photo_length) return false;
    const std::string_view ext = name_extension(item.path, separator_);
    if (!equals_ascii_folded(ext, "jpg") && !equals_ascii_folded(ext, "jpeg")) return false;
    const std::string_view parent = parent_text(item.path, separator_);
    // The entry is created even if the photo is then refused, so a folder may end up with zero
    // files; append_groups skips those. The key is a view into the item's path.
    auto [it, fresh] = folders_.try_emplace(parent);
    if (fresh) it->second.protected_parent = is_protected_location(parent, separator_);
    const auto slash = item.path.rfind(separator_);
    const std::string_view name =
        slash == std::string::npos ? std::string_view(item.path) : std::string_view(item.path).substr(slash + 1);
    // The parent's stored answer and this test of the name together cover every component of the
    // path.
    if (it->second.protected_parent || is_protected_location(name, separator_)) return false;
    it->second.bytes = saturating_add(it->second.bytes, item.size);
    it->second.files += 1;
    return true;
  }

  void append_groups(std::vector<CandidateGroup>& out) const {
    for (const auto& [folder, totals] : folders_)
      if (totals.files > 0)
        out.push_back({photo_folder_kind, folder, scan::label(Category::photos), totals.bytes, totals.files});
  }

 private:
  struct Folder {
    bool protected_parent = false;
    uint64_t bytes = 0;
    uint64_t files = 0;
  };
  char separator_;
  std::unordered_map<std::string_view, Folder> folders_;
};

// The copied item marks this as a single-file suggestion: the later disk check then expects a file
// whose length equals the item's `logical`, not a folder.
CleanupCandidate file_candidate(const ScanItem& item, std::string_view kind) {
  CleanupCandidate c;
  c.path = item.path;
  c.cat = std::string(scan::label(item.cat));
  c.kind = std::string(kind);
  c.size = item.size;
  c.files = 1;
  c.item = item;
  return c;
}

// Copies the viewed texts, so the candidate can outlive the scan items. `item` stays empty, which
// makes the disk check expect a folder.
CleanupCandidate group_candidate(const CandidateGroup& g) {
  CleanupCandidate c;
  c.path = std::string(g.folder);
  c.cat = std::string(g.category);
  c.kind = std::string(g.kind);
  c.size = g.bytes;
  c.files = g.files;
  return c;
}

// Counts the candidates added per kind text over one whole build.
class KindCaps {
 public:
  // A refused candidate is not counted. Files and groups share one count per kind text, each with
  // its own cap: at a count of 12 a group is refused, while a file, capped at 24, would still
  // pass.
  bool take(std::string_view kind, uint64_t cap) {
    uint64_t& n = added_[kind];
    if (n >= cap) return false;
    ++n;
    return true;
  }

 private:
  std::unordered_map<std::string_view, uint64_t> added_;
};

}  // namespace

bool lies_at_or_below(std::string_view path, std::string_view root, char separator) {
  while (!root.empty() && root.back() == separator) root.remove_suffix(1);
  // The prefix alone is not enough: "/data/ab" starts with "/data/a" but has 'b' where a separator
  // must follow. A root of "/" has been stripped to an empty text by now, and "/x" still passes
  // because its first character is the separator.
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == separator;
}

bool is_protected_location(std::string_view path, char separator) {
  std::size_t start = 0;
  // Runs one step past the last character so that the final component is tested as well. '/'
  // splits in addition to `separator`; empty components, such as the one before a leading '/',
  // match no rule.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != separator && path[i] != '/') continue;
    if (protected_component(path.substr(start, i - start))) return true;
    start = i + 1;
  }
  return false;
}

std::optional<std::string_view> large_file_kind(const ScanItem& item, char separator) {
  if (item.cat != Category::documents && item.cat != Category::disk_images && item.cat != Category::movies_video &&
      item.cat != Category::archives_installers)
    return std::nullopt;
  const std::string text = rule_text(item.path, separator);
  // The text has already been rewritten with '/', so that is the separator to pass, not the
  // caller's.
  if (is_protected_location(text, '/')) return std::nullopt;
  const auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  if (has("/system/library/") || has("/private/var/")) return std::nullopt;
  // These two kinds must be tested before the "/library/" and "/appdata/" exclusion below, which
  // would otherwise drop a "docker.raw" stored under such a folder.
  if (text.ends_with("/docker.raw") || text.ends_with("/docker.qcow2")) return "Docker storage";
  if (text.ends_with(".hds") || has(".pvm/")) return "Parallels machines";
  if (has("/library/") || has("/appdata/")) return std::nullopt;
  // Searches the whole path, which is harmless: without a dot in the file name, `ext` is the full
  // text or something like "b/c", and neither equals a listed extension.
  const auto dot = text.rfind('.');
  const std::string_view ext =
      dot == std::string::npos ? std::string_view(text) : std::string_view(text).substr(dot + 1);
  const auto one_of = [&](std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), ext) != list.end();
  };
  // The extension outranks the category, so a .zip in the documents category is an "Archive". The
  // returned views are string literals and do not depend on the local `text`.
  if (one_of({"gz", "7z", "zip", "tar", "rar"})) return "Archive";
  if (one_of({"dmg", "pkg", "msi"})) return "Installer";
  if (one_of({"iso", "img"})) return "Disk image";
  if (item.cat == Category::documents) return "Document";
  if (item.cat == Category::movies_video) return "Video";
  return std::nullopt;
}

std::vector<CandidateGroup> select_large_groups(std::vector<CandidateGroup> groups, std::string_view root,
                                                char separator) {
  std::vector<CandidateGroup> kept;
  for (CandidateGroup& g : groups) {
    if (g.bytes < min_group_bytes) continue;
    // Two photos of 60,000,000 bytes pass the size test with 120,000,000 but are dropped here,
    // since a photo folder needs three.
    if (g.kind == photo_folder_kind && g.files < min_photo_files) continue;
    if (!lies_at_or_below(g.folder, root, separator) || is_protected_location(g.folder, separator)) continue;
    kept.push_back(g);
  }
  return kept;
}

// One pass over the items: a large JPEG joins its folder's photo group, an item of a known folder
// joins that folder's group, and a large file of a file kind is taken at once; the item list is
// largest first, so the per-kind caps keep the largest.
std::vector<CleanupCandidate> build_cleanup_candidates(const std::vector<ScanItem>& items, std::string_view root,
                                                       char separator) {
  std::vector<CleanupCandidate> result;
  PhotoFolders photos(separator);
  GroupMap groups;
  KindCaps caps;
  for (const ScanItem& item : items) {
    if (photos.add(item)) {
      continue;
    } else if (auto known = insights::insight_for_item(item, separator)) {
      // Any size counts here: 100 items of 1,500,000 bytes make a group of 150,000,000. An item in
      // a known folder never becomes a single-file suggestion, even if its group is dropped later.
      add_to_group(groups, {known->first, known->second, scan::label(item.cat)}, item.size);
    } else if (item.size >= min_file_bytes) {
      // The cap is consulted only once a kind is found, so files without a kind use up no place.
      if (auto kind = large_file_kind(item, separator); kind && caps.take(*kind, files_per_kind))
        result.push_back(file_candidate(item, *kind));
    }
  }
  std::vector<CandidateGroup> all;
  all.reserve(groups.size());
  for (auto& [key, group] : groups) all.push_back(group);
  photos.append_groups(all);
  std::vector<CandidateGroup> large = select_large_groups(std::move(all), root, separator);
  // Must come before the caps, which admit groups in the order they arrive; the hash maps deliver
  // them in no particular order.
  std::sort(large.begin(), large.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  for (const CandidateGroup& g : large) {
    if (g.kind != rust_debug_kind && !caps.take(g.kind, groups_per_kind)) continue;
    result.push_back(group_candidate(g));
  }
  return result;
}

}  // namespace sorvane::cleanup
