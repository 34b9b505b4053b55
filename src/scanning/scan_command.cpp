#include "scanning/scan_command.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "base/utf8.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/pause_testing.h"
#include "platform/process.h"
#include "runtime/events.h"
#include "runtime/flags.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"
#include "scan/walk.h"
#include "scanning/scan_steps.h"

namespace sorvane::scan {
namespace {

// The walk's progress as `progress` events, [files, bytes]; a failed emission is ignored.
// The walk stops when `cancel` is set.
class EventProgress final : public WalkProgress {
 public:
  explicit EventProgress(const std::atomic<bool>& cancel) : cancel_(cancel) {}
  void progress(uint64_t files, uint64_t bytes) override { emit("progress", Json::array({files, bytes})); }
  bool cancelled() const override { return cancel_.load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>& cancel_;
};

platform::Error cancelled() {
  return platform::Error{platform::ErrorKind::cancelled, std::string(scan_cancelled_text)};
}

// Steps 8 to 10: the history record, then the watch sweep only when recording succeeded.
// Answers whether the history is up to date; every failure is dropped.
bool record_and_sweep(const std::string& folder, const WalkOutcome& outcome) {
  const auto total = history_total_bytes(outcome.items);
  if (!total) return false;
  const steps::HistoryRecord record{outcome.root, *total, outcome.items.size(), outcome.errors,
                                    category_totals_text(outcome.items)};
  if (!steps::record_scan_history(folder, record)) return false;
  return steps::refresh_cleanup_watch(folder, outcome.root);
}

// Where to scan: a root, or an answer that ends the command (an error text, or null when the
// user cancelled the picker).
using RootChoice = std::variant<std::string, Answer>;

RootChoice choose_root(CurrentScan& current, bool quick, const std::optional<std::string>& volume, bool refresh,
                       CommandContext& ctx) {
  if (refresh) {
    if (auto root = current.current_root()) return *root;
    return Answer::fail("Choose a scan location first");
  }
  if (volume) {
    const auto drives = platform::list_fixed_drives();
    if (std::find(drives.begin(), drives.end(), *volume) == drives.end())
      return Answer::fail("Choose an available fixed drive.");
    return *volume;
  }
  if (quick) {
    if (auto home = platform::profile_folder()) return *home;
    return Answer::fail("Home directory unavailable");
  }
  if (auto picked = ctx.dialogs.pick_folder("")) return *picked;
  return Answer::ok(nullptr);
}

}  // namespace

platform::Result<ScanResult> run_scan(CurrentScan& current, const std::string& root, bool remember,
                                      const std::atomic<bool>& cancel) {
  auto canonical = platform::canonicalize(root);
  if (!canonical) return canonical.error();
  EventProgress progress(cancel);
#ifdef SORVANE_TEST_BUILD
  platform::testing_pause_point("scan walk begins");
#endif
  // On one usable core the walk folds the root's map preview as it goes, which spares a pass
  // over the sorted list, whose texts lie scattered (some 30 ms for 500,000 items). With more
  // cores that pass runs in parts side by side in a few milliseconds, less than the fold would
  // add to the walking thread.
  FoldedWalk walked;
  if (platform::usable_cores() == 1) {
    auto folded = walk_storage_folded(canonical.value(), progress);
    if (!folded) return folded.error();
    walked = std::move(folded.value());
  } else {
    auto plain = walk_storage(canonical.value(), std::nullopt, progress);
    if (!plain) return plain.error();
    walked.outcome = std::move(plain.value());
  }
  WalkOutcome& outcome = walked.outcome;
  const FolderFold* root_fold = walked.root_fold ? &*walked.root_fold : nullptr;
  emit("phase", Json(phase_organizing));

  // The result is built beside the cache and history steps, which only read the outcome: the
  // history's syncs then wait while the preview is made rather than after it. The stamp is taken
  // first so that the saved scan and the result carry the same one.
  const uint64_t stamp = unix_stamp_now();
  const auto folder = platform::app_local_data_folder();
  ScanResult result;
  bool saved = false;
  bool recorded = false;
  bool stopped = false;
  run_parts(2, [&](std::size_t part) {
    if (part == 1) {
      result = build_scan_result(outcome, root_fold);
      return;
    }
    if (!folder) return;
    // A saved scan is found again by its root's text, which for a root that is not valid UTF-8
    // names another folder (its U+FFFD twin): such a root is scanned but never remembered.
    if (remember && is_valid_utf8(canonical.value())) saved = steps::save_scan_index(*folder, outcome, stamp, cancel);
    stopped = cancel.load(std::memory_order_relaxed);
    if (!stopped) recorded = record_and_sweep(*folder, outcome);
  });
  if (stopped) return cancelled();
  result.stamp = stamp;
  result.saved = saved;
  result.history_failed = !recorded;
  // The root as the platform names it, so that Refresh walks this very folder.
  current.set_root(std::move(canonical.value()));
  current.replace_items(std::move(outcome.items));
  return result;
}

Work decode_scan(const ArgReader& args, CurrentScan& current) {
  const bool quick = args.required<bool>("quick");
  (void)args.required<bool>("disk");  // accepted and not used
  const auto volume = args.optional<std::string>("volume");
  const bool remember = args.required<bool>("remember");
  const bool refresh = args.required<bool>("refresh");
  return [=, &current](CommandContext& ctx) -> Answer {
    RootChoice choice = choose_root(current, quick, volume, refresh, ctx);
    if (auto* answer = std::get_if<Answer>(&choice)) return std::move(*answer);
    const std::string root = std::get<std::string>(std::move(choice));
    auto ran = run_blocking([&] { return run_scan(current, root, remember, ctx.flags.cancel_requested); });
    if (!ran) return Answer::fail(ran.error().text);
    if (!ran->ok()) return Answer::fail(ran->error().text);
    return Answer::ok_text(to_json_text(ran->value()));
  };
}

}  // namespace sorvane::scan
