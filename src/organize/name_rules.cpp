/*
 * Decides which names and folders a plan may use, by text rules on names and paths and by metadata
 * reads on folders. Names are checked as bytes, then as code points, then against the device
 * stems. Paths are compared through components, which works on the text alone and keeps ".." as an
 * ordinary component, so links and ".." are not resolved. The folder tests go through the given
 * file system and lean to refusal: a failed read makes a folder not ordinary, or makes it count as
 * a mount point.
 */
#include "organize/name_rules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace sorvane::organize {
namespace {

// Counted in bytes, not characters: 85 three-byte characters fit exactly, 86 make 258 bytes and
// are refused.
constexpr std::size_t max_name_bytes = 255;

// Entries must be in upper case, because is_device_stem raises the stem before it compares.
constexpr std::array<std::string_view, 6> reserved_stems{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 6> package_endings{".app",          ".bundle",    ".photoslibrary",
                                                          ".photolibrary", ".framework", ".pvm"};
// Tested in this order: ".tar.lz" must not win over ".tar.lz4", which ends differently anyway.
constexpr std::array<std::string_view, 7> compound_extensions{".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
                                                              ".tar.lz", ".tar.lz4", ".tar.br"};
// The same six extensions as package_endings, without the dot that folder_extension cuts off; a
// change to one list belongs in the other too.
constexpr std::array<std::string_view, 6> package_folder_extensions{"app",       "pvm",          "bundle",
                                                                    "framework", "photolibrary", "photoslibrary"};
// The digits of a numbered device: 1 to 9 and the superscripts one, two and three (U+00B9,
// U+00B2, U+00B3), which Windows reads as the same port numbers.
constexpr std::array<std::string_view, 12> device_numbers{"1", "2", "3", "4",        "5",        "6",
                                                          "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

// Bytes outside a to z pass unchanged, so the UTF-8 superscripts in device_numbers still match
// after the stem is raised.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_forbidden_character(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  // The range test must come before the cast: U+013A cut to one byte would be 0x3A, a colon, and a
  // harmless letter would be refused.
  return c < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// The code points of valid UTF-8 `name`, in order.
std::vector<char32_t> code_points(std::string_view name) {
  std::vector<char32_t> out;
  // next_code_point moves i forward itself, which is why the loop has no step.
  for (std::size_t i = 0; i < name.size();) out.push_back(next_code_point(name, i));
  return out;
}

bool is_device_stem(std::string_view name) {
  // The stem ends at the first dot, so "con.tar.gz" gives "CON" and is refused; without a dot the
  // whole name is the stem.
  std::string stem(name.substr(0, name.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), ascii_upper);
  return std::find(reserved_stems.begin(), reserved_stems.end(), stem) != reserved_stems.end() ||
         is_numbered_device(stem);
}

// Path components, a leading separator kept as a component of its own so that "/a" and "a"
// differ; empty and "." components are left out.
std::vector<std::string_view> components(std::string_view path) {
  // "//a/./b/" gives "/", "a", "b". The parts are views into `path`, whose text must outlive them.
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == platform::path_separator) out.push_back(path.substr(0, 1));
  while (!path.empty()) {
    const auto cut = path.find(platform::path_separator);
    const std::string_view part = path.substr(0, cut);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
    if (!part.empty() && part != ".") out.push_back(part);
  }
  return out;
}

// The text after the last dot of a folder's own name; none for names such as ".app" and "..".
std::optional<std::string_view> folder_extension(std::string_view name) {
  // "My.App" gives "App" and "a." gives an empty extension, which has_package_extension refuses to
  // match.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

bool has_package_extension(std::string_view name) {
  const auto ext = folder_extension(name);
  if (!ext || ext->empty() || !is_valid_utf8(*ext)) return false;
  const std::string lowered = lower_ascii(*ext);
  return std::find(package_folder_extensions.begin(), package_folder_extensions.end(), lowered) !=
         package_folder_extensions.end();
}

}  // namespace

bool is_valid_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_bytes) return false;
  // This must precede code_points, which needs valid UTF-8; the empty test above makes the front
  // and back calls valid.
  if (!is_valid_utf8(name)) return false;
  if (name.front() == '.' || name.back() == '.') return false;
  const std::vector<char32_t> chars = code_points(name);
  if (is_unicode_white_space(chars.front()) || is_unicode_white_space(chars.back())) return false;
  if (std::any_of(chars.begin(), chars.end(), is_forbidden_character)) return false;
  return !is_device_stem(name);
}

bool is_numbered_device(std::string_view upper_stem) {
  if (!upper_stem.starts_with("COM") && !upper_stem.starts_with("LPT")) return false;
  // "COM10" leaves "10" and "COM" leaves nothing; neither is in the list, so both are ordinary
  // names.
  const std::string_view number = upper_stem.substr(3);
  return std::find(device_numbers.begin(), device_numbers.end(), number) != device_numbers.end();
}

bool is_package_name(std::string_view name) {
  const std::string lowered = lower_ascii(name);
  return std::any_of(package_endings.begin(), package_endings.end(),
                     [&](std::string_view ending) { return std::string_view(lowered).ends_with(ending); });
}

std::string_view kept_extension(std::string_view name) {
  const std::string lowered = lower_ascii(name);
  for (std::string_view ending : compound_extensions)
    if (std::string_view(lowered).ends_with(ending)) return name.substr(name.size() - ending.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot);
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == platform::path_separator; }

bool same_folder(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool is_same_or_inside(std::string_view path, std::string_view folder) {
  const auto inner = components(path);
  const auto outer = components(folder);
  // The size test keeps std::equal from reading past the shorter path. "/a/b" is inside "/a",
  // "/ab" is not.
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool is_ordinary_folder(const std::string& path, platform::FileSystem& fs) {
  if (!is_absolute_path(path)) return false;
  std::string level = path;
  for (;;) {
    auto meta = fs.metadata(level);
    if (!meta || !platform::is_plain_folder(meta->attributes)) return false;
    // Tested at each level, so "/x/My.app/y" is refused although "y" has no extension of its own.
    if (has_package_extension(platform::file_name(level))) return false;
    std::string up = platform::parent_path(level);
    if (up.empty() || up == level) return true;
    level = std::move(up);
  }
}

bool is_mount_point_in(const std::string& base, const platform::Metadata& m, platform::FileSystem& fs) {
  auto above = fs.metadata(base);
  return !above || platform::is_mount_point_below(m, above->volume);
}

}  // namespace sorvane::organize
