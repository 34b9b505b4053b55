#pragma once
// Folder listings read ahead of the tree walker by a few threads of its own. Each folder is read
// (names and the metadata of every entry) from a handle opened below the root's handle, held only
// while it is read; its entries are handed over in batches as they are read, so the walker goes
// through a large folder while the rest of it is still being read, and the folders in it are
// read side by side meanwhile. Where the names can be listed apart from the metadata, the
// metadata of a large folder is read in parts by several readers at once. The walker takes the
// listings in its own order, waiting only for a folder a reader is reading and reading one
// itself that no reader has started. Readers take the work the walker will need first and stop
// taking folders while the entries waiting for the walker reach a bound. A reader is woken only
// for work it can take at once, and the walker only for entries of the folder it waits for;
// where each thread has a core, a thread about to wait watches for a short while first.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/metadata.h"
#include "platform/threads.h"

namespace sorvane::scan {

// Entries of a listing, packed: their names one after another, each ended by a NUL so that it
// can be handed to the kernel as it is, and each entry's metadata. Made whole from the entries
// listed, so a batch costs two allocations however many entries it holds.
class ListedBatch {
 public:
  ListedBatch() = default;
  // Takes the metadata of `entries`, copies their names.
  explicit ListedBatch(std::span<platform::DirEntry> entries);
  // One more entry, with its metadata as the listing gave it with the name: an error until it
  // is read, unless the listing told it.
  void add_name(std::string_view name, platform::Result<platform::Metadata> listed);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::string_view name(std::size_t i) const { return {names_.data() + entries_[i].name_at, entries_[i].name_size}; }
  const char* c_name(std::size_t i) const { return names_.data() + entries_[i].name_at; }
  const platform::Result<platform::Metadata>& metadata(std::size_t i) const { return entries_[i].metadata; }
  platform::Result<platform::Metadata>& metadata(std::size_t i) { return entries_[i].metadata; }

 private:
  struct Entry {
    uint32_t name_at = 0;
    uint32_t name_size = 0;
    platform::Result<platform::Metadata> metadata = platform::Error{};
  };
  std::string names_;
  std::vector<Entry> entries_;
};

struct FolderTask;
// Folders of a listing the readers expect the walker to enter, by entry index, ascending.
using ChildTasks = std::vector<std::pair<uint32_t, std::shared_ptr<FolderTask>>>;

// One folder to be listed, and its listing as far as it was read and not yet taken.
struct FolderTask {
  std::string path;
  std::vector<platform::FolderKey> keys;  // the root's down to this folder's, as listed
  std::size_t depth = 0;
  std::vector<uint32_t> order;  // entry indices from the root: the walk meets folders in this order

  // Written under the readers' lock: a reader or the walker reads it; it is no longer pending.
  std::atomic<bool> claimed{false};

  // Under the readers' lock: a large folder whose metadata is read in parts, its handle, open
  // until the last part is read, and each part's entries and the folders found among them until
  // it is handed over.
  struct Part {
    ListedBatch entries;
    ChildTasks found;
    bool read = false;
  };
  std::unique_ptr<platform::Directory> dir;
  std::vector<Part> parts;
  std::size_t next_part = 0;       // the first part no reader took
  std::size_t parts_unread = 0;    // taken or waiting, not yet read
  std::size_t next_hand_over = 0;  // the first part not yet handed over

