#include "insights/insights.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <span>
#include <unordered_map>

#include "base/ascii.h"
#include "base/json.h"
#include "runtime/pools.h"
#include "scan/preview.h"

namespace sorvane::insights {
namespace {

using scan::Category;
using Group = std::pair<std::string_view, std::string_view>;

// "extend" reaches one component past the match; "cut" ends the folder just before the match's
// final separator.
enum class Reach { cut, extend };

struct Rule {
  std::string_view pattern;
  std::string_view label;
  Reach reach;
};

constexpr Rule games_rules[] = {
    {"/steamapps/common/", "Steam games", Reach::extend},
    {"/epic games/", "Epic games", Reach::extend},
};
constexpr Rule caches_rules[] = {
    {"/caches/", "App caches", Reach::extend},
};
constexpr Rule developer_rules[] = {
    {"/target/debug/", "Rust debug builds", Reach::cut},    {"/target/release/", "Rust release builds", Reach::cut},
    {"/node_modules/", "Project dependencies", Reach::cut}, {"/deriveddata/", "Xcode build data", Reach::extend},
    {"/coresimulator/", "Apple simulators", Reach::cut},
};
constexpr Rule disk_image_rules[] = {
    {".pvm/", "Parallels machines", Reach::cut},
    {"/vm_bundles/", "Virtual machines", Reach::extend},
    {"/com.docker.docker/", "Docker storage", Reach::cut},
};
constexpr Rule backup_rules[] = {
    {"/ostrel.versions/versions/", "Ostrel snapshot storage", Reach::cut},
    {"/ostrel/backups/", "Ostrel backups", Reach::extend},
    {"/ostrel.backups/", "Ostrel backups", Reach::extend},
    {"/vantrix/backups/", "Vantrix backups", Reach::extend},
    {"/com.keldrith.vantrix.unified.backupsetup/backups/", "Vantrix setup backups", Reach::extend},
    {"/mobilesync/backup/", "Apple device backups", Reach::extend},
};

constexpr std::string_view video_label = "Video folders";

// No category has more rules than this (the matcher keeps a place per rule).
constexpr std::size_t most_rules = 8;
static_assert(std::size(games_rules) <= most_rules && std::size(caches_rules) <= most_rules &&
              std::size(developer_rules) <= most_rules && std::size(disk_image_rules) <= most_rules &&
              std::size(backup_rules) <= most_rules);

std::span<const Rule> rules_for(Category cat) {
  switch (cat) {
    case Category::games:
      return games_rules;
    case Category::caches:
      return caches_rules;
    case Category::developer:
      return developer_rules;
    case Category::disk_images:
      return disk_image_rules;
    case Category::ios_backups:
      return backup_rules;
    default:
      return {};
  }
}

// Whether an item of `cat` can belong to a group, which its path then tells.
bool groups_by_path(Category cat) { return cat == Category::movies_video || !rules_for(cat).empty(); }

// The rules see the path with ASCII letters lower-cased and the separator read as '/'; every
// byte keeps its position, so a match position is also a position in the original text.
unsigned char folded(char c, char separator) {
  if (c == separator) return '/';
  return static_cast<unsigned char>(lower_ascii(c));
}

bool matches_at(std::string_view path, std::size_t pos, std::string_view pattern, char separator) {
  for (std::size_t k = 0; k < pattern.size(); ++k)
    if (folded(path[pos + k], separator) != static_cast<unsigned char>(pattern[k])) return false;
  return true;
}

std::size_t find_folded(std::string_view path, std::string_view pattern, char separator) {
  if (pattern.size() > path.size()) return std::string_view::npos;
  const std::size_t last = path.size() - pattern.size();
  if (pattern.starts_with('/')) {
    // Such a match begins where a byte folds to '/' (the separator, or a '/' itself): only
    // those places are tried, with '/' paths found a component at a time.
    for (std::size_t pos = 0; pos <= last; ++pos) {
      if (separator == '/') {
        pos = path.find('/', pos);
        if (pos > last) break;
      } else if (folded(path[pos], separator) != '/') {
        continue;
      }
      if (matches_at(path, pos, pattern, separator)) return pos;
    }
    return std::string_view::npos;
  }
  for (std::size_t pos = 0; pos <= last; ++pos)
    if (matches_at(path, pos, pattern, separator)) return pos;
  return std::string_view::npos;
}

// A rule that matches only where a component begins, with at least one letter of it.
bool starts_a_component(std::string_view pattern) { return pattern.size() > 1 && pattern.front() == '/'; }

// The first rule of `rules` that matches `path`, in table order, and where its match begins.
// A developer file meets five rules: rather than a search of the path per rule, the path is read
// once, and at each separator only the rules whose next letter follows are tried.
std::optional<std::pair<const Rule*, std::size_t>> first_rule_match(std::string_view path, std::span<const Rule> rules,
                                                                    char separator) {
  // Where each rule first matches; only a rule before the earliest one matched so far can still
  // decide.
  std::size_t first[most_rules];
  std::size_t deciding = rules.size();
  bool separator_rules = false;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    const std::string_view pattern = rules[r].pattern;
    if (starts_a_component(pattern)) {
      first[r] = std::string_view::npos;
      separator_rules = true;
      continue;
    }
    first[r] = find_folded(path, pattern, separator);
    if (first[r] != std::string_view::npos) deciding = std::min(deciding, r);
  }
  for (std::size_t pos = 0; separator_rules && deciding > 0 && pos + 1 < path.size(); ++pos) {
    if (path[pos] != separator && path[pos] != '/') continue;
    const unsigned char next = folded(path[pos + 1], separator);
    for (std::size_t r = 0; r < deciding; ++r) {
      const std::string_view pattern = rules[r].pattern;
      if (first[r] != std::string_view::npos || !starts_a_component(pattern) ||
          static_cast<unsigned char>(pattern[1]) != next || pos + pattern.size() > path.size() ||
          !matches_at(path, pos, pattern, separator))
        continue;
      first[r] = pos;
      deciding = r;
    }
  }
  for (std::size_t r = 0; r < rules.size(); ++r)
    if (first[r] != std::string_view::npos) return std::pair{&rules[r], first[r]};
  return std::nullopt;
}

std::optional<Group> video_folder(std::string_view path, char separator) {
  const std::size_t last = path.rfind(separator);
  if (last == std::string_view::npos) return std::nullopt;
  return Group{video_label, path.substr(0, last)};
}

std::string_view group_folder(std::string_view path, std::size_t match_end, Reach reach, char separator) {
  if (reach == Reach::extend) {
    for (std::size_t i = match_end; i < path.size(); ++i)
      if (folded(path[i], separator) == '/') return path.substr(0, i);
  }
  return path.substr(0, match_end - 1);
}

bool ends_in_container(std::string_view folder) {
  return folder.ends_with("Caches") || folder.ends_with("common") || folder.ends_with("DerivedData");
}

// Whether `folder` has the components of `root` as its first components (or is the root).
bool lies_under(std::string_view folder, std::string_view root, char separator) {
  while (!root.empty() && root.back() == separator) root.remove_suffix(1);
  if (!folder.starts_with(root)) return false;
  return folder.size() == root.size() || folder[root.size()] == separator;
}

struct GroupKey {
  std::string_view label;
  std::string_view folder;
  bool operator==(const GroupKey&) const = default;
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& k) const {
    const std::hash<std::string_view> h;
    return h(k.folder) ^ (h(k.label) * 0x100000001b3u);
  }
};

