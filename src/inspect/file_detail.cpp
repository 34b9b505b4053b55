/*
 * Builds the detail of one file from metadata obtained earlier and turns it into JSON. Sizes,
 * times and the read-only flag come straight from that metadata; the file's content is wanted only
 * when the extension selects a text or image preview. The same metadata travels on to the preview
 * step, where the text path compares it with the opened file before reading. A preview that fails
 * leaves its field empty while the other facts still go out.
 */
#include "inspect/file_detail.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "inspect/thumbnail.h"
#include "inspect/verify.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sorvane::inspect {
namespace {

constexpr std::array<std::string_view, 16> text_extensions{
    "md", "rs", "ts", "js", "py", "txt", "log", "csv", "css", "xml", "yml", "json", "html", "toml", "yaml", "swift"};
constexpr std::array<std::string_view, 3> image_extensions{"png", "jpg", "jpeg"};

std::optional<std::string> text_excerpt(const std::string& path, const platform::Metadata& checked) {
  auto file = platform::open_user_file(path);
  if (!file) return std::nullopt;
  auto opened = file->metadata();
  // The path may lead to a different file by now, so the comparison uses the metadata of the open
  // handle that is read below.
  if (!opened || !same_checked_file(*opened, checked)) return std::nullopt;
  std::string bytes(text_excerpt_limit, '\0');
  auto n = file->read_full(bytes.data(), bytes.size());
  if (!n) return std::nullopt;
  // Drops the unused zero padding of a short file; otherwise the NUL test below would reject it.
  bytes.resize(*n);
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return lossy_utf8(bytes);
}

}  // namespace

Json to_json(const FileDetail& d) {
  Json j = Json::object();
  j["logical"] = d.logical;
  j["allocated"] = or_null(d.allocated);
  j["exclusive"] = or_null(d.exclusive);
  j["created"] = or_null(d.created);
  j["modified"] = or_null(d.modified);
  j["readonly"] = d.readonly;
  j["text"] = or_null(d.text);
  j["image"] = or_null(d.image);
  return j;
}

PreviewKind preview_kind(std::string_view path) {
  const std::string_view name = platform::file_name(path);
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension: ".json" gives none, while "a.tar.md" is judged by
  // "md".
  if (dot == std::string_view::npos || dot == 0) return PreviewKind::none;
  const std::string ext = lower_ascii(name.substr(dot + 1));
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
      // The limit is inclusive. Text needs no such test because its excerpt reads a bounded
      // prefix.
      if (checked.length <= image_preview_max_length) d.image = image_thumbnail(path, detail_picture_side, &checked);
      break;
    case PreviewKind::none:
      break;
  }
  return d;
}

}  // namespace sorvane::inspect
