#include "cleanup/disk_checks.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scan/tree_walker.h"

namespace sorvane::cleanup {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Metadata;
using platform::Result;

constexpr std::string_view manifest_prefix = "appmanifest_";
constexpr std::string_view manifest_suffix = ".acf";

Result<Metadata> unlinked_metadata(platform::FileSystem& fs, const std::string& path) {
  auto m = fs.metadata(path);
  if (!m) return m.error();
  if (platform::is_link_or_placeholder(m->attributes))
    return Error{ErrorKind::access_denied, path + " is a link or a placeholder"};
  return m;
}

bool folded_equal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return lower(x) == lower(y);
  });
}

// The id in a manifest's file name "appmanifest_<id>.acf"; nullopt for any other name or id 0.
std::optional<uint32_t> manifest_name_id(std::string_view name) {
  if (name.size() < 16 || !name.starts_with(manifest_prefix) || !name.ends_with(manifest_suffix)) return std::nullopt;
  const auto id =
      parse_u32(name.substr(manifest_prefix.size(), name.size() - manifest_prefix.size() - manifest_suffix.size()));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

// The text of the manifest that was checked: the opened file must be the same file, and a file
// that grew past its checked length since is passed over rather than read further.
std::optional<std::string> read_manifest(const std::string& path, const Metadata& checked) {
  auto handle = platform::open_user_file(path);
  if (!handle) return std::nullopt;
  auto opened = handle->metadata();
  if (!opened || opened->volume != checked.volume || opened->file_index != checked.file_index) return std::nullopt;
  std::string text(checked.length + 1, '\0');
  auto read = handle->read_full(text.data(), text.size());
  if (!read || *read > checked.length) return std::nullopt;
  text.resize(*read);
  return text;
}

// Whether the manifest at `path` names `folder_name` as its install folder under `id`. The file
// is opened only after its metadata shows a small plain file, and opened without blocking, so a
// FIFO or a link named like a manifest is passed over.
bool manifest_matches(platform::FileSystem& fs, const std::string& path, std::string_view folder_name, uint32_t id) {
  auto m = guarded_metadata(path, fs);
  if (!m || m->is_directory() || m->length >= manifest_size_limit) return false;
  const auto text = read_manifest(path, *m);
  if (!text || !is_valid_utf8(*text)) return false;
  const auto installdir = acf_value(*text, "installdir");
  if (!installdir || *installdir != folder_name) return false;
  const auto appid = acf_value(*text, "appid");
  if (!appid) return false;
  const auto parsed = parse_u32(*appid);
  return parsed && *parsed == id;
}

bool is_steam_game_folder(const std::string& game_folder) {
  const auto common = parent_folder(game_folder);
  if (!common || !folded_equal(platform::file_name(*common), "common")) return false;
  const auto steamapps = parent_folder(*common);
  return steamapps && folded_equal(platform::file_name(*steamapps), "steamapps");
}

}  // namespace

std::optional<std::string> parent_folder(std::string_view path) {
  const auto slash = path.rfind(platform::path_separator);
  if (slash == std::string_view::npos || path.size() == 1) return std::nullopt;
  std::string parent = platform::parent_path(path);
  // A Windows drive root ("C:\", "\\?\C:\") has no parent text, as "/" has none.
  if (parent.empty()) return std::nullopt;
  return parent;
}

Result<Metadata> guarded_metadata(const std::string& path, platform::FileSystem& fs) {
  for (auto folder = parent_folder(path); folder; folder = parent_folder(*folder)) {
    if (auto m = unlinked_metadata(fs, *folder); !m) return m.error();
  }
  return unlinked_metadata(fs, path);
}

std::optional<uint64_t> newest_file_time(const std::string& folder, platform::FileSystem& fs) {
  scan::TreeWalker walker(fs, folder, std::nullopt);
  std::optional<uint64_t> newest;
  while (walker.next()) {
    if (walker.is_error() || !walker.metadata()) return std::nullopt;
    const Metadata& m = *walker.metadata();
    if (platform::is_link_or_placeholder(m.attributes)) return std::nullopt;
    if (m.is_directory()) continue;
    const auto seconds = platform::unix_seconds_since_1970(m.last_write);
    if (!seconds) return std::nullopt;
    newest = std::max(newest.value_or(0), static_cast<uint64_t>(*seconds));
  }
  return newest;
}

std::optional<uint32_t> steam_app_id(const std::string& game_folder, platform::FileSystem& fs) {
  if (!is_steam_game_folder(game_folder)) return std::nullopt;
  auto game = guarded_metadata(game_folder, fs);
  if (!game || !game->is_directory()) return std::nullopt;
  const std::string steamapps = *parent_folder(*parent_folder(game_folder));
  auto listing = fs.open_directory(steamapps);
  if (!listing) return std::nullopt;
  const std::string_view folder_name = platform::file_name(game_folder);
  std::optional<uint32_t> found;
  for (;;) {
    auto entry = (*listing)->next();
    if (!entry) return std::nullopt;
    if (!entry->has_value()) break;
    const auto id = manifest_name_id((*entry)->name);
    if (!id || !manifest_matches(fs, platform::join_path(steamapps, (*entry)->name), folder_name, *id)) continue;
    // Two manifests claiming one folder leave it unclear which game would be removed.
    if (found) return std::nullopt;
    found = id;
  }
  return found;
}

std::optional<std::string_view> acf_value(std::string_view text, std::string_view key) {
  for (;;) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    std::size_t quotes[4];
    int found = 0;
    for (std::size_t i = 0; i < line.size() && found < 4; ++i)
      if (line[i] == '"') quotes[found++] = i;
    if (found >= 3 && folded_equal(line.substr(quotes[0] + 1, quotes[1] - quotes[0] - 1), key)) {
      const std::size_t start = quotes[2] + 1;
      return found == 4 ? line.substr(start, quotes[3] - start) : line.substr(start);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool refresh_candidate_metadata(CleanupCandidate& c, platform::FileSystem& fs) {
  auto m = guarded_metadata(c.path, fs);
  if (!m) return false;
  if (!c.item ? !m->is_directory() : (m->is_directory() || m->length != c.item->logical)) return false;
  if (c.kind == rust_debug_kind) {
    // A build folder counts as used when something inside it was last built, not when the
    // folder itself changed.
    c.modified = newest_file_time(c.path, fs);
    return c.modified.has_value();
  }
  if (c.kind == steam_games_kind) c.steam = steam_app_id(c.path, fs);
  const auto seconds = platform::unix_seconds_since_1970(m->last_write);
  c.modified = seconds ? std::optional<uint64_t>(static_cast<uint64_t>(*seconds)) : std::nullopt;
  return true;
}

}  // namespace sorvane::cleanup
