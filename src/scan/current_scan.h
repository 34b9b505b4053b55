#pragma once
// The current scan: its root and its item list, each behind its own lock.
//
// Lock order: SCAN_ITEMS before the duplicate session before the last cleanup suggestions.
// SCAN_ROOT is always released before SCAN_ITEMS is taken (copy the root, then let go).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/guarded.h"
#include "scan/scan_item.h"

namespace sorvane::scan {

// Root folder of the current scan; empty until a scan or restore succeeds.
inline Guarded<std::optional<std::string>> SCAN_ROOT;
// Every measured file of the current scan, in the walk's order. Indices into it are valid only
// until it is next replaced.
inline Guarded<std::vector<ScanItem>> SCAN_ITEMS;

// The current root, copied; nullopt when there is no current scan. Throws PoisonedLock.
std::optional<std::string> current_root();
void set_current_root(std::string root);

// Slots whose contents belong to one item list (the duplicate session, the last cleanup
// suggestions) register how they are emptied, in lock order. Registered once at start-up.
void add_item_list_dependent(std::function<void()> empty_slot);

// Makes `items` the current item list; while SCAN_ITEMS is held, empties every registered
// dependent slot in registration order. Throws PoisonedLock.
void replace_current_items(std::vector<ScanItem> items);

}  // namespace sorvane::scan
