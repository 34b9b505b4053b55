#pragma once
// The storage map's contents below one folder: the largest matching files as they are, the rest
// folded into one summary entry per sub-folder and category.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_item.h"

namespace sorvane::scan {

// Matching files a preview gives as they are before it starts folding.
inline constexpr std::size_t preview_single_limit = 4096;

// Whether `item` lies below the folder `folder_prefix` (trailing separators ignored; exact,
// case-sensitive text), directly in it when `direct`, with the label `category` when one is given
// (a text that is no label matches nothing). `separator` is the separator of the path texts. Pure.
bool folder_match(const ScanItem& item, std::string_view folder_prefix, std::optional<std::string_view> category,
                  bool direct, char separator = platform::path_separator);

// The first `preview_single_limit` matching items in list order, then one summary entry per
// (first sub-folder or none, category) of the later matches, in no defined order. Pure; the caller
// holds whatever lock guards `items`. Never fails: nothing matching gives an empty list.
std::vector<ScanItem> preview_items(const std::vector<ScanItem>& items, std::string_view folder_prefix,
                                    std::optional<std::string_view> category, bool direct,
                                    char separator = platform::path_separator);

}  // namespace sorvane::scan
