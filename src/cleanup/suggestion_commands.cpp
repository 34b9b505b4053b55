// Tracking and refreshing one suggestion of the last plan, and the history of freed space.
#include "cleanup/activity/cleanup_events.h"
#include "cleanup/activity/watch_store.h"
#include "cleanup/cleanup_commands.h"
#include "cleanup/suggestions.h"
#include "runtime/pools.h"

namespace sorvane::cleanup {
namespace {

using platform::Result;

// Two results are nested here: the outer one tells whether the blocking run itself worked, the
// inner one what the work returned. The outer must be tested first, since it can't be dereferenced
// when it holds an error.
Answer answer_of(Result<Result<MapJson>> done) {
  if (!done) return Answer::fail(done.error().text);
  if (!*done) return Answer::fail(done->error().text);
  return Answer::ok(Json(std::move(done->value())));
}

Result<MapJson> track(scan::CurrentScan& current, SuggestionSlot& slot, const std::string& path) {
  auto listed = find_listed_suggestion(current, slot, path);
  if (!listed) return listed.error();
  auto db = open_cleanup_db();
  if (!db) return db.error();
  auto token = watch_suggestion(*db, listed->root, listed->candidate);
  if (!token) return token.error();
  // Nothing of the token is answered; it only had to exist, so success is a plain null.
  return MapJson(nullptr);
}

// A suggestion that was never tracked is watched here with the size the list holds, so the new
// measurement is compared with what the user was shown.
Result<MapJson> refresh(scan::CurrentScan& current, SuggestionSlot& slot, const std::string& path) {
  auto listed = find_listed_suggestion(current, slot, path);
  if (!listed) return listed.error();
  auto db = open_cleanup_db();
  if (!db) return db.error();
  auto token = watch_suggestion(*db, listed->root, listed->candidate);
  if (!token) return token.error();
  // The candidate is moved away here, so this has to stay after watch_suggestion, which still
  // needs it.
  auto measured = remeasure_suggestion(*db, std::move(listed->candidate), *token);
  if (!measured) return measured.error();
  // No slot lock is held during the measurement, as the lookup returned a copy; the result goes
  // into the list as it stands by now.
  return slot.apply_refresh(path, measured->candidate, measured->saved);
}

Result<MapJson> history() {
  auto db = open_cleanup_db();
  if (!db) return db.error();
  auto events = load_cleanup_events(*db);
  if (!events) return events.error();
  // Created as an array up front, so a history without events answers an empty list and not null.
  MapJson list = MapJson::array();
  for (const CleanupEvent& e : *events) list.push_back(to_map_json(e));
  return list;
}

}  // namespace

Work decode_track_suggestion(const ArgReader& args, scan::CurrentScan& current, SuggestionSlot& slot) {
  auto path = args.required<std::string>("path");
  // The path is owned by the returned work, but `current` and `slot` are only referenced and must
  // outlive it.
  return [path = std::move(path), &current, &slot](CommandContext&) {
    return answer_of(run_blocking([&] { return track(current, slot, path); }));
  };
}

Work decode_refresh_suggestion(const ArgReader& args, scan::CurrentScan& current, SuggestionSlot& slot) {
  auto path = args.required<std::string>("path");
  return [path = std::move(path), &current, &slot](CommandContext&) {
    return answer_of(run_blocking([&] { return refresh(current, slot, path); }));
  };
}

Work decode_cleanup_history(const ArgReader&) {
  return [](CommandContext&) { return answer_of(run_blocking([] { return history(); })); };
}

}  // namespace sorvane::cleanup
