#pragma once
// Storage categories: the eleven fixed labels a measured file is sorted into.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

// storage_category for the files of a walk, which come folder by folder: the folder rules are
// read from a folder's part of the path once for all of its files. One thread at a time.
class CategoryRules {
 public:
  explicit CategoryRules(char separator = platform::path_separator);

  // storage_category(path, separator), for a file whose name begins at `name_start` of `path`.
  Category of(std::string_view path, std::size_t name_start);

 private:
  char separator_;
  std::string folder_;  // the folder part whose patterns are `folder_hits_`
  unsigned folder_hits_ = 0;
  bool folder_ascii_ = false;
  bool folder_known_ = false;
};

}  // namespace sorvane::scan
