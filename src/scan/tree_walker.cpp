#include "scan/tree_walker.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/process.h"
#include "scan/walk_testing.h"

namespace sorvane::scan {

// One folder being listed. Its listing is read from the open handle, or from memory once the
// handle had to be closed to keep the number of open handles bounded, or, when read ahead, from
// the batches the readers hand over.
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
  bool buffered_error = false;  // the listing failed while it was read into memory
  // When read ahead: the task (whose `list_failed` is final once `more` is false), its batch
  // being walked and the folder index of the batch's first entry, whether the readers may hand
  // over more, and the folders below it they expect the walker to enter.
  std::shared_ptr<FolderTask> task;
  ListedBatch batch;
  std::size_t next_in_batch = 0;
  uint32_t base = 0;
  bool more = false;
  ChildTasks children;
  std::size_t next_child = 0;  // the first of `children` not yet entered or passed
};

// The frame of the folder just reported, before its listing is attached.
TreeWalker::Frame TreeWalker::frame_of_entry() const {
  Frame frame;
  frame.path = path_;
  frame.name = name_;
  frame.unicode = unicode_;
  frame.depth = depth_;
  frame.volume = (*metadata_)->volume;
  frame.file_index = (*metadata_)->file_index;
  return frame;
}

namespace {

#ifdef SORVANE_TEST_BUILD
std::function<void(const std::string&)> folder_reported_hook;
std::optional<unsigned> readers_override;
bool spin_override = true;
#endif

// One reader a usable core, up to six: more contend for the readers' lock and the kernel's
// structures more than they add, and fewer leave a core idle while the walker waits (measured on
// /usr, /usr/share and generated trees with bench/scan). On one core there is none: a reader
// could only run while the walker waits, and every listing would cost two switches between them.
unsigned read_ahead_readers() {
#ifdef SORVANE_TEST_BUILD
  if (readers_override) return std::min(*readers_override, ListingReaders::most_readers);
#endif
  const unsigned cores = platform::usable_cores();
  if (cores < 2) return 0;
  return std::min(cores, ListingReaders::most_readers);
}

// Spinning pays only while each thread has a core of its own.
bool waits_spin(unsigned readers) {
#ifdef SORVANE_TEST_BUILD
  if (readers_override) return spin_override;
#endif
  return platform::usable_cores() > readers;
}

}  // namespace

#ifdef SORVANE_TEST_BUILD
void testing_set_folder_reported_hook(std::function<void(const std::string&)> hook) {
  folder_reported_hook = std::move(hook);
}

void testing_set_read_ahead_readers(std::optional<unsigned> readers, bool spin) {
  readers_override = readers;
  spin_override = spin;
}
#endif

TreeWalker::TreeWalker(platform::FileSystem& fs, std::string root, std::optional<std::size_t> depth_limit,
                       char separator, platform::ListingFields fields)
    : fs_(fs),
      root_(std::move(root)),
      depth_limit_(depth_limit),
      separator_(separator),
      fields_(fields),
      readers_count_(read_ahead_readers()) {}

TreeWalker::~TreeWalker() = default;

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

void TreeWalker::current_is_own_entry() {
  name_ = entry_.name;
  metadata_ = &entry_.metadata;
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
  current_is_own_entry();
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
  return fs_.lists_concurrently() && depth_limit_ != std::size_t{0} && readers_count_ > 0;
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
  root->keys.push_back(platform::FolderKey{(*metadata_)->volume, (*metadata_)->file_index});
  std::vector<platform::DirEntry> listed;
  root->list_failed = !list_rest(**dir, listed);
  root->ready.emplace_back(listed);
  // The readers' guess of what the walk enters; the walker still decides for itself, and
  // reads here any folder they did not expect.
  auto will_enter = [limit = depth_limit_, volume = root_volume_](const platform::Metadata& m,
                                                                  const FolderTask& parent) {
    if (!platform::is_plain_folder(m.attributes) || platform::is_mount_point_below(m, volume)) return false;
    if (limit && parent.depth + 1 >= *limit) return false;
    const platform::FolderKey key{m.volume, m.file_index};
    for (const platform::FolderKey& above : parent.keys) {
      if (above == key) return false;
    }
    return true;
  };
  readers_ = std::make_unique<ListingReaders>(fs_, std::move(dir.value()), root, std::move(will_enter), separator_,
                                              readers_count_, waits_spin(readers_count_), fields_);
  Frame frame = frame_of_entry();
  frame.batch = std::move(root->ready.front());
  frame.children = std::move(root->children);
  frame.task = std::move(root);
  frames_.push_back(std::move(frame));
  return false;
}

bool TreeWalker::enter_read_ahead() {
  Frame& top = frames_.back();
  const uint32_t index = top.base + static_cast<uint32_t>(top.next_in_batch - 1);
  auto& children = top.children;
  std::shared_ptr<FolderTask> task;
  if (top.next_child < children.size() && children[top.next_child].first == index) {
    task = std::move(children[top.next_child++].second);
  } else {
    task = readers_->read_here(*top.task, index, name_, **metadata_);
  }
  Frame frame = frame_of_entry();
  frame.task = std::move(task);
  frame.more = readers_->take(frame.task, frame.batch, frame.children);
  if (!frame.more && frame.task->open_failed) {
    set_error(path_);
    return true;
  }
  frames_.push_back(std::move(frame));
  return false;
}