  // Under `handoff`, between the folder's reader and the walker, so the walker takes a listing
  // without the readers' lock (where both are held, the readers' lock comes first): batches
  // handed over and not yet taken, in listing order, and the folders among them.
  std::mutex handoff;
  std::vector<ListedBatch> ready;
  std::size_t ready_entries = 0;
  ChildTasks children;
  bool ended = false;        // every entry is in `ready` or was taken
  bool abandoned = false;    // the walker will not enter it (set under both locks)
  bool open_failed = false;  // the folder could not be opened (or is no longer what was listed)
  bool list_failed = false;  // the listing failed after the entries listed so far
};

// A handle counts only when it is still the folder the listing named (`expected`): a folder
// renamed away and replaced (by another folder, or by a link the relative open refused) is not
// walked.
platform::Result<std::unique_ptr<platform::Directory>> still_as_listed(
    platform::Result<std::unique_ptr<platform::Directory>> dir, platform::FolderKey expected);
// Lists the rest of `dir` into `listed`, appended; false when the listing failed (after the
// entries listed before the failure).
bool list_rest(platform::Directory& dir, std::vector<platform::DirEntry>& listed);

// Whether the walker will enter the folder with metadata `entry` listed in `parent`.
using EnterPredicate = std::function<bool(const platform::Metadata& entry, const FolderTask& parent)>;

class ListingReaders {
 public:
  // Entries waiting for the walker at most, in listings read and not taken.
  static constexpr std::size_t entries_ahead = 32768;
  // A reader hands over what it has read each time it has this many entries, and a folder of
  // more entries has its metadata read in parts of this many.
  static constexpr std::size_t batch_entries = 256;
  static constexpr unsigned most_readers = 6;
  // Handles the readers hold at once, besides `root_dir` and the two the walker's own reads may
  // hold. Opening a folder may hold two (when the kernel cannot open a path below a handle in one
  // lookup), reading it holds one, so the readers read side by side within the walk's bound.
  static constexpr std::size_t handle_budget = 7;
  // Listing a folder is shallow work, like the hand-off pool's.
  static constexpr std::size_t reader_stack = 256 * 1024;

  // `root` was listed by the caller (its `ready` holds its one batch) from `root_dir`, which
  // stays open while readers run. Starts `readers` threads (1 to most_readers) when some folder of
  // the root is to be entered; a reader that cannot be started leaves its share to the walker,
  // which reads whatever no reader has taken. With `spin`, a thread about to wait watches for a
  // short while first. Listings carry `fields`; `separator` joins the paths.
  ListingReaders(platform::FileSystem& fs, std::unique_ptr<platform::Directory> root_dir,
                 const std::shared_ptr<FolderTask>& root, EnterPredicate will_enter, char separator, unsigned readers,
                 bool spin, platform::ListingFields fields);
  // Stops and joins the readers; listings not taken are dropped. A reader in a large folder
  // stops at its next batch.
  ~ListingReaders();
  ListingReaders(const ListingReaders&) = delete;
  ListingReaders& operator=(const ListingReaders&) = delete;

  // Moves the next batch of `task` (a child of a listing being taken) into `batch`, and the
  // folders handed over with it into `children` (appended); reads the whole folder here when no
  // reader has started it, and waits while a reader has nothing new of it yet. False once the
  // listing has ended and everything of it was taken (then `task`'s flags are final). Rethrows
  // the failure of a reader (memory that ran out), after which no reader reads on. The walking
  // thread only.
  bool take(const std::shared_ptr<FolderTask>& task, ListedBatch& batch, ChildTasks& children);
  // The walker will not enter `task`, which it has never taken from: it and every folder below
  // it are no longer read.
  void abandon(const std::shared_ptr<FolderTask>& task);
  // A folder the readers did not expect the walker to enter, the entry `index` of `parent`: read
  // whole on the caller's thread, its own folders then read ahead; take() gives its listing.
  std::shared_ptr<FolderTask> read_here(const FolderTask& parent, uint32_t index, std::string_view name,
                                        const platform::Metadata& metadata);

  // The task of the folder `name` with `metadata`, the entry `index` of `parent`.
  static std::shared_ptr<FolderTask> child_task(const FolderTask& parent, uint32_t index, std::string_view name,
                                                const platform::Metadata& metadata, char separator);

 private:
  struct EarlierInWalk {
    bool operator()(const std::shared_ptr<FolderTask>& a, const std::shared_ptr<FolderTask>& b) const {
      return a->order < b->order;
    }
  };
  // By where the next part no reader took begins in the walk.
  struct EarlierPart {
    bool operator()(const std::shared_ptr<FolderTask>& a, const std::shared_ptr<FolderTask>& b) const;
  };

