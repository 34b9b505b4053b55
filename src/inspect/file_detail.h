#pragma once
// The facts and the preview of one checked file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/metadata.h"

namespace sorvane::inspect {

struct FileDetail {
  uint64_t logical = 0;
  std::optional<uint64_t> allocated;
  std::optional<uint64_t> exclusive;
  std::optional<int64_t> created;   // Unix seconds; absent before 1970 or when not kept
  std::optional<int64_t> modified;  // Unix seconds; absent before 1970
  bool readonly = false;
  std::optional<std::string> text;   // the excerpt of a text type
  std::optional<std::string> image;  // base64 PNG of an image type
};

// {logical, allocated, exclusive, created, modified, readonly, text, image}.
Json to_json(const FileDetail& detail);

enum class PreviewKind { none, text, image };

// The preview kind of a file name, by its extension lower-cased.
PreviewKind preview_kind(std::string_view path);

inline constexpr std::size_t text_excerpt_limit = 32'768;
inline constexpr uint64_t image_preview_max_length = 67'108'864;
inline constexpr uint32_t detail_picture_side = 1'280;

// The detail of `path` from the metadata its check returned. Never fails: a preview that cannot
// be made stays null. The file is opened at most once and only when it is still the checked
// file. Reads the file: call with no lock held.
FileDetail file_preview(const std::string& path, const platform::Metadata& checked);

}  // namespace sorvane::inspect
