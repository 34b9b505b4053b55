#pragma once
// The file reads of a duplicate search, done on a few blocking threads. Every file of the
// equal-length runs is hashed in search order, a bounded way ahead of the search thread; once the
// last file of a run is hashed, the run's buckets are formed and their pairs compared, possibly
// before the search thread reaches that run. Each read is published as it completes, so the search
// thread follows every file and pair in its own order and keeps all counting, cancel tests and
// events to itself.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "comparison/entry.h"
#include "comparison/search.h"
#include "platform/drives.h"
#include "platform/threads.h"

namespace sorvane::comparison {

enum class Read { ok, skipped, cancelled };

// What the search thread sees of one file's hashing or one pair's comparison.
struct ReadTask {
  uint64_t steps = 0;  // hashing: reads done; pair: matching blocks done
  bool finished = false;
  Read outcome = Read::skipped;  // once finished
  // Hashing that ended ok: the identity taken at the open, the digest of the bytes read.
  platform::FileIdentity identity;
  Digest digest{};
};

// A file of a run, as the search counts it once hashed.
enum class Hashed { skipped, alias, member };

// The (volume, file index) pairs of the files hashed in one run.
class SeenFiles {
 public:
  // skipped unless `task` ended ok; alias when its file is already in the set, else member.
  Hashed add(const ReadTask& task);

 private:
  struct Hash {
    std::size_t operator()(const platform::FileIdentity& id) const;
  };
  struct SameFile {
    bool operator()(const platform::FileIdentity& a, const platform::FileIdentity& b) const { return a.same_file(b); }
  };
  std::unordered_set<platform::FileIdentity, Hash, SameFile> seen_;
};

// A bucket of two or more members, in path order: the reference first.
using Bucket = std::vector<GroupMember>;

class SearchReads {
 public:
  // Readers for `files` on a disk of kind `disk`. One on a rotational disk, where readers side
  // by side would make it seek from file to file: it holds one file open while hashing, and
  // three at most while it verifies a pair (both sides, then each opened again by path).
  // Elsewhere as many as the cores allow, up to a dozen.
  static std::size_t reader_count(std::size_t files, platform::DiskKind disk);

  // Starts `readers` workers hashing `files` (item indices, in search order), cut
  // into `runs` of [begin, end) positions. With `hold_pairs` a run's pairs wait for open_pairs. A
  // worker abandons a file or pair when `cancel` is seen set. The items, files and runs must
  // outlive this object. This and every other member are called on the one search thread.
  SearchReads(const std::vector<scan::ScanItem>& items, std::span<const uint64_t> files,
              std::span<const std::pair<std::size_t, std::size_t>> runs, const std::atomic<bool>& cancel,
              bool hold_pairs, std::size_t readers);
  // Stops the workers and waits until none of them runs.
  ~SearchReads();
  SearchReads(const SearchReads&) = delete;
  SearchReads& operator=(const SearchReads&) = delete;

  // Blocks until file `k` of run `r` shows more than `seen` steps or has finished. Runs and
  // their files are followed in order; each file is released before the next is asked for.
  // Every wait rethrows a worker's exception.
  ReadTask wait_hash(std::size_t r, std::size_t k, uint64_t seen);
  // The search thread is done with that file; a worker may hash one more file ahead.
  void release_hash(std::size_t r, std::size_t k);

  // Blocks until run `r` is hashed and its buckets are formed; lets its pairs be compared. The
  // buckets stay valid and unchanged until finish_run(r). Pairs are numbered bucket by bucket,
  // member by member (the reference excepted).
  const std::vector<Bucket>& open_pairs(std::size_t r);
  // As wait_hash, for pair `p` of run `r`.
  ReadTask wait_pair(std::size_t r, std::size_t p, uint64_t seen);
  // The search thread is done with run `r`, the earliest it has not finished.
  void finish_run(std::size_t r);

  // Bytes the readers have read so far, hashing (once) and verifying (both sides), whether or
  // not the search thread has followed them yet. Any thread.
  uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }
  // Called on the search thread each time a wait of it is woken by a reader's progress
  // elsewhere, so it can report the readers' bytes while it waits for one file.
  void on_wake(std::function<void()> hook) { on_wake_ = std::move(hook); }

 private:
  struct PairJob {
    GroupMember ref;
    GroupMember other;
  };
  // One file's hashing or one pair's comparison. The reader writes the result fields, then
  // publishes `state` = steps × 2 + finished; the search thread reads them after it saw the end.
  struct Cell {
    std::atomic<uint64_t> state{0};
    Read outcome = Read::skipped;
    platform::FileIdentity identity;
    Digest digest{};
  };
  struct RunState {
    explicit RunState(std::size_t files) : cells(std::make_unique<Cell[]>(files)), unhashed(files) {}
    std::unique_ptr<Cell[]> cells;
    std::atomic<std::size_t> unhashed;
    // Under the mutex until built; unchanged afterwards.
    bool built = false;
    bool open = false;
    std::vector<Bucket> buckets;
    std::vector<PairJob> pairs;
    std::unique_ptr<Cell[]> pair_cells;
    std::size_t next_pair = 0;
  };
  struct Worker;

  void work();
  void serve();
  bool take_pair(std::unique_lock<std::mutex>& lock, Worker& w);
  bool take_file(std::unique_lock<std::mutex>& lock, Worker& w);
  Read hash_file(Worker& w, const scan::ScanItem& item, Cell& cell, uint64_t& steps);
  void build_run(std::size_t r, RunState& run);
  Read compare_pair(Worker& w, const PairJob& job, Cell& cell);
  Read compare_blocks(Worker& w, const platform::OpenedEntry& ref, const platform::OpenedEntry& other, uint64_t length,
                      Cell& cell);
  bool stopped() const;
  void publish(Cell& cell, uint64_t steps, bool finished);
  void wake_follower();
  RunState* live_run(std::size_t r);
  RunState& followed_run(std::size_t r);
  ReadTask follow(const Cell& cell, uint64_t seen);
  template <class Ready>
  void await(Ready ready);

  const std::vector<scan::ScanItem>& items_;
  std::span<const uint64_t> files_;
  std::span<const std::pair<std::size_t, std::size_t>> runs_;
  const std::atomic<bool>& cancel_;
  const bool hold_pairs_;
  std::atomic<bool> stopping_{false};
  std::size_t ahead_ = 0;  // how far past the released files readers may hash

  // The search thread sleeps on `signal_` while `follower_waiting_`; readers bump it.
  std::atomic<bool> follower_waiting_{false};
  platform::WakeCounter signal_;
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> bytes_read_{0};
  std::function<void()> on_wake_;
  std::atomic<std::size_t> released_{0};   // files the search thread is done with
  std::atomic<std::size_t> next_file_{0};  // the next file a reader takes; written under the mutex
  std::atomic<int> idle_{0};               // readers asleep on work_ready_
  RunState* followed_ = nullptr;           // the search thread's run
  std::size_t followed_index_ = SIZE_MAX;

  std::mutex mutex_;
  std::condition_variable work_ready_;  // readers: a file or pair to take, or stop
  std::condition_variable exited_;      // the destructor: a reader left
  std::deque<RunState> live_;           // runs first_live_ onwards that a reader has started
  std::size_t first_live_ = 0;
  std::set<std::size_t> runs_with_pairs_;  // open runs with pairs no reader has taken yet
  std::size_t next_file_run_ = 0;          // the run of next_file_
  int running_ = 0;
  std::exception_ptr failure_;
};

}  // namespace sorvane::comparison
