#pragma once
// The directory walker under the storage walk: pre-order, listing order, links never followed
// (the root included), one device only, and a bounded number of open directory handles.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/metadata.h"
#include "platform/paths.h"
#include "scan/listing_readers.h"

namespace sorvane::scan {

// At most this many directory handles are open at once; a deeper folder makes the walker read
// the oldest open listing into memory and close it. On a file system that lists concurrently,
// folders are read whole ahead of the walk by its own reader threads, which share a budget of the
// handles left besides the root's and the two the walker's own reads may hold.
inline constexpr std::size_t max_open_directories = 10;
static_assert(ListingReaders::handle_budget + 2 + 1 == max_open_directories, "the readers', the walker's, the root's");

class TreeWalker {
 public:
  // `depth_limit`: levels below the root (the root is depth 0); none walks the whole tree. The
  // entries' metadata carries `fields` (the root's carries all).
  TreeWalker(platform::FileSystem& fs, std::string root, std::optional<std::size_t> depth_limit,
             char separator = platform::path_separator, platform::ListingFields fields = platform::ListingFields::all);
  ~TreeWalker();
  TreeWalker(const TreeWalker&) = delete;
  TreeWalker& operator=(const TreeWalker&) = delete;

  // Moves to the next entry or walk error; false when the walk is over. The root comes first
  // and every folder before its contents. Not thread-safe.
  bool next();

  // A walk error: a folder (or the root) that could not be read, opened or listed.
  bool is_error() const { return error_; }
  // The entry's path, or the path the error names. Valid until the next call of next().
  const std::string& path() const { return path_; }
  // The entry's own name, the last component of path(). Valid until the next call of next().
  std::string_view name() const { return name_; }
  // The listing's metadata of the entry (not meaningful for an error).
  const platform::Result<platform::Metadata>& metadata() const { return *metadata_; }
  // False when some component of the path is not valid UTF-8.
  bool path_is_unicode() const { return unicode_; }
  std::size_t depth() const { return depth_; }

  // Do not enter the folder that was just reported.
  void skip_current_dir() { descend_ = false; }

  // The entry is a folder strictly below the root on which another file system is mounted, or
  // a bind mount: reported, never entered.
  bool is_mount_point() const;

 private:
  struct Frame;
  bool start_root();
  bool open_pending_folder();
  bool start_read_ahead();
  bool enter_read_ahead();
  bool take_more(Frame& top);
  Frame frame_of_entry() const;
  void abandon_passed_folders(Frame& top);
  bool read_ahead_allowed() const;
  platform::Result<std::unique_ptr<platform::Directory>> open_listed_folder();
  platform::Result<std::unique_ptr<platform::Directory>> open_checked_folder(platform::FolderKey expected);
  platform::Result<std::unique_ptr<platform::Directory>> reopen_through_ancestors();
  bool next_in_top_frame();
  platform::Result<bool> next_entry(Frame& top);
  void current_is_own_entry();
  bool should_descend() const;
  void make_room_for_handles(std::size_t needed);
  void set_error(const std::string& path);

  platform::FileSystem& fs_;
  std::string root_;
  std::optional<std::size_t> depth_limit_;
  char separator_;
  platform::ListingFields fields_;
  std::vector<Frame> frames_;
  bool started_ = false;
  bool descend_ = false;  // enter the folder last reported at the next call
  uint64_t root_volume_ = 0;
  unsigned readers_count_ = 0;               // read-ahead threads a walk of a whole tree would start
  std::unique_ptr<ListingReaders> readers_;  // set while folders are read ahead

  bool error_ = false;
  std::string path_;
  platform::DirEntry entry_;  // the current entry, unless it lies in a batch read ahead
  std::string_view name_;
  const platform::Result<platform::Metadata>* metadata_ = &entry_.metadata;
  bool unicode_ = true;
  std::size_t depth_ = 0;
};

}  // namespace sorvane::scan