struct Totals {
  uint64_t bytes = 0;
  uint64_t files = 0;
};
using TotalsTable = std::unordered_map<GroupKey, Totals, GroupKeyHash>;

// A long list is read in parts of about this many items or more (at most eight).
constexpr std::size_t min_part_items = 8192;

}  // namespace

void append_json_text(std::string& out, const InsightGroup& group) {
  out += R"({"kind":)";
  append_json_string(out, group.kind);
  out += R"(,"path":)";
  append_json_string(out, group.path);
  out += R"(,"bytes":)";
  out += std::to_string(group.bytes);
  out += R"(,"files":)";
  out += std::to_string(group.files);
  out.push_back('}');
}

std::optional<Group> insight_group(const scan::ScanItem& item, char separator) {
  const std::string_view path = item.path;
  if (item.cat == Category::movies_video) return video_folder(path, separator);
  const auto match = first_rule_match(path, rules_for(item.cat), separator);
  if (!match) return std::nullopt;
  const Rule& rule = *match->first;
  return Group{rule.label, group_folder(path, match->second + rule.pattern.size(), rule.reach, separator)};
}

std::optional<Group> insight_for_item(const scan::ScanItem& item, char separator) {
  if (item.cat != Category::games && item.cat != Category::caches && item.cat != Category::developer)
    return std::nullopt;
  const std::optional<Group> group = insight_group(item, separator);
  if (!group || group->second == item.path || ends_in_container(group->second)) return std::nullopt;
  return group;
}

std::vector<InsightGroup> collect_insights(const std::vector<scan::ScanItem>& items, std::string_view root,
                                           char separator) {
  // The list is read in parts side by side, each summing into a table of its own, and the
  // tables are joined: matching the rules costs far more per item than adding to a total. Most
  // of that is reading the paths, which in size order lie scattered: they are fetched ahead.
  const std::size_t count = items.size();
  const std::size_t part_items = part_length(count, min_part_items);
  std::vector<TotalsTable> parts(count == 0 ? 0 : (count - 1) / part_items + 1);
  run_parts(parts.size(), [&](std::size_t p) {
    TotalsTable& totals = parts[p];
    for (std::size_t i = p * part_items, end = std::min(count, (p + 1) * part_items); i < end; ++i) {
      if (i + scan::path_prefetch_distance < end) {
        const scan::ScanItem& ahead = items[i + scan::path_prefetch_distance];
        if (groups_by_path(ahead.cat)) scan::prefetch_path(ahead, SIZE_MAX);
      }
      const scan::ScanItem& item = items[i];
      const std::optional<Group> group = insight_group(item, separator);
      if (!group || !lies_under(group->second, root, separator)) continue;
      Totals& t = totals[GroupKey{group->first, group->second}];
      t.bytes += item.size;
      t.files += 1;
    }
  });
  TotalsTable totals = parts.empty() ? TotalsTable{} : std::move(parts.front());
  for (std::size_t p = 1; p < parts.size(); ++p) {
    for (const auto& [key, t] : parts[p]) {
      Totals& sum = totals[key];
      sum.bytes += t.bytes;
      sum.files += t.files;
    }
  }
  std::vector<InsightGroup> groups;
  groups.reserve(totals.size());
  for (const auto& [key, t] : totals)
    groups.push_back(InsightGroup{std::string(key.label), std::string(key.folder), t.bytes, t.files});
  sort_insight_groups(groups);
  return groups;
}

void sort_insight_groups(std::vector<InsightGroup>& groups) {
  std::sort(groups.begin(), groups.end(),
            [](const InsightGroup& a, const InsightGroup& b) { return a.bytes > b.bytes; });
}

}  // namespace sorvane::insights
