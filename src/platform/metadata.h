#pragma once
// File metadata in the Windows attribute model, read without following links.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

namespace attr {
inline constexpr uint32_t read_only = 0x1;
inline constexpr uint32_t directory = 0x10;
inline constexpr uint32_t archive = 0x80;
inline constexpr uint32_t reparse_point = 0x400;
inline constexpr uint32_t offline = 0x1000;
inline constexpr uint32_t recall_on_open = 0x40000;
inline constexpr uint32_t recall_on_data_access = 0x400000;
// Links and cloud placeholders: never read, never walked into.
inline constexpr uint32_t link_or_placeholder = 0x441400;
inline constexpr uint32_t link_placeholder_or_dir = 0x441410;
}  // namespace attr

inline constexpr uint32_t reparse_tag_symlink = 0xA000000C;
inline constexpr uint32_t reparse_tag_name_surrogate_bit = 0x20000000;

inline bool is_link_or_placeholder(uint32_t attributes) { return (attributes & attr::link_or_placeholder) != 0; }
inline bool is_plain_folder(uint32_t attributes) {
  return (attributes & attr::link_placeholder_or_dir) == attr::directory;
}
inline bool is_plain_file(uint32_t attributes) { return (attributes & attr::link_placeholder_or_dir) == 0; }

// 100-nanosecond ticks since 1601-01-01 UTC.
struct FileTime {
  uint64_t ticks = 0;
  friend bool operator==(FileTime, FileTime) = default;
};

inline constexpr uint64_t filetime_unix_epoch = 116444736000000000ULL;

FileTime filetime_from_unix(int64_t seconds, uint32_t nanoseconds);
// Whole Unix seconds, cut toward zero; times before 1970 give negative values.
int64_t unix_seconds(FileTime t);
// Null (nullopt) for a time before 1970, as records that allow null send it.
std::optional<int64_t> unix_seconds_since_1970(FileTime t);

struct Metadata {
  uint32_t attributes = 0;
  uint32_t reparse_tag = 0;  // 0 unless attributes hold reparse_point
  uint64_t length = 0;
  uint64_t volume = 0;      // volume serial number (st_dev here)
  uint64_t file_index = 0;  // 64-bit file index (st_ino here)
  uint64_t links = 0;
  FileTime last_write;
  std::optional<FileTime> creation;  // absent when the file system keeps no birth time
  FileTime last_access;
  bool mount_root = false;  // the folder is the root of a mount (a bind mount included)

  bool is_directory() const { return (attributes & attr::directory) != 0; }
};

// A plain folder found below a chosen folder on `chosen_volume` that is the root of a mount (another
// device, or a bind mount): it counts like a junction, reported and never entered. The chosen
// folder itself may be one (a drive is), so callers ask this only of what lies strictly below it.
inline bool is_mount_point_below(const Metadata& m, uint64_t chosen_volume) {
  return is_plain_folder(m.attributes) && (m.mount_root || m.volume != chosen_volume);
}

// One entry of a directory listing, with the metadata the listing gives for it.
struct DirEntry {
  std::string name;
  Result<Metadata> metadata = Error{};
};

// What a listing reads of each entry. `walk`: what a walk of the tree looks at, the rest left
// at zero: the directory, link and placeholder bits of `attributes` (no read-only bit),
// `reparse_tag`, `length`, `volume`, `file_index` and `mount_root`; of a link, which a walk
// never enters, only its link bits and `file_index` where the listing tells them.
enum class ListingFields { all, walk };

// The volume and file index of an open folder, as its handle reports them.
struct FolderKey {
  uint64_t volume = 0;
  uint64_t file_index = 0;
  friend bool operator==(const FolderKey&, const FolderKey&) = default;
};

// An open directory handle. next() yields entries in listing order ("." and ".." left out);
// nullopt at the end. Not thread-safe.
class Directory {
 public:
  virtual ~Directory() = default;
  // What the handle itself is, read from the handle; nullopt when the source cannot tell
  // (in-memory sources of tests), and the caller then trusts the listing.
  virtual std::optional<FolderKey> identity() const { return std::nullopt; }
  // The entries listed from now on carry `fields` (all until told otherwise); a source that
  // gets every field with the names anyway may give more.
  virtual void read_fields(ListingFields fields) { (void)fields; }
  virtual Result<std::optional<DirEntry>> next() = 0;
  // True when an entry's metadata can be read apart from its name: next_name() then lists a
  // name alone, its metadata left unread (an error), unless the listing itself told all that
  // the fields asked for hold (a link's, for a walk), and entry_metadata() reads the metadata of
  // the entry `name` of this folder, on any thread, several at once, once the listing is done.
  // Otherwise next_name() is next_into() and entry_metadata() is not to be called.
  virtual bool reads_metadata_apart() const { return false; }
  virtual Result<bool> next_name(DirEntry& entry) { return next_into(entry); }
  virtual Result<Metadata> entry_metadata(const char* name) const {
    (void)name;
    return Error{ErrorKind::invalid_input, "this listing reads metadata with the names"};
  }
  // The same as next(), read into `entry` so that its storage is reused from one entry to the
  // next; false at the end. For walks that look at each entry once.
  virtual Result<bool> next_into(DirEntry& entry) {
    auto listed = next();
    if (!listed) return listed.error();
    if (!listed->has_value()) return false;
    entry = std::move(**listed);
    return true;
  }
};

// The metadata source: every read of metadata and listing goes through one, so tests can
// present offline, recall-on-access and access-denied entries without a special file system.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Metadata of the entry itself, never of a link's target.
  virtual Result<Metadata> metadata(const std::string& path) = 0;
  virtual Result<std::unique_ptr<Directory>> open_directory(const std::string& path) = 0;
  // Opens the folder `name` listed in the open folder `parent` relative to that handle, never
  // following a link put in its place, so paths of any length can be walked and a parent swapped
  // for a link is never passed through. `path` is the folder's whole path, for sources that open
  // by path (the default). Callers compare the result's identity() with what the listing said.
  virtual Result<std::unique_ptr<Directory>> open_child(Directory& parent, const std::string& name,
                                                        const std::string& path) {
    (void)parent;
    (void)name;
    return open_directory(path);
  }
  // Opens the folder reached from the open folder `base` through `relative` (folder names joined
  // by the path separator, at least one; a C string), never passing through a link nor onto
  // another mount.
  // `path` is the folder's whole path, for sources that open by path (the default). Callers
  // check identity().
  virtual Result<std::unique_ptr<Directory>> open_descendant(Directory& base, const char* relative,
                                                             const std::string& path) {
    (void)base;
    (void)relative;
    return open_directory(path);
  }
  // True when folders may be listed on several threads at once (each Directory by one thread)
  // and open_child and open_descendant may share one parent handle between threads.
  virtual bool lists_concurrently() const { return false; }
};

// The real file system. Thread-safe.
FileSystem& native_file_system();

// Convenience: metadata through native_file_system().
Result<Metadata> read_metadata(const std::string& path);

}  // namespace sorvane::platform
