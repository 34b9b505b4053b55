#pragma once
// Folder listings read ahead of the tree walker by a few threads of its own. Each folder is read
// whole (names and the metadata of every entry) from a handle opened below the root's handle and
// closed at once; the walker takes the listings in its own order, waiting for one that a reader
// is still reading and reading one itself that no reader has started. Readers take the folder
// the walker will need first and stop while the listings waiting for the walker hold a bounded
// number of entries.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/metadata.h"
#include "platform/threads.h"

namespace sorvane::scan {

// One folder to be listed, and once read its listing.
struct FolderTask {
  std::vector<std::string> names;  // from the root down, as each parent listed them (none: the root)
  std::string path;
  std::vector<platform::FolderKey> keys;  // the root's down to this folder's, as listed
  std::size_t depth = 0;
  std::vector<uint32_t> order;  // entry indices from the root: the walk meets folders in this order

  // Set once read.
  std::vector<platform::DirEntry> entries;
  bool open_failed = false;  // the folder could not be opened (or is no longer what was listed)
  bool list_failed = false;  // the listing failed after `entries`
  // The folders of `entries` the readers expect the walker to enter, by entry index, ascending.
  std::vector<std::pair<uint32_t, std::shared_ptr<FolderTask>>> children;

  enum class State { pending, reading, done, taken, abandoned };
  State state = State::pending;
};

// Whether the walker will enter the folder `entry` listed in `parent`.
using EnterPredicate = std::function<bool(const platform::DirEntry& entry, const FolderTask& parent)>;

class ListingReaders {
 public:
  // Readers entries ahead of the walker at most (beyond the listings already taken).
  static constexpr std::size_t entries_ahead = 32768;
  static constexpr unsigned reader_count = 6;
  // Handles the readers hold at once, besides `root_dir` and the two the walker's own reads may
  // hold. Opening a folder may hold two (when the kernel cannot open a path below a handle in one
  // lookup), reading it holds one, so the readers read side by side within the walk's bound.
  static constexpr std::size_t handle_budget = 7;
  // Listing a folder is shallow work, like the hand-off pool's.
  static constexpr std::size_t reader_stack = 256 * 1024;

  // `root` was listed by the caller (its entries set) from `root_dir`, which stays open while
  // readers run. Starts the readers when some folder of the root is to be entered. `separator`
  // joins the paths of the folders.
  ListingReaders(platform::FileSystem& fs, std::unique_ptr<platform::Directory> root_dir,
                 const std::shared_ptr<FolderTask>& root, EnterPredicate will_enter, char separator);
  // Stops and joins the readers; listings not taken are dropped.
  ~ListingReaders();
  ListingReaders(const ListingReaders&) = delete;
  ListingReaders& operator=(const ListingReaders&) = delete;

  // The listing of `task` (a child of a taken listing), once read; the caller's thread only.
  // Rethrows the failure of a reader (memory that ran out).
  void take(const std::shared_ptr<FolderTask>& task);
  // The walker will not enter `task`: it and every folder below it are no longer read.
  void abandon(const std::shared_ptr<FolderTask>& task);
  // A folder the readers did not expect the walker to enter, the entry `index` of `parent`: read
  // on the caller's thread, its own folders then read ahead.
  std::shared_ptr<FolderTask> read_here(const FolderTask& parent, uint32_t index, const platform::DirEntry& entry);

  // The task of the folder `entry`, the entry `index` of `parent`.
  static std::shared_ptr<FolderTask> child_task(const FolderTask& parent, uint32_t index,
                                                const platform::DirEntry& entry, char separator);
  // Lists `task` whole from the handle opened below `root_dir`; sets its entries and flags. A
  // reader takes its handles from the budget, waiting while they are all held; the walker has its
  // own two.
  void read_listing(FolderTask& task, bool by_reader);

 private:
  struct EarlierInWalk {
    bool operator()(const std::shared_ptr<FolderTask>& a, const std::shared_ptr<FolderTask>& b) const {
      return a->order < b->order;
    }
  };

  void run_reader();
  void read_and_publish(const std::shared_ptr<FolderTask>& task);
  // The folders of a listing just read; computed without the lock.
  void find_children(FolderTask& task) const;
  void abandon_locked(FolderTask& task);
  void take_handles(std::size_t count);
  void give_back_handles(std::size_t count);

  platform::FileSystem& fs_;
  std::unique_ptr<platform::Directory> root_dir_;
  EnterPredicate will_enter_;
  char separator_;

  std::mutex mutex_;
  std::condition_variable work_ready_;  // readers wait for a pending folder and room ahead
  std::condition_variable read_done_;   // the walker waits for the folder it takes
  std::set<std::shared_ptr<FolderTask>, EarlierInWalk> pending_;
  std::size_t entries_waiting_ = 0;  // in listings read and not taken
  bool stopping_ = false;
  std::exception_ptr failure_;  // the first reader's failure; the readers stop with it
  std::vector<platform::Thread> readers_;

  std::mutex handles_mutex_;
  std::condition_variable handles_free_;
  std::size_t handles_left_ = handle_budget;
};

}  // namespace sorvane::scan
