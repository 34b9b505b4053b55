#include "comparison/search_reads.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "runtime/pools.h"

namespace sorvane::comparison {
namespace {

using platform::OpenedEntry;
using scan::ScanItem;

// Hashing scales with the cores (the page cache copies and the opens too, up to a dozen or so);
// one core is left for the window and the rest of the desktop.
constexpr unsigned most_readers = 12;
// How many files the readers may hash ahead of the search thread, per reader: enough that they
// keep hashing and verifying later runs while the search thread waits for the pairs of one.
constexpr std::size_t files_ahead_per_reader = 64;

struct DigestHash {
  std::size_t operator()(const Digest& d) const {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

}  // namespace

std::size_t SeenFiles::Hash::operator()(const platform::FileIdentity& id) const {
  return id.file_index * 0x9E3779B97F4A7C15ULL ^ id.volume;
}

Hashed SeenFiles::add(const ReadTask& task) {
  if (task.outcome != Read::ok) return Hashed::skipped;
  return seen_.insert(task.identity).second ? Hashed::member : Hashed::alias;
}

// Each reader has its own buffer and hash context for the whole search.
struct SearchReads::Worker {
  ReadBuffer buffer{HASH_CHUNK};
  Sha256 sha;
};

std::size_t SearchReads::reader_count(std::size_t files, platform::DiskKind disk) {
  if (disk == platform::DiskKind::rotational) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned readers = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, most_readers);
  return std::min<std::size_t>(files, readers);
}

SearchReads::SearchReads(const std::vector<ScanItem>& items, std::span<const uint64_t> files,
                         std::span<const std::pair<std::size_t, std::size_t>> runs, const std::atomic<bool>& cancel,
                         bool hold_pairs, std::size_t readers)
    : items_(items), files_(files), runs_(runs), cancel_(cancel), hold_pairs_(hold_pairs) {
  ahead_ = std::max<std::size_t>(readers * files_ahead_per_reader, 1);
  running_ = static_cast<int>(readers);
  for (std::size_t r = 0; r < readers; ++r) {
    try {
      handoff_pool().submit([this] { work(); });
    } catch (...) {
      // No memory to queue another reader: the ones queued do the work; with none, the search
      // fails here, before anything waits for a reader.
      std::lock_guard lock(mutex_);
      running_ -= static_cast<int>(readers - r);
      if (r == 0) throw;
      break;
    }
  }
}

SearchReads::~SearchReads() {
  stopping_ = true;
  std::unique_lock lock(mutex_);
  work_ready_.notify_all();
  exited_.wait(lock, [this] { return running_ == 0; });
}

bool SearchReads::stopped() const {
  return cancel_.load(std::memory_order_relaxed) || stopping_.load(std::memory_order_relaxed);
}

SearchReads::RunState* SearchReads::live_run(std::size_t r) {
  if (r < first_live_ || r - first_live_ >= live_.size()) return nullptr;
  return &live_[r - first_live_];
}

void SearchReads::work() {
  std::exception_ptr failure;
  try {
    serve();
  } catch (...) {
    failure = std::current_exception();
  }
  // The last thing that touches this object: the destructor may run as soon as the lock is free.
  std::lock_guard lock(mutex_);
  if (failure && !failure_) {
    // The others stop too: the search fails with the first failure.
    failure_ = failure;
    failed_ = true;
    stopping_ = true;
    work_ready_.notify_all();
  }
  wake_follower();
  if (--running_ == 0) exited_.notify_all();
}

// Pairs first, earliest run first: the search thread waits for them in order, while hashing is
// already ahead of it. A reader counts itself idle before its last look for work, so the search
// thread, which frees room without the mutex, either sees it idle or has freed the room first.
void SearchReads::serve() {
  Worker w;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (take_pair(lock, w) || take_file(lock, w)) continue;
    ++idle_;
    if (!stopping_ && runs_with_pairs_.empty() && !take_file(lock, w)) work_ready_.wait(lock);
    --idle_;
  }
}

bool SearchReads::take_pair(std::unique_lock<std::mutex>& lock, Worker& w) {
  if (runs_with_pairs_.empty()) return false;
  const auto earliest = runs_with_pairs_.begin();
  RunState& run = *live_run(*earliest);
  const std::size_t p = run.next_pair++;
  if (run.next_pair == run.pairs.size()) runs_with_pairs_.erase(earliest);
  const PairJob job = run.pairs[p];
  Cell& cell = run.pair_cells[p];
  lock.unlock();
  cell.outcome = compare_pair(w, job, cell);
  publish(cell, cell.state.load(std::memory_order_relaxed) >> 1, true);
  lock.lock();
  return true;
}

// Files are taken in order, so the run of the next file is the last live one, or a new one. The
// new run is made before the file counts as taken: a run that finds no memory changes nothing.
bool SearchReads::take_file(std::unique_lock<std::mutex>& lock, Worker& w) {
  const std::size_t i = next_file_.load(std::memory_order_relaxed);
  if (i >= files_.size() || i >= released_.load() + ahead_) return false;
  const std::size_t r = next_file_run_;
  const auto [begin, end] = runs_[r];
  if (i == begin) live_.emplace_back(end - begin);
  next_file_.store(i + 1);
  if (i + 1 == end) ++next_file_run_;
  RunState& run = live_.back();
  Cell& cell = run.cells[i - begin];
  lock.unlock();
  if (i == begin) wake_follower();  // it may wait for this run to appear
  uint64_t steps = 0;
  cell.outcome = hash_file(w, items_[files_[i]], cell, steps);
  publish(cell, steps, true);
  if (run.unhashed.fetch_sub(1) == 1) build_run(r, run);
  lock.lock();
  return true;
}

// Reads the whole file once; its identity must be the same after the last read as at the open.
Read SearchReads::hash_file(Worker& w, const ScanItem& item, Cell& cell, uint64_t& steps) {
  const uint64_t length = item.logical;
  auto opened = open_entry(item);
  if (!opened) return Read::skipped;
  if (length > HASH_CHUNK) opened->handle.advise_sequential();  // a single read gains nothing
  w.sha.reset();
  uint64_t read = 0;
  while (read < length) {
    if (stopped()) return Read::cancelled;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(length - read, HASH_CHUNK));
    if (!read_exactly(opened->handle, w.buffer.data(), n)) return Read::skipped;
    w.sha.update(w.buffer.data(), n);
    read += n;
    ++steps;
    bytes_read_.fetch_add(n, std::memory_order_relaxed);
    if (read < length) publish(cell, steps, false);  // the last one goes out with the end
  }
  const auto after = platform::handle_identity(opened->handle, length);
  if (!after || *after != opened->identity) return Read::skipped;
  cell.identity = opened->identity;
  cell.digest = w.sha.finish();
  return Read::ok;
}