// The next batch of a listing read ahead, once the walker has gone through the last one. The
// folders passed are dropped from the frame, so a large listing never holds them all.
bool TreeWalker::take_more(Frame& top) {
  if (!top.more) return false;
  top.base += static_cast<uint32_t>(top.batch.size());
  top.next_in_batch = 0;
  top.children.erase(top.children.begin(), top.children.begin() + static_cast<std::ptrdiff_t>(top.next_child));
  top.next_child = 0;
  top.more = readers_->take(top.task, top.batch, top.children);
  if (!top.more) top.batch = {};
  return top.more;
}

// Folders of the top listing already reported and not entered are no longer read ahead.
void TreeWalker::abandon_passed_folders(Frame& top) {
  auto& children = top.children;
  const uint32_t next = top.base + static_cast<uint32_t>(top.next_in_batch);
  while (top.next_child < children.size() && children[top.next_child].first < next) {
    readers_->abandon(children[top.next_child++].second);
  }
}

// The root by its path; every folder below it relative to its parent's handle, so no path is
// resolved twice and its length never matters.
platform::Result<std::unique_ptr<platform::Directory>> TreeWalker::open_listed_folder() {
  const platform::FolderKey expected{(*metadata_)->volume, (*metadata_)->file_index};
  auto dir = open_checked_folder(expected);
  if (dir) (*dir)->read_fields(fields_);
  return dir;
}

platform::Result<std::unique_ptr<platform::Directory>> TreeWalker::open_checked_folder(platform::FolderKey expected) {
  if (frames_.empty()) return still_as_listed(fs_.open_directory(root_), expected);
  if (frames_.back().dir) {
    make_room_for_handles(1);
    if (frames_.back().dir) return still_as_listed(fs_.open_child(*frames_.back().dir, entry_.name, path_), expected);
  }
  make_room_for_handles(2);
  auto parent = reopen_through_ancestors();
  if (!parent) return parent.error();
  return still_as_listed(fs_.open_child(*parent.value(), entry_.name, path_), expected);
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
    auto next = still_as_listed(fs_.open_child(*at, f.name, f.path), platform::FolderKey{f.volume, f.file_index});
    if (!next) return next.error();
    held = std::move(next.value());
    at = held.get();
  }
  return held;
}

// The next entry of the top folder into the walker's current entry; false at its end.
platform::Result<bool> TreeWalker::next_entry(Frame& top) {
  if (top.dir) {
    auto listed = top.dir->next_into(entry_);
    current_is_own_entry();
    return listed;
  }
  if (top.task) {
    abandon_passed_folders(top);
    if (top.next_in_batch == top.batch.size() && !take_more(top)) return false;
    const std::size_t i = top.next_in_batch++;
    name_ = top.batch.name(i);
    metadata_ = &top.batch.metadata(i);
    return true;
  }
  if (top.next_buffered == top.buffered.size()) return false;
  entry_ = std::move(top.buffered[top.next_buffered++]);
  current_is_own_entry();
  return true;
}

// False when the top folder is done (it is then dropped) and the caller should go on.
bool TreeWalker::next_in_top_frame() {
  Frame& top = frames_.back();
  auto listed = next_entry(top);
  if (!listed || !listed.value()) {
    // A listing read into memory, or read ahead, ends with the error it met, if any.
    const bool failed = !listed || (top.task ? top.task->list_failed : top.buffered_error);
    std::string folder = std::move(top.path);
    frames_.pop_back();
    if (!failed) return false;
    set_error(folder);
    return true;
  }
  error_ = false;
  // Whatever was reported since this folder's own entry lies below it, so the path still starts
  // with the folder's: only what follows it changes.
  path_.resize(top.path.size());
  if (path_.empty() || path_.back() != separator_) path_.push_back(separator_);
  path_.append(name_);
  unicode_ = top.unicode && is_valid_utf8(name_);
  depth_ = top.depth + 1;
  descend_ = should_descend();
  return true;
}

// A folder is entered only when it is a real folder on the root's device, within the depth
// limit, and not one of the folders already open above it: a bind mount of an ancestor onto a
// folder below it has the same device and file index, and entering it would never end. The root
// itself is entered even when it is the root of a mount: a drive is one.
bool TreeWalker::should_descend() const {
  if (!*metadata_) return false;
  const platform::Metadata& m = **metadata_;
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
  if (error_ || depth_ == 0 || !*metadata_) return false;
  return platform::is_mount_point_below(**metadata_, root_volume_);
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
    if (!list_rest(*f.dir, f.buffered)) f.buffered_error = true;
    f.dir.reset();
    --open;
  }
}

// The error's entry is the walker's own, so name() and metadata() stay valid for it.
void TreeWalker::set_error(const std::string& path) {
  error_ = true;
  descend_ = false;
  current_is_own_entry();
  if (&path != &path_) path_ = path;
}

}  // namespace sorvane::scan
