#pragma once
// Opening user files safely, temp files in a folder, and the two kinds of moves into place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
  // Reads up to `size` bytes at `offset` without moving the file position; 0 past the end.
  Result<std::size_t> read_at(void* buffer, std::size_t size, uint64_t offset) const;
  // Writes all of `data`.
  Result<void> write_all(std::string_view data) const;
  // Hints that the file will be read once from start to end.
  void advise_sequential() const;

 private:
  int fd_ = -1;
};

// A regular file's bytes mapped read-only, unmapped on destruction. Move-only. The file must not
// shrink while it is mapped (reads past its new end would fault). POSIX only: no part of the
// Windows build needs it.
class MappedFile {
 public:
  // Maps the whole file at `path`, opened as open_user_file opens it; an empty file maps to no
  // bytes.
  static Result<MappedFile> map(const std::string& path);

  MappedFile(MappedFile&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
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

// Creates a new folder only this user may enter (0700) in the system's temporary folder (the one
// std::filesystem names from $TMPDIR and its kin, else /tmp; on Windows the user's own temporary
// folder), named `prefix` and six random characters; its path.
Result<std::string> create_private_temp_folder(std::string_view prefix);
// Creates `path`, which must not exist, as a program only this user may read, write and run
// (0700), holding `bytes`; never follows a final link.
Result<void> write_new_private_program(const std::string& path, std::string_view bytes);

// A file created next to its final place, removed on destruction unless committed. Where the
// file system allows it the file has no name until it is committed (O_TMPFILE), so a process
// killed while writing leaves nothing behind; elsewhere it is named ".tmp" and six random
// characters, held under an exclusive lock while open (see sweep_stale_temp_files). On Windows it
// is always named, and its handle, which refuses deletion by others, is the lock.
class TempFile {
 public:
  // Creates a new empty file (mode 0600) in `folder`.
  static Result<TempFile> create_in(const std::string& folder);
  // As create_in, always with a name (the fallback of file systems without unnamed files).
  static Result<TempFile> create_named_in(const std::string& folder);

  TempFile(TempFile&&) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  // The file's name in its folder; empty while it has none.
  const std::string& path() const { return path_; }
  const FileHandle& handle() const { return handle_; }
  // Flushes the data to disk; further writes still go to the file until it is committed.
  Result<void> finish();
  // Moves the file over `target`, replacing an existing file of that name. An unnamed file is
  // first given a temporary name of the pattern above, then renamed in one step.
  Result<void> commit_replace(const std::string& target);
  // Moves the file to `target` only if nothing of that name exists; an existing file stays as
  // it was and the move fails with ErrorKind::already_exists.
  Result<void> commit_no_replace(const std::string& target);

 private:
  TempFile(std::string folder, std::string path, FileHandle handle)
      : folder_(std::move(folder)), path_(std::move(path)), handle_(std::move(handle)) {}
  Result<void> link_as(const std::string& target);
  Result<void> close_handle();
  std::string folder_;
  std::string path_;
  FileHandle handle_;
  bool committed_ = false;
};

// True for a name a TempFile may carry: ".tmp" and six characters of [A-Za-z0-9].
bool is_temp_file_name(std::string_view name);
// Removes the files of `folder` named like a TempFile (or accepted by `also_ours`, for names an
// older version used) that no live TempFile holds: what a killed process left. The others stay;
// errors of single files are passed over.
void sweep_stale_temp_files(const std::string& folder, bool (*also_ours)(std::string_view name) = nullptr);

}  // namespace sorvane::platform
