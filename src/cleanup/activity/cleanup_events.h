#pragma once
// The history of freed space: the recorded rows of cleanup_events, newest first.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/sqlite.h"

namespace sorvane::cleanup {

struct CleanupEvent {
  int64_t stamp = 0;
  std::string name;
  std::string kind;
  int64_t before = 0;
  int64_t after = 0;
  int64_t saved = 0;
  std::string action;

  friend bool operator==(const CleanupEvent&, const CleanupEvent&) = default;
};

// Keys in byte order: action, after, before, kind, name, saved, stamp.
MapJson to_map_json(const CleanupEvent& event);

// Every recorded event, the most recently recorded first, without a limit. A row of another
// column type fails the whole read with the cleanup history's error text.
platform::Result<std::vector<CleanupEvent>> load_cleanup_events(sqlite::Connection& db);

}  // namespace sorvane::cleanup
