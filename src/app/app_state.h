#pragma once
// The state that outlives a command: one object, owned by the top of the program, that every
// command table row is bound to. Each feature owns its slot's type in its own folder.
//
// The flags are atomics and take no lock. Lock order, the one place it is written:
//   the current root is copied and released before the item list is taken;
//   the item list (scan.items) before its search keys (kept inside scan, emptied by
//   replace_items) and before the duplicate session (duplicates.stored)
//   before the last cleanup suggestions (suggestions).
// The organize preview (organize) holds files of its own, not indices into the item list; it is
// taken with no other lock held and a new item list leaves it as it is.
// Replacing the item list empties every slot that holds indices into it, in that order, while
// the item list's lock is held (empty_item_list_dependents).
#include "app_update/update_state.h"
#include "cleanup/suggestions.h"
#include "comparison/session.h"
#include "organize/session.h"
#include "runtime/flags.h"
#include "scan/current_scan.h"

namespace sorvane::app {

struct AppState {
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  OperationFlags flags;
  // The update permit and the kept update; no indices into the item list.
  app_update::UpdateSlots updates;
  // Declared before `scan`, whose replacements empty them.
  comparison::SessionSlot duplicates;
  cleanup::SuggestionSlot suggestions;
  scan::CurrentScan scan{[this] { empty_item_list_dependents(); }};
  organize::OrganizeSessionSlot organize;

 private:
  // Called by `scan` with the item list held; empties in lock order.
  void empty_item_list_dependents();
};

}  // namespace sorvane::app