// Once every file of a run is hashed: its buckets of two or more, in the order their digests
// first appeared, each sorted by path, and the pairs of each with its reference.
void SearchReads::build_run(std::size_t r, RunState& run) {
  const auto [begin, end] = runs_[r];
  SeenFiles seen;
  std::unordered_map<Digest, std::size_t, DigestHash> index;
  std::vector<Bucket> lists;
  for (std::size_t k = 0; k < end - begin; ++k) {
    const Cell& cell = run.cells[k];
    ReadTask task;
    task.outcome = cell.outcome;
    task.identity = cell.identity;
    task.digest = cell.digest;
    if (seen.add(task) != Hashed::member) continue;
    const auto [it, fresh] = index.try_emplace(task.digest, lists.size());
    if (fresh) lists.emplace_back();
    lists[it->second].push_back(GroupMember{files_[begin + k], task.identity});
  }
  std::vector<Bucket> buckets;
  std::vector<PairJob> pairs;
  for (Bucket& members : lists) {
    if (members.size() < 2) continue;
    order_members(items_, members);
    for (std::size_t m = 1; m < members.size(); ++m) pairs.push_back(PairJob{members.front(), members[m]});
    buckets.push_back(std::move(members));
  }
  {
    std::lock_guard lock(mutex_);
    run.buckets = std::move(buckets);
    run.pair_cells = std::make_unique<Cell[]>(pairs.size());
    run.pairs = std::move(pairs);
    run.built = true;
    if (!hold_pairs_) {
      run.open = true;
      if (!run.pairs.empty()) {
        runs_with_pairs_.insert(r);
        if (idle_ > 0) work_ready_.notify_all();
      }
    }
  }
  wake_follower();
}

// Both files must carry the identities recorded when hashed, before the first block, after the
// last one on the open handles, and once more when opened again by path.
Read SearchReads::compare_pair(Worker& w, const PairJob& job, Cell& cell) {
  const ScanItem& ref_item = items_[job.ref.entry];
  const ScanItem& other_item = items_[job.other.entry];
  if (job.ref.identity.same_file(job.other.identity) || ref_item.logical != other_item.logical) return Read::skipped;
  const uint64_t length = ref_item.logical;
  auto ref_open = open_entry(ref_item);
  if (!ref_open || ref_open->identity != job.ref.identity) return Read::skipped;
  auto other_open = open_entry(other_item);
  if (!other_open || other_open->identity != job.other.identity) return Read::skipped;
  if (const Read r = compare_blocks(w, *ref_open, *other_open, length, cell); r != Read::ok) return r;
  if (platform::handle_identity(ref_open->handle, length) != job.ref.identity) return Read::skipped;
  if (platform::handle_identity(other_open->handle, length) != job.other.identity) return Read::skipped;
  if (!reopens_as(ref_item, job.ref.identity) || !reopens_as(other_item, job.other.identity)) return Read::skipped;
  return Read::ok;
}

