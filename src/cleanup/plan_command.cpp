// The cleanup plan: candidates of the current scan, carried over from the last plan, measured
// again where watched, and confirmed on disk.
#include <algorithm>

#include "cleanup/activity/watch_store.h"
#include "cleanup/candidates.h"
#include "cleanup/cleanup_commands.h"
#include "cleanup/disk_checks.h"
#include "cleanup/suggestions.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"

namespace sorvane::cleanup {
namespace {

using Candidates = std::vector<CleanupCandidate>;

// Path and kind must both match, since a suggestion of another kind for the same path is a
// different one. The pointer leads into `previous` and is valid only while that list is unchanged.
const CleanupCandidate* previous_entry(const Candidates& previous, const CleanupCandidate& c) {
  for (const CleanupCandidate& p : previous)
    if (p.path == c.path && p.kind == c.kind) return &p;
  return nullptr;
}

// Carries over what the last plan measured and measures the watched suggestions again (all of
// them with `refresh`, else only those the last plan did not list). Answers the warning, if any.
std::optional<std::string> apply_watch_store(sqlite::Connection& db, Candidates& list, const Candidates& previous,
                                             bool refresh) {
  for (CleanupCandidate& c : list) {
    // Photo folders keep the totals of the current scan; they are neither carried over nor
    // measured again.
    if (c.kind == photo_folder_kind) continue;
    const CleanupCandidate* earlier = previous_entry(previous, c);
    // Replaces the whole candidate, so the last plan's size wins over the one just built from the
    // scan.
    if (earlier) c = *earlier;
    if (earlier && !refresh) continue;
    auto token = watch_row_parent_kind(db, c.path, c.kind);
    // A failed lookup ends the whole loop with a warning. Candidates already handled keep their
    // changes, and the rest stay as the scan built them.
    if (!token) return std::string(history_failed_text);
    if (!*token) continue;
    auto measured = remeasure_suggestion(db, c, **token);
    // A failed measurement gives no warning; the candidate keeps the numbers it has.
    if (!measured) continue;
    if (measured->candidate) {
      c = std::move(*measured->candidate);
    } else {
      // Size zero marks the entry for removal: confirmed_on_disk drops it, so the loop need not
      // erase from the list it is walking.
      c.size = 0;
    }
  }
  return std::nullopt;
}

// Failures come back as warning text rather than as an error, so the plan is still answered. If
// opening or sweeping fails, nothing is carried over or measured again, and `list` keeps the
// scan's numbers.
std::optional<std::string> watch_work(const std::string& root, Candidates& list, const Candidates& previous,
                                      bool refresh) {
  auto db = open_cleanup_db();
  if (!db) return db.error().text;
  if (auto swept = sweep_watched_locations(*db, root); !swept) return swept.error().text;
  return apply_watch_store(*db, list, previous, refresh);
}

// The read access to the items ends with this function. The candidates own their texts, so the
// slow database and disk work can go on without it.
Candidates build_from_current_scan(scan::CurrentScan& current, const std::string& root) {
  auto items = current.items.read();
  return build_cleanup_candidates(*items, root);
}

// The candidates with bytes left that are still what the scan measured, with their times filled in.
Candidates confirmed_on_disk(Candidates list) {
  // The size is tested first, so an entry marked with zero costs no disk access.
  Candidates kept;
  kept.reserve(list.size());
  for (CleanupCandidate& c : list)
    if (c.size != 0 && refresh_candidate_metadata(c)) kept.push_back(std::move(c));
  return kept;
}

}  // namespace

platform::Result<MapJson> cleanup_plan(scan::CurrentScan& current, SuggestionSlot& slot,
                                       const std::vector<std::string>& excluded, bool refresh) {
  const auto root = current.current_root();
  if (!root) return platform::Error{platform::ErrorKind::other, choose_location_text};
  Candidates list = build_from_current_scan(current, *root);
  // Taken before the exclusions and the disk check, so it says whether the scan has a photo folder
  // to suggest even when the photo category is excluded and `items` shows none.
  const bool has_photos =
      std::any_of(list.begin(), list.end(), [](const auto& c) { return c.kind == photo_folder_kind; });
  std::erase_if(list, [&](const CleanupCandidate& c) {
    return std::find(excluded.begin(), excluded.end(), c.cat) != excluded.end();
  });
  // Works on a copy so that the slot is not held during the measuring that follows.
  const Candidates previous = slot.copy();
  const std::optional<std::string> warning = watch_work(*root, list, previous, refresh);
  list = confirmed_on_disk(std::move(list));
  // Stores the confirmed list, the same one the page receives, so the next plan carries over only
  // suggestions that were listed.
  slot.replace(list);

  return to_batch_json(has_photos, list, warning);
}

// Arguments are read now and moved into the returned work, which runs later without `args`.
// `excluded` must be given; a missing `refresh` means false.
Work decode_cleanup_candidates(const ArgReader& args, scan::CurrentScan& current, SuggestionSlot& slot) {
  auto excluded = args.required<std::vector<std::string>>("excluded");
  const bool refresh = args.optional<bool>("refresh").value_or(false);
  return [excluded = std::move(excluded), refresh, &current, &slot](CommandContext&) {
    auto plan = run_blocking([&] { return cleanup_plan(current, slot, excluded, refresh); });
    // Two results are nested: the outer one fails when the blocking run itself fails, the inner
    // one when the plan does, for instance without a current scan.
    if (!plan) return Answer::fail(plan.error().text);
    if (!*plan) return Answer::fail(plan->error().text);
    return Answer::ok(Json(std::move(plan->value())));
  };
}

CommandRows commands(scan::CurrentScan& current, SuggestionSlot& slot) {
  using enum Run;
  return {
      {"cleanup_candidates", task,
       [&current, &slot](const ArgReader& args) { return decode_cleanup_candidates(args, current, slot); }},
      {"refresh_suggestion", long_op,
       [&current, &slot](const ArgReader& args) { return decode_refresh_suggestion(args, current, slot); }},
      {"track_suggestion", task,
       [&current, &slot](const ArgReader& args) { return decode_track_suggestion(args, current, slot); }},
      {"cleanup_history", task, decode_cleanup_history},
      {"manage_storage", task, [&current](const ArgReader& args) { return decode_manage_storage(args, current); }},
      {"trash_backup", task, decode_trash_backup},
      {"photo_copies", task, decode_photo_copies},
  };
}

}  // namespace sorvane::cleanup
