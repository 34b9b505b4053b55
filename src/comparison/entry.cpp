/*
 * Opens scanned files, tells whether a path still leads to the recorded file, and supplies aligned
 * memory for reading.
 */
#include "comparison/entry.h"

#include <cstring>
#include <new>

namespace sorvane::comparison {
std::optional<platform::OpenedEntry> open_entry(const scan::ScanItem& item, platform::FileSystem& fs) {
  if (item.summary) return std::nullopt;
  return platform::open_entry(item.path.str(), item.logical, fs);
}

bool reopens_as(const scan::ScanItem& item, const platform::FileIdentity& expected) {
  auto again = open_entry(item);
  return again && again->identity == expected;
}

bool read_exactly(const platform::FileHandle& handle, void* buffer, std::size_t size) {
  auto n = handle.read_full(buffer, size);
  // A file that ends early gives a smaller count without an error, so both are tested.
  return n && *n == size;
}

ReadBuffer::ReadBuffer(std::size_t size)
    : data_(static_cast<unsigned char*>(::operator new[](size, std::align_val_t{4096}))) {
  std::memset(data_, 0, size);
}

// The alignment must match the one used in the constructor's allocation.
ReadBuffer::~ReadBuffer() { ::operator delete[](data_, std::align_val_t{4096}); }

}  // namespace sorvane::comparison