// Both sides in COMPARE_CHUNK blocks, into the two halves of the reader's buffer.
Read SearchReads::compare_blocks(Worker& w, const OpenedEntry& ref, const OpenedEntry& other, uint64_t length,
                                 Cell& cell) {
  unsigned char* left = w.buffer.data();
  unsigned char* right = left + COMPARE_CHUNK;
  if (length > COMPARE_CHUNK) {
    ref.handle.advise_sequential();
    other.handle.advise_sequential();
  }
  uint64_t steps = 0;
  for (uint64_t remaining = length; remaining > 0;) {
    if (stopped()) return Read::cancelled;
    const std::size_t c = static_cast<std::size_t>(std::min<uint64_t>(remaining, COMPARE_CHUNK));
    if (!read_exactly(ref.handle, left, c) || !read_exactly(other.handle, right, c) || std::memcmp(left, right, c) != 0)
      return Read::skipped;
    remaining -= c;
    bytes_read_.fetch_add(2 * c, std::memory_order_relaxed);
    publish(cell, ++steps, false);
  }
  return Read::ok;
}

// The state is stored before follower_waiting_ is read, and the search thread sets that before
// its last look at the state, so either it sees the new state or it is woken.
void SearchReads::publish(Cell& cell, uint64_t steps, bool finished) {
  cell.state.store(steps << 1 | uint64_t(finished));
  wake_follower();
}

void SearchReads::wake_follower() {
  if (!follower_waiting_.load()) return;
  signal_.advance_and_wake_one();
}

template <class Ready>
void SearchReads::await(Ready ready) {
  while (!ready()) {
    follower_waiting_ = true;
    const uint32_t signal = signal_.load();
    const bool slept = !ready() && !failed_;
    if (slept) signal_.wait(signal);
    follower_waiting_ = false;
    if (failed_) {
      std::lock_guard lock(mutex_);
      std::rethrow_exception(failure_);
    }
    if (slept && on_wake_) on_wake_();
  }
}

// The search thread's run, once a reader has started it.
SearchReads::RunState& SearchReads::followed_run(std::size_t r) {
  if (followed_index_ != r) {
    await([&] {
      std::lock_guard lock(mutex_);
      followed_ = live_run(r);
      return followed_ != nullptr;
    });
    followed_index_ = r;
  }
  return *followed_;
}

ReadTask SearchReads::follow(const Cell& cell, uint64_t seen) {
  uint64_t state = 0;
  await([&] {
    state = cell.state.load();
    return (state >> 1) > seen || (state & 1) != 0;
  });
  ReadTask task;
  task.steps = state >> 1;
  task.finished = (state & 1) != 0;
  if (task.finished) {
    task.outcome = cell.outcome;
    task.identity = cell.identity;
    task.digest = cell.digest;
  }
  return task;
}

ReadTask SearchReads::wait_hash(std::size_t r, std::size_t k, uint64_t seen) {
  return follow(followed_run(r).cells[k], seen);
}

// Readers that ran out of room are woken only once half of it is free again, so they take files
// in batches instead of being woken for each file the search thread finishes.
void SearchReads::release_hash(std::size_t r, std::size_t k) {
  const std::size_t released = runs_[r].first + k + 1;
  released_.store(released);
  if (idle_.load() == 0) return;
  const std::size_t next = next_file_.load();
  if (next < files_.size() && released + ahead_ - next >= ahead_ / 2) {
    std::lock_guard lock(mutex_);
    work_ready_.notify_all();
  }
}

const std::vector<Bucket>& SearchReads::open_pairs(std::size_t r) {
  RunState& run = followed_run(r);
  await([&] {
    std::lock_guard lock(mutex_);
    return run.built;
  });
  std::lock_guard lock(mutex_);
  if (!run.open) {
    run.open = true;
    if (!run.pairs.empty()) {
      runs_with_pairs_.insert(r);
      if (idle_ > 0) work_ready_.notify_all();
    }
  }
  return run.buckets;
}

ReadTask SearchReads::wait_pair(std::size_t r, std::size_t p, uint64_t seen) {
  return follow(followed_run(r).pair_cells[p], seen);
}

void SearchReads::finish_run(std::size_t r) {
  std::lock_guard lock(mutex_);
  if (r == first_live_ && !live_.empty()) {
    live_.pop_front();
    ++first_live_;
  }
  followed_ = nullptr;
  followed_index_ = SIZE_MAX;
}

}  // namespace sorvane::comparison
