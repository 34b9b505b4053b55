#include "scan/listing_readers.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <thread>

#include "scan/walk_testing.h"

namespace sorvane::scan {
namespace {

#ifdef SORVANE_TEST_BUILD
std::atomic<uint64_t> reader_wakeups{0}, idle_reader_wakeups{0}, walker_wakeups{0}, early_walker_wakeups{0};
#endif

// A reader woken with nothing to take, or the walker woken before there is anything new for it,
// costs two switches for nothing; test builds count them.
void note_reader_woken([[maybe_unused]] bool had_work) {
#ifdef SORVANE_TEST_BUILD
  ++reader_wakeups;
  if (!had_work) ++idle_reader_wakeups;
#endif
}

void note_walker_woken([[maybe_unused]] bool had_entries) {
#ifdef SORVANE_TEST_BUILD
  ++walker_wakeups;
  if (!had_entries) ++early_walker_wakeups;
#endif
}

// Where a listing position comes in the walk: the entry indices from the root down to a folder
// (`order`), then, when `at` is given, the index of an entry in that folder's listing.
bool earlier_in_walk(const std::vector<uint32_t>& a, std::optional<uint32_t> a_at, const std::vector<uint32_t>& b,
                     std::optional<uint32_t> b_at) {
  const auto at = [](const std::vector<uint32_t>& order, std::optional<uint32_t> tail, std::size_t i) {
    return i < order.size() ? std::optional<uint32_t>(order[i]) : i == order.size() ? tail : std::nullopt;
  };
  for (std::size_t i = 0;; ++i) {
    const auto x = at(a, a_at, i), y = at(b, b_at, i);
    if (!x || !y) return !x && y.has_value();
    if (*x != *y) return *x < *y;
  }
}

uint32_t first_of_part(std::size_t k) { return static_cast<uint32_t>(k * ListingReaders::batch_entries); }

// The metadata of every entry of `batch`, read below `dir`, the folder that listed its names.
void fill_metadata(const platform::Directory& dir, ListedBatch& batch) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!batch.metadata(i)) batch.metadata(i) = dir.entry_metadata(batch.c_name(i));
  }
}

// A small folder is read in some tens of microseconds: a thread that would wait for one watches
// for it about that long before it sleeps, which saves the two switches of a sleep and a wake.
constexpr auto reader_spin = std::chrono::microseconds(30);
constexpr auto walker_spin = std::chrono::microseconds(60);

template <class Changed>
bool spin_until(std::chrono::microseconds limit, Changed changed) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (changed()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

}  // namespace

bool ListingReaders::EarlierPart::operator()(const std::shared_ptr<FolderTask>& a,
                                             const std::shared_ptr<FolderTask>& b) const {
  return earlier_in_walk(a->order, first_of_part(a->next_part), b->order, first_of_part(b->next_part));
}

#ifdef SORVANE_TEST_BUILD
ReadAheadWakeups testing_read_ahead_wakeups() {
  return ReadAheadWakeups{reader_wakeups.load(), idle_reader_wakeups.load(), walker_wakeups.load(),
                          early_walker_wakeups.load()};
}
#endif

void ListedBatch::add_name(std::string_view name, platform::Result<platform::Metadata> listed) {
  entries_.push_back(
      Entry{static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), std::move(listed)});
  names_.append(name);
  names_.push_back('\0');
}

ListedBatch::ListedBatch(std::span<platform::DirEntry> entries) {
  std::size_t bytes = 0;
  for (const platform::DirEntry& e : entries) bytes += e.name.size() + 1;
  names_.reserve(bytes);
  entries_.reserve(entries.size());
  for (platform::DirEntry& e : entries) {
    entries_.push_back(
        Entry{static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(e.name.size()), std::move(e.metadata)});
    names_.append(e.name);
    names_.push_back('\0');
  }
}

ListingReaders::ListingReaders(platform::FileSystem& fs, std::unique_ptr<platform::Directory> root_dir,
                               const std::shared_ptr<FolderTask>& root, EnterPredicate will_enter, char separator,
                               unsigned readers, bool spin, platform::ListingFields fields)
    : fs_(fs),
      root_dir_(std::move(root_dir)),
      will_enter_(std::move(will_enter)),
      separator_(separator),
      fields_(fields),
      spin_(spin),
      relative_at_(root->path.size() + (root->path.ends_with(separator) ? 0 : 1)) {
  root->children = find_children(*root, root->ready.front(), 0);
  root->claimed = true;
  root->ended = true;
  if (root->children.empty()) return;
  for (const auto& [index, child] : root->children) pending_.insert(child);
  const unsigned count = std::clamp(readers, 1u, most_readers);
  readers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto reader = platform::Thread::start(reader_stack, [this] { run_reader(); });
    if (!reader) break;
    readers_.push_back(std::move(*reader));
  }
}

