#pragma once
// The guarded opener for a scan item, and the SHA-256 context the searches reuse.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/identity.h"
#include "platform/sha256.h"
#include "scan/scan_item.h"

namespace sorvane::comparison {

// platform::open_entry of the item's path and logical length; a summary item is refused before
// the disk is touched. nullopt means the file must not be read.
std::optional<platform::OpenedEntry> open_entry(const scan::ScanItem& item,
                                                platform::FileSystem& fs = platform::native_file_system());

// open_entry that succeeds only with exactly `expected`; the handle is closed at once.
bool reopens_as(const scan::ScanItem& item, const platform::FileIdentity& expected);

// Reads exactly `size` bytes; false on a read error or an early end of file.
bool read_exactly(const platform::FileHandle& handle, void* buffer, std::size_t size);

// A zero-filled, page-aligned read buffer. The kernel copies file data into an aligned buffer
// several times faster than into one off by a few bytes, which is what plain new[] gives.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t size);
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  unsigned char* data() const { return data_; }

 private:
  unsigned char* data_;
};

using Digest = platform::Sha256Digest;
using Sha256 = platform::Sha256;

}  // namespace sorvane::comparison
