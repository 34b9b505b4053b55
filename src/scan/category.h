#pragma once
// Storage categories: the eleven fixed labels a measured file is sorted into.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/paths.h"

namespace sorvane::scan {

enum class Category : uint8_t {
  ios_backups,
  games,
  disk_images,
  photos,
  developer,
  caches,
  movies_video,
  music,
  archives_installers,
  documents,
  other,
};

inline constexpr std::array<std::string_view, 11> category_labels{
    "iOS backups",    "Games", "Disk images",           "Photos",    "Developer", "Caches",
    "Movies & video", "Music", "Archives & installers", "Documents", "Other",
};

inline std::string_view label(Category c) { return category_labels[static_cast<std::size_t>(c)]; }

// The category whose label is exactly `text`; nullopt for any other text.
std::optional<Category> category_from_label(std::string_view text);

// The category of a file from its full path alone. `separator` is the path separator of the
// text (the platform's for real paths; '\\' lets Windows-form examples be checked as written).
// Pure: no I/O, no lock, callable from any thread.
Category storage_category(std::string_view path, char separator = platform::path_separator);

}  // namespace sorvane::scan