  void run_reader();
  void serve(std::unique_lock<std::mutex>& lock);
  // A reader's failure: every reader stops, and the walker rethrows it at its next take.
  void fail(std::exception_ptr failure);
  // Each called with the lock held; lets go of it while it reads.
  void read_folder(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task);
  void read_in_batches(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task,
                       platform::Result<std::unique_ptr<platform::Directory>> dir);
  void read_in_parts(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task,
                     std::unique_ptr<platform::Directory> dir);
  void read_part(std::unique_lock<std::mutex>& lock, const std::shared_ptr<FolderTask>& task, std::size_t k);
  // A batch of a listing not yet ended; false when the walker no longer wants the folder, or the
  // walk is ending, and the reader is to stop.
  bool publish(const std::shared_ptr<FolderTask>& task, std::vector<platform::DirEntry>& listed, uint32_t first);
  // Lists all of `task` on the walking thread, with the walker's own handles.
  void read_whole(FolderTask& task, std::vector<platform::DirEntry>& listed);
  // The walker reads here a folder no reader has taken.
  void read_unclaimed(const std::shared_ptr<FolderTask>& task);
  // Reads a claimed folder whole on the walking thread and hands it over, ended.
  void read_here(FolderTask& task);
  platform::Result<std::unique_ptr<platform::Directory>> open_task(FolderTask& task);
  // The folders of `batch`, the entries `first` onwards of `task`; computed without the lock.
  ChildTasks find_children(const FolderTask& task, const ListedBatch& batch, uint32_t first) const;
  bool reader_can_take_locked() const;
  bool part_comes_first_locked() const;
  std::shared_ptr<FolderTask> claim_locked();
  // Gives the walker `batch` and the folders `found` among it, and the readers those folders;
  // with `end`, the listing has ended. False when the walker no longer wants the folder.
  bool hand_over_locked(FolderTask& task, ListedBatch&& batch, ChildTasks& found, bool end);
  // The same for a batch with no folders, without the readers' lock.
  bool hand_over_entries(FolderTask& task, ListedBatch&& batch, bool end);
  void finish_part_locked(FolderTask& task, std::size_t k);
  void close_parts_locked(FolderTask& task);
  void wake_readers_locked(std::size_t keep_for_self = 0);
  // Called when the walker has taken `count` entries that were waiting.
  void entries_taken(std::size_t count);
  std::unique_lock<std::mutex> hold();
  void relock(std::unique_lock<std::mutex>& lock);
  // Lets go of the lock for a short while, watching for new work; true when some came.
  bool spin_for_work(std::unique_lock<std::mutex>& lock);
  void abandon_locked(FolderTask& task);
  // After a hand-over of `task`: wakes the walker when it waits for it.
  void signal_walker(const FolderTask& task);

  platform::FileSystem& fs_;
  std::unique_ptr<platform::Directory> root_dir_;
  EnterPredicate will_enter_;
  char separator_;
  platform::ListingFields fields_;
  bool spin_;                // a core for each thread: waits spin a little first
  std::size_t relative_at_;  // where a folder's path below the root begins in its text

  std::mutex mutex_;
  std::condition_variable work_ready_;  // idle readers wait for work they can take
  std::set<std::shared_ptr<FolderTask>, EarlierInWalk> pending_;
  std::set<std::shared_ptr<FolderTask>, EarlierPart> split_;  // folders with parts no reader took
  std::size_t parts_waiting_ = 0;                             // in those
  std::atomic<std::size_t> entries_waiting_{0};               // in listings read and not taken
  std::size_t handles_left_ = handle_budget;
  unsigned idle_ = 0;                    // readers waiting on work_ready_
  unsigned woken_ = 0;                   // of those, signalled and not yet running
  unsigned spinning_ = 0;                // readers watching work_epoch_ instead
  std::atomic<uint64_t> work_epoch_{0};  // bumped, under the lock, when work may have come
  std::atomic<bool> stopping_{false};    // written under the lock
  std::exception_ptr failure_;           // the first reader's failure, under the lock
  std::atomic<bool> failed_{false};      // set once failure_ is
  // The folder the walker waits for, and what it sleeps on: bumped by a hand-over of that
  // folder and by a failure.
  std::atomic<const FolderTask*> awaited_{nullptr};
  platform::WakeCounter walker_signal_;
  std::vector<platform::Thread> readers_;
};

}  // namespace sorvane::scan