ListingReaders::~ListingReaders() {
  {
    auto lock = hold();
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (platform::Thread& reader : readers_) reader.join();
}

std::shared_ptr<FolderTask> ListingReaders::child_task(const FolderTask& parent, uint32_t index, std::string_view name,
                                                       const platform::Metadata& metadata, char separator) {
  auto task = std::make_shared<FolderTask>();
  task->path.reserve(parent.path.size() + 1 + name.size());
  task->path = parent.path;
  if (task->path.empty() || task->path.back() != separator) task->path.push_back(separator);
  task->path.append(name);
  task->keys.reserve(parent.keys.size() + 1);
  task->keys = parent.keys;
  task->keys.push_back(platform::FolderKey{metadata.volume, metadata.file_index});
  task->depth = parent.depth + 1;
  task->order.reserve(parent.order.size() + 1);
  task->order = parent.order;
  task->order.push_back(index);
  return task;
}

platform::Result<std::unique_ptr<platform::Directory>> still_as_listed(
    platform::Result<std::unique_ptr<platform::Directory>> dir, platform::FolderKey expected) {
  if (!dir) return dir;
  if (const auto id = (*dir)->identity(); id && *id != expected)
    return platform::Error{platform::ErrorKind::not_found, "the folder changed while it was walked"};
  return dir;
}

bool list_rest(platform::Directory& dir, std::vector<platform::DirEntry>& listed) {
  for (;;) {
    listed.emplace_back();
    auto next = dir.next_into(listed.back());
    if (!next || !next.value()) {
      listed.pop_back();
      return next.ok();
    }
  }
}

// The handle is checked against what the parent listed, so a folder replaced since is not read.
platform::Result<std::unique_ptr<platform::Directory>> ListingReaders::open_task(FolderTask& task) {
  auto opened =
      still_as_listed(fs_.open_descendant(*root_dir_, task.path.c_str() + relative_at_, task.path), task.keys.back());
  if (opened) (*opened)->read_fields(fields_);
  return opened;
}

void ListingReaders::read_whole(FolderTask& task, std::vector<platform::DirEntry>& listed) {
  auto dir = open_task(task);
  if (!dir) {
    task.open_failed = true;
    return;
  }
  task.list_failed = !list_rest(**dir, listed);
}

ChildTasks ListingReaders::find_children(const FolderTask& task, const ListedBatch& batch, uint32_t first) const {
  ChildTasks found;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto& metadata = batch.metadata(i);
    if (!metadata || !will_enter_(*metadata, task)) continue;
    const auto index = first + static_cast<uint32_t>(i);
    found.emplace_back(index, child_task(task, index, batch.name(i), *metadata, separator_));
  }
  return found;
}

// A reader takes a folder only with both handles its open may need, so a folder marked as being
// read is being opened or read at that moment, never waiting for a handle. A part of a folder
// already open needs no handle, and is read however many entries wait: its folder may be the
// one the walker waits for, behind listings that came in earlier.
bool ListingReaders::reader_can_take_locked() const {
  return !split_.empty() || (!pending_.empty() && entries_waiting_.load() < entries_ahead && handles_left_ >= 2);
}

// The earlier in the walk of the first part no reader took and the first folder pending.
bool ListingReaders::part_comes_first_locked() const {
  if (split_.empty()) return false;
  if (pending_.empty() || entries_waiting_.load() >= entries_ahead || handles_left_ < 2) return true;
  const FolderTask& part = **split_.begin();
  return earlier_in_walk(part.order, first_of_part(part.next_part), (*pending_.begin())->order, std::nullopt);
}

std::shared_ptr<FolderTask> ListingReaders::claim_locked() {
  std::shared_ptr<FolderTask> task = *pending_.begin();
  pending_.erase(pending_.begin());
  task->claimed.store(true, std::memory_order_release);
  handles_left_ -= 2;
  return task;
}

