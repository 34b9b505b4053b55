#pragma once
// Opening user files safely, temp files in a folder, and the two kinds of moves into place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/metadata.h"

namespace sorvane::platform {

// An open file descriptor, closed on destruction. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Metadata of the open file itself.
  Result<Metadata> metadata() const;
  // Reads up to `size` bytes; 0 at end of file. Retries on EINTR.
  Result<std::size_t> read(void* buffer, std::size_t size) const;
  // Reads until `size` bytes or end of file; the count actually read.
  Result<std::size_t> read_full(void* buffer, std::size_t size) const;
  // Writes all of `data`.
  Result<void> write_all(std::string_view data) const;
  // Hints that the file will be read once from start to end.
  void advise_sequential() const;

 private:
  int fd_ = -1;
};

// Opens a user's file for reading without following a final link, without blocking on a FIFO or
// device, and without updating its access time where the OS allows it. Fails unless the opened
// object is a regular file. The caller compares the handle's metadata with what it checked.
Result<FileHandle> open_user_file(const std::string& path);

// Reads a whole small file (configuration, manifests); fails past `limit` bytes.
Result<std::string> read_file_limited(const std::string& path, std::size_t limit);

// A file created next to its final place, removed on destruction unless committed.
class TempFile {
 public:
  // Creates a new empty file (mode 0600) in `folder` with a unique name starting with `prefix`.
  static Result<TempFile> create_in(const std::string& folder, std::string_view prefix);

  TempFile(TempFile&&) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }
  const FileHandle& handle() const { return handle_; }
  // Flushes the data to disk and closes the handle; further writes fail.
  Result<void> finish();
  // Moves the file over `target`, replacing an existing file of that name.
  Result<void> commit_replace(const std::string& target);
  // Moves the file to `target` only if nothing of that name exists; an existing file stays as
  // it was and the move fails with ErrorKind::already_exists.
  Result<void> commit_no_replace(const std::string& target);

 private:
  TempFile(std::string path, FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
  std::string path_;
  FileHandle handle_;
  bool committed_ = false;
};

}  // namespace sorvane::platform
