#pragma once
// The cleanup watch store in history.sqlite: the suggestions shown to the user (cleanup_watch),
// measured again later, and the reductions found (cleanup_events). It never changes a user's
// file; it reads attributes, lists folders and writes its own two tables. Every function runs on
// the caller's blocking thread with its own connection and takes no lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cleanup/candidate.h"
#include "platform/metadata.h"
#include "store/sqlite.h"

namespace sorvane::cleanup {

inline constexpr const char* history_failed_text = "Could not update local cleanup history.";
inline constexpr const char* verify_text = "Could not verify this location. Check access and reconnect the drive.";
inline constexpr const char* suggestion_changed_text = "Suggestion changed. Refresh suggestions.";

inline constexpr std::string_view gone_action = "No longer present";
inline constexpr std::string_view reduced_action = "Size reduced";

// Opens folder/history.sqlite with both cleanup tables in place; fails with history_failed_text.
platform::Result<sqlite::Connection> ensure_cleanup_tables(const std::string& folder);
// The same in the application local data folder; an unresolved folder fails the same way.
platform::Result<sqlite::Connection> open_cleanup_db();

// The creation time of the path's parent folder as "SystemTime { intervals: N }", every
// ancestor a plain folder; fails with verify_text (also when the file system keeps no creation
// time: a different time would never match the token stored earlier).
platform::Result<std::string> location_token(const std::string& path,
                                             platform::FileSystem& fs = platform::native_file_system());

// Starts watching the candidate's path unless it is watched already (the first row is kept);
// answers the token, or verify_text when the stored row belongs to another location.
platform::Result<std::string> watch_suggestion(sqlite::Connection& db, std::string_view root,
                                               const CleanupCandidate& candidate,
                                               platform::FileSystem& fs = platform::native_file_system());

// Whether the watched path still exists (true) or is gone (false) below the same, reachable
// parent; verify_text when the token differs or the path runs through a link or placeholder.
platform::Result<bool> check_watched_location(const std::string& path, std::string_view token,
                                              platform::FileSystem& fs = platform::native_file_system());

struct Remeasured {
  std::optional<CleanupCandidate> candidate;  // absent when nothing is left at the location
  uint64_t saved = 0;
};

// Measures the candidate's location again and records the outcome.
platform::Result<Remeasured> remeasure_suggestion(sqlite::Connection& db, CleanupCandidate candidate,
                                                  std::string_view token,
                                                  platform::FileSystem& fs = platform::native_file_system());

// In one IMMEDIATE transaction: reads the row of (path, token), records an event when the size
// went down, then updates the row's size or, when `gone`, deletes the row. Answers the bytes
// saved. suggestion_changed_text without such a row; history_failed_text for other failures.
platform::Result<uint64_t> record_cleanup_outcome(sqlite::Connection& db, const std::string& path,
                                                  std::string_view token, uint64_t after, bool gone);

// Records every location watched under exactly `root` that is gone or an empty folder; rows
// that cannot be verified are left alone. Stops at the first outcome that fails.
platform::Result<void> sweep_watched_locations(sqlite::Connection& db, std::string_view root,
                                               platform::FileSystem& fs = platform::native_file_system());

// The stored token of the row with this path and kind; nullopt without one. A stored token that
// is not text is an error.
platform::Result<std::optional<std::string>> watch_row_parent_kind(sqlite::Connection& db, std::string_view path,
                                                                   std::string_view kind);

// The display name of an event: a build folder by its project, anything else by its own name.
std::string event_name(std::string_view path, std::string_view kind);

}  // namespace sorvane::cleanup