// One idle reader is signalled for each piece of work that could be taken now and that no
// reader already signalled or spinning will take; `keep_for_self` are left for the caller, a
// reader about to look.
void ListingReaders::wake_readers_locked(std::size_t keep_for_self) {
  if (stopping_) return;
  std::size_t takeable = parts_waiting_;
  if (entries_waiting_.load() < entries_ahead) takeable += std::min(pending_.size(), handles_left_ / 2);
  takeable = takeable > keep_for_self ? takeable - keep_for_self : 0;
  if (takeable == 0) return;
  work_epoch_.fetch_add(1, std::memory_order_release);
  takeable = takeable > spinning_ ? takeable - spinning_ : 0;
  while (woken_ < idle_ && woken_ < takeable) {
    ++woken_;
    work_ready_.notify_one();
  }
}

namespace {

// Under the task's handoff lock: the entries become the walker's to take.
void add_ready(FolderTask& task, ListedBatch&& batch, std::atomic<std::size_t>& waiting) {
  if (batch.empty()) return;
  waiting += batch.size();
  task.ready_entries += batch.size();
  task.ready.push_back(std::move(batch));
}

}  // namespace

// The folders go to the readers before the walker can see them, so a folder the walker finds
// among a listing is always pending or claimed.
bool ListingReaders::hand_over_locked(FolderTask& task, ListedBatch&& batch, ChildTasks& found, bool end) {
  {
    std::lock_guard handoff(task.handoff);
    if (task.abandoned) {
      found.clear();
      return false;
    }
    add_ready(task, std::move(batch), entries_waiting_);
    for (auto& child : found) {
      pending_.insert(child.second);
      task.children.push_back(std::move(child));
    }
    if (end) task.ended = true;
  }
  found.clear();
  signal_walker(task);
  return true;
}

void ListingReaders::signal_walker(const FolderTask& task) {
  if (awaited_.load() != &task) return;
  walker_signal_.advance_and_wake_one();
}

bool ListingReaders::hand_over_entries(FolderTask& task, ListedBatch&& batch, bool end) {
  {
    std::lock_guard handoff(task.handoff);
    if (task.abandoned) return false;
    add_ready(task, std::move(batch), entries_waiting_);
    if (end) task.ended = true;
  }
  signal_walker(task);
  return true;
}

bool ListingReaders::publish(const std::shared_ptr<FolderTask>& task, std::vector<platform::DirEntry>& listed,
                             uint32_t first) {
  ListedBatch batch(listed);
  listed.clear();
  ChildTasks found = find_children(*task, batch, first);
  if (found.empty()) return !stopping_ && hand_over_entries(*task, std::move(batch), false);
  auto lock = hold();
  if (stopping_ || !hand_over_locked(*task, std::move(batch), found, false)) return false;
  wake_readers_locked();  // for the folders just found; this reader stays with its own
  return true;
}

// Holds two handles of the budget from the claim to the open, one from there to the end.
void ListingReaders::read_folder(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task) {
  lock.unlock();
  auto dir = open_task(*task);
  relock(lock);
  handles_left_ += 1;
  wake_readers_locked();
  if (dir && (*dir)->reads_metadata_apart()) return read_in_parts(lock, task, std::move(dir.value()));
  read_in_batches(lock, task, std::move(dir));
}

// A source that reads each entry's metadata with its name: the reader lists the folder alone
// and hands its entries over in batches as it goes.
void ListingReaders::read_in_batches(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task,
                                     platform::Result<std::unique_ptr<platform::Directory>> dir) {
  lock.unlock();
  std::vector<platform::DirEntry> listed;
  uint32_t first = 0;
  bool failed = !dir, wanted = true;
  while (dir) {
    listed.emplace_back();
    auto next = (*dir)->next_into(listed.back());
    if (!next || !next.value()) {
      listed.pop_back();
      failed = !next;
      break;
    }
    if (listed.size() == batch_entries) {
      first += batch_entries;
      if (!(wanted = publish(task, listed, first - batch_entries))) break;
    }
  }
  const bool opened = static_cast<bool>(dir);
  if (opened) dir->reset();  // closed before its handle goes back to the budget
  ListedBatch rest(listed);
  ChildTasks found = wanted ? find_children(*task, rest, first) : ChildTasks{};
  task->open_failed = !opened;
  task->list_failed = opened && failed;
  relock(lock);
  handles_left_ += 1;
  hand_over_locked(*task, std::move(rest), found, true);
  // This reader looks for its next work itself; others are woken for the rest.
  wake_readers_locked(1);
}

