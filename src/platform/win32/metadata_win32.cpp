// Metadata and listing on Windows: the entry itself is opened as a reparse point, never its
// target; a folder is listed from its own handle, so its identity and its listing agree.
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/metadata.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Takes C runtime errno values, not GetLastError codes. The two overlap with different meanings: 5
// is EIO here but access denied in Win32. The raw code is kept in the Error whatever kind is
// chosen.
Error os_error(int code) {
  ErrorKind kind = ErrorKind::other;
  switch (code) {
    case ENOENT:
      kind = ErrorKind::not_found;
      break;
    case EACCES:
    case EPERM:
      kind = ErrorKind::access_denied;
      break;
    case EEXIST:
      kind = ErrorKind::already_exists;
      break;
    case EINVAL:
      kind = ErrorKind::invalid_input;
      break;
    case EIO:
      kind = ErrorKind::io;
      break;
    default:
      break;
  }
  return Error{kind, os_error_text(code), code};
}

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a directory search says of the entry, for entries that refuse to be opened.
Result<Metadata> metadata_from_search(const std::wstring& path) {
  // A search record has no volume, file index or link count, so this route leaves those fields
  // unset and its result cannot identify a file.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return win32::last_error();
  FindClose(search);
  Metadata m;
  m.attributes = found.dwFileAttributes;
  // dwReserved0 holds a tag only when the reparse attribute is set; otherwise its content is
  // undefined.
  if (m.attributes & attr::reparse_point) m.reparse_tag = found.dwReserved0;
  // The size comes as two 32-bit halves, and the high one is widened before the shift so its bits
  // survive: high 1 and low 5 give 4294967301.
  if (!(m.attributes & attr::directory))
    m.length = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  m.last_write = win32::file_time(found.ftLastWriteTime);
  m.creation = win32::file_time(found.ftCreationTime);
  return m;
}

Result<Metadata> metadata_of(const std::string& path) {
  const std::wstring wide = win32::native_path(path);
  // Asking only for attributes lets this succeed on many files whose contents are locked or
  // unreadable. FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened at all.
  win32::Handle h(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) {
    // Read at once, before another call can replace it. Only a refusal leads to the search, since
    // the parent folder can still describe an entry that will not open; a missing path is reported
    // as it is.
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) return metadata_from_search(wide);
    return win32::win_error(code);
  }
  return win32::handle_metadata(h.get());
}

// Walks a folder in batches: fill() loads many records into buffer_, and next_into() takes one per
// call through at_, refilling when at_ is null. The handle keeps the scan position between
// batches, so entries come once, in the system's order, and there is no way to rewind.
class Win32Directory final : public Directory {
 public:
  Win32Directory(win32::Handle handle, FolderKey key) : handle_(std::move(handle)), key_(key), buffer_(64 * 1024) {}

  std::optional<FolderKey> identity() const override { return key_; }

  // Turns the three outcomes of next_into() into one value: an error, an empty optional at the
  // end, or the entry.
  Result<std::optional<DirEntry>> next() override {
    DirEntry entry;
    auto listed = next_into(entry);
    if (!listed) return listed.error();
    if (!listed.value()) return std::optional<DirEntry>{};
    return std::optional<DirEntry>{std::move(entry)};
  }

  // True means entry was filled, false means the end, and later calls keep returning false. Name
  // and metadata are both replaced, so a caller can reuse one DirEntry for the whole listing.
  Result<bool> next_into(DirEntry& entry) override {
    for (;;) {
      if (at_ == nullptr) {
        if (done_) return false;
        if (auto filled = fill(); !filled) return filled.error();
        if (done_) return false;
      }
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at_);
      // The offset counts from the current record and is 0 for the last one in the batch.
      // Advancing before the name check keeps the skipped "." and ".." from being read forever;
      // info still points at the current record.
      at_ = info->NextEntryOffset == 0 ? nullptr : at_ + info->NextEntryOffset;
      // The name has no terminating null and its length is in bytes, so 10 bytes make 5
      // characters.
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name == L"." || name == L"..") continue;
      entry.name = win32::narrow(name);
      Metadata m;
      m.attributes = info->FileAttributes;
      // For a reparse point the listing holds its tag where extended-attribute sizes go.
      if (m.attributes & attr::reparse_point) m.reparse_tag = info->EaSize;
      if (!(m.attributes & attr::directory)) m.length = static_cast<uint64_t>(info->EndOfFile.QuadPart);
      // Listing records do not name their volume, so it is taken from the folder's own key.
      m.volume = key_.volume;
      m.file_index = static_cast<uint64_t>(info->FileId.QuadPart);
      // The records hold no link count either; 1 is filled in even for a file with several hard
      // links.
      m.links = 1;
      m.last_write = FileTime{static_cast<uint64_t>(info->LastWriteTime.QuadPart)};
      m.creation = FileTime{static_cast<uint64_t>(info->CreationTime.QuadPart)};
      entry.metadata = m;
      return true;
    }
  }

 private:
  Result<void> fill() {
    // The restart form begins the scan at the first entry; the plain form continues from the last
    // batch. Using restart twice would list the same entries again.
    const auto kind = first_ ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
    first_ = false;
    if (!GetFileInformationByHandleEx(handle_.get(), kind, buffer_.data(), static_cast<DWORD>(buffer_.size()))) {
      const DWORD code = GetLastError();
      // Running out of entries arrives as a failed call, but it is the normal end and not an
      // error.
      if (code == ERROR_NO_MORE_FILES) {
        done_ = true;
        return {};
      }
      return win32::win_error(code);
    }
    at_ = buffer_.data();
    return {};
  }

  win32::Handle handle_;
  FolderKey key_;
  std::vector<unsigned char> buffer_;
  // Points into buffer_, which is never resized, so it stays valid until the next fill()
  // overwrites the records.
  const unsigned char* at_ = nullptr;
  bool first_ = true;
  bool done_ = false;
};

class NativeFileSystem final : public FileSystem {
 public:
  Result<Metadata> metadata(const std::string& path) override { return metadata_of(path); }

  // The folder is opened as itself: a junction or link in its place is refused, not listed.
  Result<std::unique_ptr<Directory>> open_directory(const std::string& path) override {
    std::wstring wide = win32::native_path(path);
    win32::Handle h(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
    if (!h.valid()) return win32::last_error();
    auto meta = win32::handle_metadata(h.get());
    if (!meta) return meta.error();
    // A junction also carries the directory attribute and passes this test, so the link check
    // after it is still needed.
    if (!meta->is_directory()) return win32::win_error(ERROR_DIRECTORY);
    if (is_link_or_placeholder(meta->attributes)) return win32::win_error(ERROR_CANT_RESOLVE_FILENAME);
    const FolderKey key{meta->volume, meta->file_index};
    // The handle that was checked is the one handed over for listing, so replacing the path in
    // between cannot change which folder is read.
    return std::unique_ptr<Directory>(new Win32Directory(std::move(h), key));
  }
};

}  // namespace

// The object holds no state, so every caller can share it; it is built on first use, which C++
// makes thread-safe.
FileSystem& native_file_system() {
  static NativeFileSystem fs;
  return fs;
}

Result<Metadata> read_metadata(const std::string& path) { return native_file_system().metadata(path); }

}  // namespace sorvane::platform
