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

// Bytes read in order from an open file; tests put in-memory and failing readers in its place.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads up to `size` bytes, possibly fewer; 0 only at end of file.
  virtual Result<std::size_t> read(void* buffer, std::size_t size) = 0;
};

// Reads from `handle`, which must outlive the reader.
class HandleReader final : public FileReader {
 public:
  explicit HandleReader(const FileHandle& handle) : handle_(handle) {}
  Result<std::size_t> read(void* buffer, std::size_t size) override { return handle_.read(buffer, size); }

 private:
  const FileHandle& handle_;
};

// Opens a user's file for reading without following a final link, without blocking on a FIFO or
// device, and without updating its access time where the OS allows it. Fails unless the opened
// object is a regular file. The caller compares the handle's metadata with what it checked.
Result<FileHandle> open_user_file(const std::string& path);

// Reads a whole small file (configuration, manifests); fails past `limit` bytes.
Result<std::string> read_file_limited(const std::string& path, std::size_t limit);

// Marker files, whose presence is the setting: true when nothing of this name exists (a link
// counts as something), false when something does; an error when the OS cannot say (a file in
// place of a folder, a folder that cannot be searched).
Result<bool> nothing_named(const std::string& path);
// Removes the file or link `path`; one already missing is success.
Result<void> remove_file_if_present(const std::string& path);
// Creates `path` as an empty file (mode 0600), emptying an existing file; never follows a final
// link.
Result<void> create_empty_file(const std::string& path);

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
