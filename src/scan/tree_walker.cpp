#include "scan/tree_walker.h"

#include "base/utf8.h"

namespace sorvane::scan {

// One folder being listed. Its listing is read from the open handle, or from memory once the
// handle had to be closed to keep the number of open handles bounded.
struct TreeWalker::Frame {
  std::string path;
  bool unicode = true;
  std::size_t depth = 0;
  uint64_t volume = 0;
  uint64_t file_index = 0;
  std::unique_ptr<platform::Directory> dir;
  std::vector<platform::DirEntry> buffered;
  std::size_t next_buffered = 0;
  bool buffered_error = false;  // the listing failed while it was read into memory
};

TreeWalker::TreeWalker(platform::FileSystem& fs, std::string root, std::optional<std::size_t> depth_limit,
                       char separator)
    : fs_(fs), root_(std::move(root)), depth_limit_(depth_limit), separator_(separator) {}

TreeWalker::~TreeWalker() = default;

bool TreeWalker::next() {
  if (!started_) {
    started_ = true;
    return start_root();
  }
  if (descend_) {
    descend_ = false;
    if (open_pending_folder()) return true;
  }
  while (!frames_.empty()) {
    if (next_in_top_frame()) return true;
  }
  return false;
}

// The root is read like any entry, without following it when it is a link; its device is the
// one the walk stays on.
bool TreeWalker::start_root() {
  path_ = root_;
  depth_ = 0;
  unicode_ = is_valid_utf8(root_);
  auto metadata = fs_.metadata(root_);
  if (!metadata) {
    set_error(root_);
    return true;
  }
  root_volume_ = metadata->volume;
  entry_ = platform::DirEntry{std::string(platform::file_name(root_)), std::move(metadata)};
  error_ = false;
  descend_ = should_descend();
  return true;
}

// True when it reported an error (the folder could not be opened) instead of entering it.
bool TreeWalker::open_pending_folder() {
  make_room_for_handle();
  auto dir = fs_.open_directory(path_);
  if (!dir) {
    set_error(path_);
    return true;
  }
  Frame frame;
  frame.path = path_;
  frame.unicode = unicode_;
  frame.depth = depth_;
  frame.volume = entry_.metadata->volume;
  frame.file_index = entry_.metadata->file_index;
  frame.dir = std::move(dir.value());
  frames_.push_back(std::move(frame));
  return false;
}

// False when the top folder is done (it is then dropped) and the caller should go on.
bool TreeWalker::next_in_top_frame() {
  Frame& top = frames_.back();
  if (top.dir) {
    auto listed = top.dir->next_into(entry_);
    if (!listed) {
      const std::string folder = std::move(top.path);
      frames_.pop_back();
      set_error(folder);
      return true;
    }
    if (!listed.value()) {
      frames_.pop_back();
      return false;
    }
  } else if (top.next_buffered < top.buffered.size()) {
    entry_ = std::move(top.buffered[top.next_buffered++]);
  } else {
    const bool failed = top.buffered_error;
    std::string folder = std::move(top.path);
    frames_.pop_back();
    if (!failed) return false;
    set_error(folder);
    return true;
  }
  error_ = false;
  path_.assign(top.path);
  if (path_.empty() || path_.back() != separator_) path_.push_back(separator_);
  path_.append(entry_.name);
  unicode_ = top.unicode && is_valid_utf8(entry_.name);
  depth_ = top.depth + 1;
  descend_ = should_descend();
  return true;
}

// A folder is entered only when it is a real folder on the root's device, within the depth
// limit, and not one of the folders already open above it: a bind mount of an ancestor onto a
// folder below it has the same device and file index, and entering it would never end.
bool TreeWalker::should_descend() const {
  if (!entry_.metadata) return false;
  const platform::Metadata& m = *entry_.metadata;
  if (!m.is_directory()) return false;
  const bool name_surrogate = (m.attributes & platform::attr::reparse_point) != 0 &&
                              (m.reparse_tag & platform::reparse_tag_name_surrogate_bit) != 0;
  if (name_surrogate) return false;
  if (depth_limit_ && depth_ >= *depth_limit_) return false;
  if (m.volume != root_volume_) return false;
  for (const Frame& f : frames_) {
    if (f.volume == m.volume && f.file_index == m.file_index) return false;
  }
  return true;
}

// Before a new handle is opened: when the limit is reached, the oldest open listing is read to
// its end into memory and its handle closed. Its entries keep the metadata read now.
void TreeWalker::make_room_for_handle() {
  std::size_t open = 0;
  for (const Frame& f : frames_) open += f.dir ? 1 : 0;
  if (open < max_open_directories) return;
  for (Frame& f : frames_) {
    if (!f.dir) continue;
    for (;;) {
      auto listed = f.dir->next();
      if (!listed) {
        f.buffered_error = true;
        break;
      }
      if (!listed->has_value()) break;
      f.buffered.push_back(std::move(*listed.value()));
    }
    f.dir.reset();
    return;
  }
}

void TreeWalker::set_error(const std::string& path) {
  error_ = true;
  descend_ = false;
  if (&path != &path_) path_ = path;
}

}  // namespace sorvane::scan
