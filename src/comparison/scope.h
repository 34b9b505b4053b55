#pragma once
// Which files of the current scan a duplicate search looks at.
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/scan_item.h"

namespace sorvane::comparison {

// "All files" takes every item; "Documents", "Photos", "Videos", "Apple Music" take the items
// whose file name alone classifies as that category (never a stored "iOS backups" item); any
// other text, letter case included, takes nothing. Pure.
bool matches_scope(std::string_view scope, const scan::ScanItem& item);

// Indices of the items that matches_scope takes, in item-list order. Pure.
std::vector<uint64_t> scope_candidates(const std::vector<scan::ScanItem>& items, std::string_view scope);

}  // namespace sorvane::comparison
