#include "inspect/file_detail.h"

#include <algorithm>
#include <array>
#include <utility>

#include "inspect/thumbnail.h"
#include "inspect/verify.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sorvane::inspect {
namespace {

constexpr std::array<std::string_view, 16> text_extensions{
    "md", "rs", "ts", "js", "py", "txt", "log", "csv", "css", "xml", "yml", "json", "html", "toml", "yaml", "swift"};
constexpr std::array<std::string_view, 3> image_extensions{"png", "jpg", "jpeg"};

Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

std::optional<std::string> text_excerpt(const std::string& path, const platform::Metadata& checked) {
  auto file = platform::open_user_file(path);
  if (!file) return std::nullopt;
  auto opened = file->metadata();
  if (!opened || !same_checked_file(*opened, checked)) return std::nullopt;
  std::string bytes(text_excerpt_limit, '\0');
  auto n = file->read_full(bytes.data(), bytes.size());
  if (!n) return std::nullopt;
  bytes.resize(*n);
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return lossy_utf8(bytes);
}

// The next sequence of `s`: its byte count and whether it is valid UTF-8. An invalid one is the
// longest start of a possible sequence (at least one byte), replaced by a single U+FFFD.
std::pair<std::size_t, bool> next_sequence(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, true};
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong forms
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  for (; i < len && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {i, false};
  }
  return {i, i == len};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto [len, valid] = next_sequence(bytes);
    if (valid)
      out.append(bytes.substr(0, len));
    else
      out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(len);
  }
  return out;
}

Json to_json(const FileDetail& d) {
  Json j = Json::object();
  j["logical"] = d.logical;
  j["allocated"] = optional_json(d.allocated);
  j["exclusive"] = optional_json(d.exclusive);
  j["created"] = optional_json(d.created);
  j["modified"] = optional_json(d.modified);
  j["readonly"] = d.readonly;
  j["text"] = optional_json(d.text);
  j["image"] = optional_json(d.image);
  return j;
}

PreviewKind preview_kind(std::string_view path) {
  const std::string_view name = platform::file_name(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return PreviewKind::none;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (std::find(text_extensions.begin(), text_extensions.end(), ext) != text_extensions.end()) return PreviewKind::text;
  if (std::find(image_extensions.begin(), image_extensions.end(), ext) != image_extensions.end())
    return PreviewKind::image;
  return PreviewKind::none;
}

FileDetail file_preview(const std::string& path, const platform::Metadata& checked) {
  FileDetail d;
  d.logical = checked.length;
  if (checked.creation) d.created = platform::unix_seconds_since_1970(*checked.creation);
  d.modified = platform::unix_seconds_since_1970(checked.last_write);
  d.readonly = (checked.attributes & platform::attr::read_only) != 0;
  switch (preview_kind(path)) {
    case PreviewKind::text:
      d.text = text_excerpt(path, checked);
      break;
    case PreviewKind::image:
      if (checked.length <= image_preview_max_length) d.image = image_thumbnail(path, detail_picture_side, &checked);
      break;
    case PreviewKind::none:
      break;
  }
  return d;
}

}  // namespace sorvane::inspect
