/*
 * Reads the optional root up front and returns work that, when run, loads the saved scan inside
 * run_blocking, installs it as the current one and answers with its JSON, null or an error text.
 */
#include "scanning/restore_command.h"

#include "cache/scan_index.h"
#include "platform/paths.h"
#include "runtime/pools.h"

namespace sorvane::scan {

platform::Result<std::optional<ScanResult>> restore_scan(CurrentScan& current, const std::string& folder,
                                                         const std::optional<std::string>& root,
                                                         const std::atomic<bool>& cancel) {
  auto loaded = cache::load_saved_scan(folder, root, cancel);
  // The error kind is passed on, so a caller can still tell failures apart by kind although the
  // text is the same.
  if (!loaded) return platform::Error{loaded.error().kind, std::string(restore_failed_text), 0};
  if (!*loaded) return std::optional<ScanResult>();
  WalkOutcome& outcome = (*loaded)->outcome;
  // Built before the items are moved into `current` below, which takes them out of `outcome`.
  ScanResult result = build_scan_result(outcome);
  result.cached = true;
  result.stamp = (*loaded)->stamp;
  current.set_root(outcome.root);
  current.replace_items(std::move(outcome.items));
  return std::optional<ScanResult>(std::move(result));
}

Work decode_restore(const ArgReader& args, CurrentScan& current) {
  auto root = args.optional<std::string>("root");
  // `root` is owned by the work, but `current` is held by reference and must outlive it.
  return [root = std::move(root), &current](CommandContext& context) {
    const auto folder = platform::app_local_data_folder();
    if (!folder) return Answer::fail("unknown path");
    auto restored = run_blocking([&] { return restore_scan(current, *folder, root, context.flags.cancel_requested); });
    if (!restored) return Answer::fail(restored.error().text);
    // The outer result is run_blocking's own; this inner one is restore_scan's.
    if (!*restored) return Answer::fail(restored->error().text);
    const auto& result = restored->value();
    return result ? Answer::ok_text(to_json_text(*result)) : Answer::ok(nullptr);
  };
}

}  // namespace sorvane::scan
