#include "scan/tree_walker.h"

#include "base/utf8.h"
#include "scan/walk_testing.h"

namespace sorvane::scan {

// One folder being listed. Its listing is read from the open handle, or from memory once the
// handle had to be closed to keep the number of open handles bounded.
struct TreeWalker::Frame {
  std::string path;
  std::string name;  // the folder's own name, as its parent listed it
  bool unicode = true;
  std::size_t depth = 0;
  uint64_t volume = 0;
  uint64_t file_index = 0;
  std::unique_ptr<platform::Directory> dir;
  std::vector<platform::DirEntry> buffered;
  std::size_t next_buffered = 0;
  bool buffered_error = false;       // the listing failed while it was read into memory
  std::shared_ptr<FolderTask> task;  // when read ahead: the folders below it the readers expect
  std::size_t next_child = 0;        // the first of task->children not yet entered or passed
};

TreeWalker::TreeWalker(platform::FileSystem& fs, std::string root, std::optional<std::size_t> depth_limit,
                       char separator)
    : fs_(fs), root_(std::move(root)), depth_limit_(depth_limit), separator_(separator) {}

TreeWalker::~TreeWalker() = default;

// The frame of the folder just reported, before its listing is attached.
TreeWalker::Frame TreeWalker::frame_of_entry() const {
  Frame frame;
  frame.path = path_;
  frame.name = entry_.name;
  frame.unicode = unicode_;
  frame.depth = depth_;
  frame.volume = entry_.metadata->volume;
  frame.file_index = entry_.metadata->file_index;
  return frame;
}

namespace {

// A handle counts only when it is still the folder the listing named: a folder renamed away
// and replaced (by another folder, or by a link the relative open refused) is not walked.
platform::Result<std::unique_ptr<platform::Directory>> checked(
    platform::Result<std::unique_ptr<platform::Directory>> dir, platform::FolderKey expected) {
  if (!dir) return dir;
  if (const auto id = (*dir)->identity(); id && *id != expected)
    return platform::Error{platform::ErrorKind::not_found, "the folder changed while it was walked"};
  return dir;
}

#ifdef SORVANE_TEST_BUILD
std::function<void(const std::string&)> folder_reported_hook;
#endif

}  // namespace

#ifdef SORVANE_TEST_BUILD
void testing_set_folder_reported_hook(std::function<void(const std::string&)> hook) {
  folder_reported_hook = std::move(hook);
}
#endif

bool TreeWalker::next() {
  if (!started_) {
    started_ = true;
    return start_root();
  }
  if (descend_) {
    descend_ = false;
#ifdef SORVANE_TEST_BUILD
    if (folder_reported_hook) folder_reported_hook(path_);
#endif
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
  if (readers_) return enter_read_ahead();
  if (frames_.empty() && read_ahead_allowed()) return start_read_ahead();
  auto dir = open_listed_folder();
  if (!dir) {
    set_error(path_);
    return true;
  }
  Frame frame = frame_of_entry();
  frame.dir = std::move(dir.value());
  frames_.push_back(std::move(frame));
  return false;
}

// A test that acts between a folder's report and its open needs the open to come after it.
bool TreeWalker::read_ahead_allowed() const {
#ifdef SORVANE_TEST_BUILD
  if (folder_reported_hook) return false;
#endif
  return fs_.lists_concurrently() && depth_limit_ != std::size_t{0};
}

// The root is opened by its path and listed here; the folders below it are then read ahead.
bool TreeWalker::start_read_ahead() {
  auto dir = open_listed_folder();
  if (!dir) {
    set_error(path_);
    return true;
  }
  auto root = std::make_shared<FolderTask>();
  root->path = path_;
  root->keys.push_back(platform::FolderKey{entry_.metadata->volume, entry_.metadata->file_index});
  for (;;) {
    auto listed = (*dir)->next();
    if (!listed) {
      root->list_failed = true;
      break;
    }
    if (!listed->has_value()) break;
    root->entries.push_back(std::move(*listed.value()));
  }
  // The readers' guess of what the walk enters; the walker still decides for itself, and
  // reads here any folder they did not expect.
  auto will_enter = [limit = depth_limit_, volume = root_volume_](const platform::DirEntry& entry,
                                                                  const FolderTask& parent) {
    if (!entry.metadata) return false;
    const platform::Metadata& m = *entry.metadata;
    if (!platform::is_plain_folder(m.attributes) || platform::is_mount_point_below(m, volume)) return false;
    if (limit && parent.depth + 1 >= *limit) return false;
    const platform::FolderKey key{m.volume, m.file_index};
    for (const platform::FolderKey& above : parent.keys) {
      if (above == key) return false;
    }
    return true;
  };
  readers_ = std::make_unique<ListingReaders>(fs_, std::move(dir.value()), root, std::move(will_enter), separator_);
  push_listing(std::move(root));
  return false;
}

bool TreeWalker::enter_read_ahead() {
  Frame& top = frames_.back();
  const auto index = static_cast<uint32_t>(top.next_buffered - 1);
  auto& children = top.task->children;
  std::shared_ptr<FolderTask> task;
  if (top.next_child < children.size() && children[top.next_child].first == index) {
    task = children[top.next_child++].second;
    readers_->take(task);
  } else {
    task = readers_->read_here(*top.task, index, entry_);
  }
  if (task->open_failed) {
    set_error(path_);
    return true;
  }
  push_listing(std::move(task));
  return false;
}

void TreeWalker::push_listing(std::shared_ptr<FolderTask> task) {
  Frame frame = frame_of_entry();
  frame.buffered = std::move(task->entries);
  frame.buffered_error = task->list_failed;
  frame.task = std::move(task);
  frames_.push_back(std::move(frame));
}

// Folders of the top listing already reported and not entered are no longer read ahead.
void TreeWalker::abandon_passed_folders(Frame& top) {
  auto& children = top.task->children;
  while (top.next_child < children.size() && children[top.next_child].first < top.next_buffered) {
    readers_->abandon(children[top.next_child++].second);
  }
}

// The root by its path; every folder below it relative to its parent's handle, so no path is
// resolved twice and its length never matters.
platform::Result<std::unique_ptr<platform::Directory>> TreeWalker::open_listed_folder() {
  const platform::FolderKey expected{entry_.metadata->volume, entry_.metadata->file_index};
  if (frames_.empty()) return checked(fs_.open_directory(root_), expected);
  if (frames_.back().dir) {
    make_room_for_handles(1);
    if (frames_.back().dir) return checked(fs_.open_child(*frames_.back().dir, entry_.name, path_), expected);
  }
  make_room_for_handles(2);
  auto parent = reopen_through_ancestors();
  if (!parent) return parent.error();
  return checked(fs_.open_child(*parent.value(), entry_.name, path_), expected);
}

// The parent's listing was read into memory and its handle closed: it is opened again one
// level at a time from the nearest folder above it that is still open (the root always is),
// each level checked against what its own parent listed. Holds at most two extra handles.
platform::Result<std::unique_ptr<platform::Directory>> TreeWalker::reopen_through_ancestors() {
  std::size_t open = frames_.size() - 1;
  while (!frames_[open].dir) --open;
  std::unique_ptr<platform::Directory> held;
  platform::Directory* at = frames_[open].dir.get();
  for (std::size_t k = open + 1; k < frames_.size(); ++k) {
    const Frame& f = frames_[k];
    auto next = checked(fs_.open_child(*at, f.name, f.path), platform::FolderKey{f.volume, f.file_index});
    if (!next) return next.error();
    held = std::move(next.value());
    at = held.get();
  }
  return held;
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
  } else {
    if (top.task) abandon_passed_folders(top);
    if (top.next_buffered == top.buffered.size()) {
      const bool failed = top.buffered_error;
      std::string folder = std::move(top.path);
      frames_.pop_back();
      if (!failed) return false;
      set_error(folder);
      return true;
    }
    entry_ = std::move(top.buffered[top.next_buffered++]);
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
// folder below it has the same device and file index, and entering it would never end. The root
// itself is entered even when it is the root of a mount: a drive is one.
bool TreeWalker::should_descend() const {
  if (!entry_.metadata) return false;
  const platform::Metadata& m = *entry_.metadata;
  if (!m.is_directory()) return false;
  const bool name_surrogate = (m.attributes & platform::attr::reparse_point) != 0 &&
                              (m.reparse_tag & platform::reparse_tag_name_surrogate_bit) != 0;
  if (name_surrogate) return false;
  if (depth_limit_ && depth_ >= *depth_limit_) return false;
  if (depth_ > 0 && (m.volume != root_volume_ || m.mount_root)) return false;
  for (const Frame& f : frames_) {
    if (f.volume == m.volume && f.file_index == m.file_index) return false;
  }
  return true;
}

bool TreeWalker::is_mount_point() const {
  if (error_ || depth_ == 0 || !entry_.metadata) return false;
  return platform::is_mount_point_below(*entry_.metadata, root_volume_);
}

// Before new handles are opened: while the limit would be passed, the oldest open listing below
// the root is read to its end into memory and its handle closed. Its entries keep the metadata
// read now. The root's handle stays open: every reopened folder is reached from it.
void TreeWalker::make_room_for_handles(std::size_t needed) {
  std::size_t open = 0;
  for (const Frame& f : frames_) open += f.dir ? 1 : 0;
  for (std::size_t i = 1; i < frames_.size() && open + needed > max_open_directories; ++i) {
    Frame& f = frames_[i];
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
    --open;
  }
}

void TreeWalker::set_error(const std::string& path) {
  error_ = true;
  descend_ = false;
  if (&path != &path_) path_ = path;
}

}  // namespace sorvane::scan