// The names come first, which costs little; a folder of more than one batch then has its
// metadata read in parts, this reader taking the first and any reader the others.
void ListingReaders::read_in_parts(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task,
                                   std::unique_ptr<platform::Directory> dir) {
  lock.unlock();
  std::vector<FolderTask::Part> parts(1);
  thread_local platform::DirEntry listed;  // its name's storage serves every folder
  for (;;) {
    auto next = dir->next_name(listed);
    if (!next || !next.value()) {
      task->list_failed = !next;
      break;
    }
    if (parts.back().entries.size() == batch_entries) parts.emplace_back();
    parts.back().entries.add_name(listed.name, std::move(listed.metadata));
  }
  if (parts.size() == 1) {
    ListedBatch& batch = parts.front().entries;
    fill_metadata(*dir, batch);
    dir.reset();
    ChildTasks found = find_children(*task, batch, 0);
    relock(lock);
    handles_left_ += 1;
    hand_over_locked(*task, std::move(batch), found, true);
    return wake_readers_locked(1);
  }
  relock(lock);
  if (task->abandoned) {
    dir.reset();
    handles_left_ += 1;
    return wake_readers_locked(1);
  }
  task->dir = std::move(dir);
  task->parts = std::move(parts);
  task->parts_unread = task->parts.size();
  task->next_part = 1;
  split_.insert(task);
  parts_waiting_ += task->parts.size() - 1;
  wake_readers_locked(0);
  read_part(lock, task, 0);
}

void ListingReaders::read_part(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task,
                               std::size_t k) {
  FolderTask::Part& part = task->parts[k];
  const platform::Directory& dir = *task->dir;  // open until this part, among others, is read
  lock.unlock();
  fill_metadata(dir, part.entries);
  part.found = find_children(*task, part.entries, first_of_part(k));
  relock(lock);
  finish_part_locked(*task, k);
}

// Parts are handed over in their order, each once it and every part before it are read.
void ListingReaders::finish_part_locked(FolderTask& task, std::size_t k) {
  task.parts[k].read = true;
  --task.parts_unread;
  while (!task.abandoned && task.next_hand_over < task.parts.size() && task.parts[task.next_hand_over].read) {
    FolderTask::Part& next = task.parts[task.next_hand_over++];
    hand_over_locked(task, std::move(next.entries), next.found, false);
  }
  if (task.parts_unread == 0) close_parts_locked(task);
  wake_readers_locked(1);
}

void ListingReaders::close_parts_locked(FolderTask& task) {
  task.dir.reset();
  handles_left_ += 1;
  task.parts = {};
  ChildTasks none;
  hand_over_locked(task, ListedBatch{}, none, true);
}

// The readers' lock is held for well under a microsecond at a time: where each thread has a
// core, a thread that finds it taken tries again for a little while before it sleeps on it,
// which saves the two switches of a sleep and a wake.
void ListingReaders::relock(std::unique_lock<std::mutex>& lock) {
  if (spin_) {
    for (int i = 0; i < 200; ++i) {
      if (lock.try_lock()) return;
      if (i % 20 == 19) std::this_thread::yield();
    }
  }
  lock.lock();
}

std::unique_lock<std::mutex> ListingReaders::hold() {
  std::unique_lock lock(mutex_, std::defer_lock);
  relock(lock);
  return lock;
}

bool ListingReaders::spin_for_work(std::unique_lock<std::mutex>& lock) {
  const uint64_t seen = work_epoch_.load(std::memory_order_relaxed);
  ++spinning_;
  lock.unlock();
  const bool came = spin_until(reader_spin, [&] { return work_epoch_.load(std::memory_order_acquire) != seen; });
  relock(lock);
  --spinning_;
  return came;
}

// Memory that runs out in a read fails the walk: nothing is to escape a reader's thread.
void ListingReaders::run_reader() {
  try {
    auto lock = hold();
    serve(lock);
  } catch (...) {
    fail(std::current_exception());
  }
}

void ListingReaders::fail(std::exception_ptr failure) {
  {
    auto lock = hold();
    if (!failure_) failure_ = std::move(failure);
    stopping_ = true;
    work_ready_.notify_all();
  }
  failed_.store(true);
  walker_signal_.advance_and_wake_all();
}

void ListingReaders::serve(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    while (!stopping_ && !reader_can_take_locked()) {
      // The lock was let go while spinning: what came meanwhile, a stop among it, is looked at
      // again before this reader sleeps.
      if (spin_ && (spin_for_work(lock) || stopping_ || reader_can_take_locked())) continue;
      ++idle_;
      work_ready_.wait(lock);
      --idle_;
      if (woken_ > 0) --woken_;
      note_reader_woken(stopping_ || reader_can_take_locked());
    }
    if (stopping_) return;
    if (!part_comes_first_locked()) {
      read_folder(lock, claim_locked());
      continue;
    }
    const std::shared_ptr<FolderTask> task = *split_.begin();
    split_.erase(split_.begin());
    const std::size_t k = task->next_part++;
    --parts_waiting_;
    if (task->next_part < task->parts.size()) split_.insert(task);
    read_part(lock, task, k);
  }
}

