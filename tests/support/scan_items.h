#pragma once
// Scan items for tests: from a real file's length, or with a length given.
#include <cstdint>
#include <string>

#include "platform/metadata.h"
#include "scan/scan_item.h"

namespace sorvane::testing {

// The item of the file at `path`, measured by its metadata (the file must exist).
inline scan::ScanItem item_of(const std::string& path, scan::Category cat = scan::Category::other) {
  const auto m = platform::read_metadata(path);
  return scan::ScanItem{path, m->length, m->length, false, cat};
}

// An item of `logical` bytes (allocated alike) that need not exist on disk.
inline scan::ScanItem file_item(const std::string& path, uint64_t logical,
                                scan::Category cat = scan::Category::documents) {
  return scan::ScanItem{path, logical, logical, false, cat};
}

}  // namespace sorvane::testing
