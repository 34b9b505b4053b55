#include <sys/mman.h>

#include <limits>

#include "platform/files.h"
#include "platform/os_error.h"

namespace sorvane::platform {

// The descriptor is closed as soon as the mapping exists; the mapping keeps the file itself.
Result<MappedFile> MappedFile::map(const std::string& path) {
  auto handle = open_user_file(path);
  if (!handle) return handle.error();
  auto meta = handle->metadata();
  if (!meta) return meta.error();
  if (meta->length == 0) return MappedFile(nullptr, 0);
  if (meta->length > std::numeric_limits<std::size_t>::max())
    return Error{ErrorKind::invalid_input, "file is too large"};
  const auto size = static_cast<std::size_t>(meta->length);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle->fd(), 0);
  if (data == MAP_FAILED) return last_os_error();
  return MappedFile(static_cast<const uint8_t*>(data), size);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace sorvane::platform