void ListingReaders::read_unclaimed(const std::shared_ptr<FolderTask>& task) {
  {
    auto lock = hold();
    if (task->claimed) return;
    pending_.erase(task);
    task->claimed = true;
  }
  read_here(*task);
}

void ListingReaders::read_here(FolderTask& task) {
  std::vector<platform::DirEntry> listed;
  read_whole(task, listed);
  ListedBatch whole(listed);
  ChildTasks found = find_children(task, whole, 0);
  auto lock = hold();
  hand_over_locked(task, std::move(whole), found, true);
  wake_readers_locked();
}

void ListingReaders::entries_taken(std::size_t count) {
  const std::size_t before = entries_waiting_.fetch_sub(count);
  if (before < entries_ahead || before - count >= entries_ahead) return;
  auto lock = hold();  // the readers held back by the bound may go on
  wake_readers_locked();
}

// Only the folder's own hand-off lock is taken, so the walker never waits for the readers'. The
// signal is read before the folder is looked at, and a hand-over of the awaited folder bumps it
// after its entries are in, so the walker either sees them or is woken.
bool ListingReaders::take(const std::shared_ptr<FolderTask>& task, ListedBatch& batch, ChildTasks& children) {
  // Not started: the walker reads it rather than wait for a reader to come free.
  if (!task->claimed.load(std::memory_order_acquire)) read_unclaimed(task);
  awaited_.store(task.get());
  struct NoLongerAwaited {
    std::atomic<const FolderTask*>& awaited;
    ~NoLongerAwaited() { awaited.store(nullptr); }
  } no_longer_awaited{awaited_};
  for (bool slept = false;;) {
    const uint32_t seen = walker_signal_.load();
    if (failed_.load()) {
      auto lock = hold();
      std::rethrow_exception(failure_);
    }
    {
      std::lock_guard handoff(task->handoff);
      if (slept) note_walker_woken(!task->ready.empty() || task->ended);
      if (!task->ready.empty()) {
        batch = std::move(task->ready.front());
        task->ready.erase(task->ready.begin());
        task->ready_entries -= batch.size();
        children.insert(children.end(), std::make_move_iterator(task->children.begin()),
                        std::make_move_iterator(task->children.end()));
        task->children.clear();
        break;
      }
      if (task->ended) return false;
    }
    slept = !(spin_ && spin_until(walker_spin, [&] { return walker_signal_.load() != seen; }));
    if (slept) walker_signal_.wait(seen);
  }
  entries_taken(batch.size());
  return true;
}

std::shared_ptr<FolderTask> ListingReaders::read_here(const FolderTask& parent, uint32_t index, std::string_view name,
                                                      const platform::Metadata& metadata) {
  auto task = child_task(parent, index, name, metadata, separator_);
  task->claimed = true;
  read_here(*task);
  return task;
}

void ListingReaders::abandon(const std::shared_ptr<FolderTask>& task) {
  auto lock = hold();
  abandon_locked(*task);
  wake_readers_locked();  // the room its listing held is free again
}

// A folder being read keeps its reader until the reader's next batch, which is then dropped;
// parts no reader took are never read, and the handle closes with the last part being read.
void ListingReaders::abandon_locked(FolderTask& task) {
  ChildTasks children;
  {
    std::lock_guard handoff(task.handoff);
    if (task.abandoned) return;
    task.abandoned = true;
    entries_waiting_ -= task.ready_entries;
    task.ready = {};
    task.ready_entries = 0;
    children.swap(task.children);
  }
  const std::shared_ptr<FolderTask> key(std::shared_ptr<FolderTask>{}, &task);
  if (!task.claimed) pending_.erase(key);
  task.claimed = true;
  if (task.next_part < task.parts.size()) {
    split_.erase(key);
    parts_waiting_ -= task.parts.size() - task.next_part;
    task.parts_unread -= task.parts.size() - task.next_part;
    task.next_part = task.parts.size();
    if (task.parts_unread == 0) close_parts_locked(task);
  }
  for (const auto& [index, child] : children) abandon_locked(*child);
}

}  // namespace sorvane::scan
