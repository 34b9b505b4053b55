#include "scan/listing_readers.h"

namespace sorvane::scan {

ListingReaders::ListingReaders(platform::FileSystem& fs, std::unique_ptr<platform::Directory> root_dir,
                               const std::shared_ptr<FolderTask>& root, EnterPredicate will_enter, char separator)
    : fs_(fs), root_dir_(std::move(root_dir)), will_enter_(std::move(will_enter)), separator_(separator) {
  find_children(*root);
  root->state = FolderTask::State::taken;
  if (root->children.empty()) return;
  for (const auto& [index, child] : root->children) pending_.insert(child);
  // A reader that cannot be started leaves its share to the walker, which reads whatever no
  // reader has started.
  readers_.reserve(reader_count);
  for (unsigned i = 0; i < reader_count; ++i) {
    auto reader = platform::Thread::start(reader_stack, [this] { run_reader(); });
    if (!reader) break;
    readers_.push_back(std::move(*reader));
  }
}

ListingReaders::~ListingReaders() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (platform::Thread& reader : readers_) reader.join();
}

std::shared_ptr<FolderTask> ListingReaders::child_task(const FolderTask& parent, uint32_t index,
                                                       const platform::DirEntry& entry, char separator) {
  auto task = std::make_shared<FolderTask>();
  task->names.reserve(parent.names.size() + 1);
  task->names = parent.names;
  task->names.push_back(entry.name);
  task->path.reserve(parent.path.size() + 1 + entry.name.size());
  task->path = parent.path;
  if (task->path.empty() || task->path.back() != separator) task->path.push_back(separator);
  task->path.append(entry.name);
  task->keys = parent.keys;
  task->keys.push_back(platform::FolderKey{entry.metadata->volume, entry.metadata->file_index});
  task->depth = parent.depth + 1;
  task->order = parent.order;
  task->order.push_back(index);
  return task;
}

void ListingReaders::take_handles(std::size_t count) {
  if (count == 0) return;
  std::unique_lock lock(handles_mutex_);
  handles_free_.wait(lock, [&] { return handles_left_ >= count; });
  handles_left_ -= count;
}

void ListingReaders::give_back_handles(std::size_t count) {
  if (count == 0) return;
  {
    std::lock_guard lock(handles_mutex_);
    handles_left_ += count;
  }
  handles_free_.notify_all();
}

// The handle is checked against what the parent listed, so a folder replaced since is not read;
// it is closed before the entries are looked at, so a reader never holds more than the open.
void ListingReaders::read_listing(FolderTask& task, bool by_reader) {
  // Both handles the open may hold are taken at once, so no reader waits holding one.
  const std::size_t budgeted = by_reader ? 2 : 0;
  take_handles(budgeted);
  auto opened = fs_.open_descendant(*root_dir_, task.names, task.path);
  if (!opened) {
    give_back_handles(budgeted);
    task.open_failed = true;
    return;
  }
  give_back_handles(budgeted / 2);
  // The one handle left is closed, then given back, however the read ends.
  struct Held {
    ListingReaders& readers;
    std::size_t budgeted;
    std::unique_ptr<platform::Directory> dir;
    ~Held() {
      dir.reset();
      readers.give_back_handles(budgeted);
    }
  } held{*this, budgeted / 2, std::move(opened.value())};
  const auto id = held.dir->identity();
  if (id && *id != task.keys.back()) {
    task.open_failed = true;
    return;
  }
  for (;;) {
    auto listed = held.dir->next();
    if (!listed) {
      task.list_failed = true;
      break;
    }
    if (!listed->has_value()) break;
    task.entries.push_back(std::move(*listed.value()));
  }
}

void ListingReaders::find_children(FolderTask& task) const {
  for (std::size_t i = 0; i < task.entries.size(); ++i) {
    const platform::DirEntry& entry = task.entries[i];
    if (!will_enter_(entry, task)) continue;
    const auto index = static_cast<uint32_t>(i);
    task.children.emplace_back(index, child_task(task, index, entry, separator_));
  }
}

void ListingReaders::run_reader() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || (!pending_.empty() && entries_waiting_ < entries_ahead); });
    if (stopping_) return;
    std::shared_ptr<FolderTask> task = *pending_.begin();
    pending_.erase(pending_.begin());
    task->state = FolderTask::State::reading;
    lock.unlock();
    try {
      read_and_publish(task);
    } catch (...) {
      // Memory ran out in the read: the walk fails with it when it next takes a listing.
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      stopping_ = true;
      read_done_.notify_all();
      work_ready_.notify_all();
      return;
    }
    lock.lock();
  }
}

void ListingReaders::read_and_publish(const std::shared_ptr<FolderTask>& task) {
  read_listing(*task, true);
  find_children(*task);
  {
    std::lock_guard lock(mutex_);
    if (task->state == FolderTask::State::abandoned) {
      task->entries = {};
      task->children = {};
      return;
    }
    task->state = FolderTask::State::done;
    entries_waiting_ += task->entries.size();
    for (const auto& [index, child] : task->children) pending_.insert(child);
  }
  read_done_.notify_all();
  work_ready_.notify_all();
}

void ListingReaders::take(const std::shared_ptr<FolderTask>& task) {
  std::unique_lock lock(mutex_);
  read_done_.wait(lock, [&] { return task->state != FolderTask::State::reading || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  if (task->state == FolderTask::State::done) {
    entries_waiting_ -= task->entries.size();
    task->state = FolderTask::State::taken;
    lock.unlock();
    work_ready_.notify_all();
    return;
  }
  // Not started: the walker reads it rather than wait behind the readers' limit.
  pending_.erase(task);
  task->state = FolderTask::State::reading;
  lock.unlock();
  read_listing(*task, false);
  find_children(*task);
  lock.lock();
  task->state = FolderTask::State::taken;
  for (const auto& [index, child] : task->children) pending_.insert(child);
  lock.unlock();
  work_ready_.notify_all();
}

std::shared_ptr<FolderTask> ListingReaders::read_here(const FolderTask& parent, uint32_t index,
                                                      const platform::DirEntry& entry) {
  auto task = child_task(parent, index, entry, separator_);
  read_listing(*task, false);
  find_children(*task);
  std::lock_guard lock(mutex_);
  task->state = FolderTask::State::taken;
  for (const auto& [i, child] : task->children) pending_.insert(child);
  if (!task->children.empty()) work_ready_.notify_all();
  return task;
}

void ListingReaders::abandon(const std::shared_ptr<FolderTask>& task) {
  std::lock_guard lock(mutex_);
  abandon_locked(*task);
}

void ListingReaders::abandon_locked(FolderTask& task) {
  switch (task.state) {
    case FolderTask::State::pending:
      pending_.erase(std::shared_ptr<FolderTask>(std::shared_ptr<FolderTask>{}, &task));
      break;
    case FolderTask::State::done:
      entries_waiting_ -= task.entries.size();
      task.entries = {};
      break;
    case FolderTask::State::reading:
    case FolderTask::State::taken:
    case FolderTask::State::abandoned:
      break;
  }
  const bool had_children = task.state != FolderTask::State::reading;
  task.state = FolderTask::State::abandoned;
  if (!had_children) return;
  for (const auto& [index, child] : task.children) abandon_locked(*child);
  task.children = {};
}

}  // namespace sorvane::scan
