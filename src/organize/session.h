#pragma once
// The organize preview session: the loose files directly inside one chosen folder, kept as the
// one preview of the process under its own id, which the other organize commands address.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/metadata.h"
#include "runtime/dispatch.h"
#include "scan/scan_item.h"

namespace sorvane::organize {

// The most sub-folder names or thumbnail indices one request may carry; more are refused.
inline constexpr std::size_t organize_batch = 25;

inline constexpr const char* organize_picker_title = "Choose a folder to organize";
inline constexpr const char* unreadable_folder_text =
    "This folder could not be read. Choose another folder or check permissions.";

struct ItemDates {
  std::optional<int64_t> modified;  // Unix seconds; absent when unknown or before 1970
  std::optional<int64_t> accessed;
  uint64_t logical = 0;
  std::optional<platform::FileTime> last_write;  // as read for the preview; never sent
};

struct OrganizeSession {
  std::vector<ItemDates> dates;  // one per item, same order
  std::string root;              // canonical path of the chosen folder, lossy UTF-8
  std::vector<scan::ScanItem> items;
  std::optional<std::string> destination;  // set by organize_destination only; never sent
  uint64_t id = 0;                         // 0 until stored
  uint64_t skipped = 0;
};

// {modified, accessed, logical}.
Json to_json(const ItemDates& dates);
// The preview answer {session, dates, root, items, skipped}.
Json to_json(const OrganizeSession& session);

// The slot of the one preview and the counter of its ids (1 for the first stored preview). One
// lives in the application state; it holds no indices into the current scan, so a new scan
// leaves it as it is. Thread-safe; lock() and read() throw PoisonedLock after a holder of lock()
// unwound. No other lock is held with it.
class OrganizeSessionSlot {
 public:
  using Locked = Guarded<std::optional<OrganizeSession>>::Locked;
  using ReadLocked = Guarded<std::optional<OrganizeSession>>::ReadLocked;

  uint64_t draw_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }
  Locked lock() { return session_.lock(); }
  // For holders that only read the session: their unwind poisons nothing.
  ReadLocked read() { return session_.read(); }

 private:
  std::atomic<uint64_t> next_id_{1};
  Guarded<std::optional<OrganizeSession>> session_;
};

// The preview of canonical folder `root`: its non-empty plain files at depth 1, largest first,
// device backups relabelled, ".DS_Store" left out, with their dates; id 0. Fails with "Scan
// cancelled" once `cancel` is seen set, or the unreadable-folder sentence. Blocking thread;
// takes no lock.
platform::Result<OrganizeSession> list_loose_files(const std::string& root, const std::atomic<bool>& cancel,
                                                   platform::FileSystem& fs = platform::native_file_system());

// The dates of `item` read again (links not followed); null dates when the read fails.
ItemDates item_dates(const scan::ScanItem& item, platform::FileSystem& fs = platform::native_file_system());

// Draws the next id, replaces the slot's session with a copy of `session` (no destination) and
// answers the session with its id. Takes the slot's lock briefly.
OrganizeSession store_preview(OrganizeSessionSlot& slot, OrganizeSession session);

// The blocking work of organize_folder after the picker: canonical path, listing, storing. A
// cancelled or failed listing leaves the slot as it was.
platform::Result<OrganizeSession> preview_folder(const std::string& chosen, OrganizeSessionSlot& slot,
                                                 const std::atomic<bool>& cancel,
                                                 platform::FileSystem& fs = platform::native_file_system());

Work decode_organize_folder(const ArgReader&, OrganizeSessionSlot& slot);

}  // namespace sorvane::organize
