/*
 * Decides whether a path still names what the scan measured, and answers success or one fixed
 * sentence. The file check finds the path among the items, compares fresh metadata with the item,
 * then walks up the parent folders looking for links. The folder check compares paths component by
 * component and hands whatever is not a plain folder to the file check. No state is kept between
 * calls.
 */
#include "inspect/verify.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/paths.h"

namespace sorvane::inspect {
namespace {

using platform::Error;
using platform::ErrorKind;

Error sentence(const char* text) { return Error{ErrorKind::other, text}; }

// Every folder from `folder` up to the top of the path must be readable and neither a link nor a
// placeholder; the walk goes past the scan's root, since a link above it redirects the file too.
bool folders_are_local(std::string folder, platform::FileSystem& fs) {
  while (!folder.empty()) {
    auto meta = fs.metadata(folder);
    if (!meta || platform::is_link_or_placeholder(meta->attributes)) return false;
    std::string up = platform::parent_path(folder);
    // The top of a path may be its own parent; without this test the walk would loop there
    // forever.
    if (up == folder) break;
    folder = std::move(up);
  }
  return true;
}

// Path components in order, empty and "." components passed over as path comparison does.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}

  std::optional<std::string_view> next() {
    while (!rest_.empty()) {
      const auto pos = rest_.find(platform::path_separator);
      const std::string_view part = rest_.substr(0, pos);
      // With no separator left the whole rest is the last part, and emptying it ends the next
      // call. With "/" as separator, "/a//./b" gives "a", then "b".
      rest_.remove_prefix(pos == std::string_view::npos ? rest_.size() : pos + 1);
      if (!part.empty() && part != ".") return part;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  Components parts(path);
  while (auto part = parts.next()) out.push_back(*part);
  return out;
}

// Read lazily, so testing every item of a scan allocates nothing per item.
bool starts_with_components(std::string_view path, const std::vector<std::string_view>& prefix) {
  Components parts(path);
  // Whole components are compared, so "/ab" does not start with "/a". A path that runs out first
  // yields nullopt, which equals no wanted part; an empty prefix matches every path.
  for (std::string_view want : prefix)
    if (parts.next() != want) return false;
  return true;
}

// Both bits are needed: a reparse point whose tag is not a name surrogate does not count as a link
// here.
bool is_link(const platform::Metadata& m) {
  return (m.attributes & platform::attr::reparse_point) != 0 &&
         (m.reparse_tag & platform::reparse_tag_name_surrogate_bit) != 0;
}

bool folder_holds_an_item(std::string_view folder, std::span<const scan::ScanItem> items) {
  const auto prefix = components(folder);
  return std::any_of(items.begin(), items.end(),
                     [&](const scan::ScanItem& item) { return starts_with_components(item.path, prefix); });
}

}  // namespace

platform::Result<platform::Metadata> verify_scanned_file(const std::string& path, std::span<const scan::ScanItem> items,
                                                         platform::FileSystem& fs) {
  // The text must match exactly, unlike the component comparison used for folders: a doubled
  // separator is enough to miss the item.
  const auto item =
      std::find_if(items.begin(), items.end(), [&](const scan::ScanItem& i) { return !i.summary && i.path == path; });
  if (item == items.end()) return sentence(outside_scan_text);
  auto meta = fs.metadata(path);
  if (!meta) return sentence(file_unavailable_text);
  if (!platform::is_plain_file(meta->attributes) || meta->length != item->logical) return sentence(file_changed_text);
  if (!folders_are_local(platform::parent_path(path), fs)) return sentence(file_changed_text);
  return meta;
}

platform::Result<void> verify_scanned_folder(const std::string& path, const std::string& root,
                                             std::span<const scan::ScanItem> items, platform::FileSystem& fs) {
  const auto parts = components(path);
  // Splitting drops the leading separator, so "home/a" and "/home/a" give the same parts and this
  // has to be tested apart. ".." is refused because "/root/../x" begins with the parts of "/root"
  // yet leads out of it.
  const bool absolute = !path.empty() && path.front() == platform::path_separator;
  const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (!absolute || climbs || !starts_with_components(path, components(root))) return sentence(folder_outside_text);

  auto meta = fs.metadata(path);
  if (meta && meta->is_directory() && !is_link(*meta)) {
    // The walk starts at the folder itself, so it is checked along with its parents. A folder with
    // no scanned item below it is refused even when it exists.
    if (!folder_holds_an_item(path, items) || !folders_are_local(path, fs)) return sentence(folder_unavailable_text);
    return {};
  }
  auto file = verify_scanned_file(path, items, fs);
  if (!file) return file.error();
  return {};
}

// The length also catches a file that grew or shrank in place and so kept its volume and index.
bool same_checked_file(const platform::Metadata& opened, const platform::Metadata& checked) {
  return opened.volume == checked.volume && opened.file_index == checked.file_index && opened.length == checked.length;
}

}  // namespace sorvane::inspect
