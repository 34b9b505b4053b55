#pragma once
// The current scan: its root and its item list, each behind its own lock. The application
// state owns the one instance and says what depends on the item list (app/app_state.h).
//
// Lock order: the root is always released before the item list is taken (copy the root, then
// let go); the item list comes before its search keys and before every slot that holds indices
// into it. The keys' own lock is held only to read or swap their pointer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "scan/scan_item.h"
#include "scan/search_keys.h"

namespace sorvane::scan {

class CurrentScan {
 public:
  // `empty_dependents` empties every slot whose contents belong to one item list, in lock
  // order; it is called with the item list's lock held, each time the list is replaced.
  explicit CurrentScan(std::function<void()> empty_dependents = {}) : empty_dependents_(std::move(empty_dependents)) {}
  CurrentScan(const CurrentScan&) = delete;
  CurrentScan& operator=(const CurrentScan&) = delete;

  // Root folder of the current scan; empty until a scan or restore succeeds.
  Guarded<std::optional<std::string>> root;
  // Every measured file of the current scan, in the walk's order. Indices into it are valid
  // only until it is next replaced. It changes only through replace_items, which its search
  // keys rely on.
  Guarded<std::vector<ScanItem>> items;

  // The current root, copied; nullopt when there is no current scan. Throws PoisonedLock; a copy
  // that fails (out of memory) leaves the root usable.
  std::optional<std::string> current_root();
  void set_root(std::string value);

  // Makes `list` the current item list; while the item list is held, empties every dependent
  // slot first. A large old list is released afterwards on a blocking thread. Throws
  // PoisonedLock.
  void replace_items(std::vector<ScanItem> list);

  // The search keys of the item list, built from `held_items` on the first call after each
  // replacement and kept until the list is next replaced. The caller holds the item list's lock
  // and `held_items` is the list behind it, so the keys always match the list. Throws
  // PoisonedLock; a build that fails (out of memory) throws and keeps nothing.
  std::shared_ptr<const SearchKeys> search_keys(const std::vector<ScanItem>& held_items);

 private:
  std::function<void()> empty_dependents_;
  // Taken after the item list, and only while it is held.
  Guarded<std::shared_ptr<const SearchKeys>> keys_;
};

}  // namespace sorvane::scan
