/*
 * Builds the organize preview of a picked folder and makes it the current one. The command's work
 * shows the picker, then preview_folder resolves the path, lists the files and stores the result,
 * each step returning early on failure so that the store comes last. Items and dates are parallel
 * vectors: whatever filters or reorders items has to happen before the dates are gathered.
 */
#include "organize/session.h"

#include <algorithm>

#include "platform/paths.h"
#include "runtime/pools.h"
#include "scan/walk.h"

namespace sorvane::organize {
namespace {

// Finder's folder-settings file: never a file the user means to sort.
void drop_finder_settings(std::vector<scan::ScanItem>& items) {
  // The match is exact, so a name that differs in case stays in the list.
  std::erase_if(items, [](const scan::ScanItem& item) { return platform::file_name(item.path) == ".DS_Store"; });
}

// The listing reports no progress; it only watches the operation's cancel flag.
class CancelWatch final : public scan::WalkProgress {
 public:
  explicit CancelWatch(const std::atomic<bool>& cancel) : cancel_(cancel) {}
  void progress(uint64_t, uint64_t) override {}
  // Relaxed order is enough: the flag only asks the walk to stop and publishes no other data.
  bool cancelled() const override { return cancel_.load(std::memory_order_relaxed); }

 private:
  // Held by reference, so the flag must outlive the watch.
  const std::atomic<bool>& cancel_;
};

}  // namespace

Json to_json(const ItemDates& dates) {
  Json j = Json::object();
  j["modified"] = or_null(dates.modified);
  j["accessed"] = or_null(dates.accessed);
  j["logical"] = dates.logical;
  return j;
}

Json to_json(const OrganizeSession& session) {
  Json j = Json::object();
  j["session"] = session.id;
  Json dates = Json::array();
  for (const auto& d : session.dates) dates.push_back(to_json(d));
  j["dates"] = std::move(dates);
  j["root"] = session.root;
  Json items = Json::array();
  for (const auto& item : session.items) items.push_back(scan::to_json(item));
  j["items"] = std::move(items);
  j["skipped"] = session.skipped;
  return j;
}

ItemDates item_dates(const scan::ScanItem& item, platform::FileSystem& fs) {
  ItemDates dates;
  dates.logical = item.logical;
  auto meta = fs.metadata(item.path.str());
  // On a failed read the length from the walk is kept and all three times stay absent.
  if (!meta) return dates;
  // Kept beside the whole-second `modified`, which cannot tell two writes within one second apart.
  dates.last_write = meta->last_write;
  dates.modified = platform::unix_seconds_since_1970(meta->last_write);
  dates.accessed = platform::unix_seconds_since_1970(meta->last_access);
  return dates;
}

// The storage walk limited to the folder's own listing applies the scan's entry rules: links,
// placeholders and unreadable entries are skipped, folders and empty files ignored.
platform::Result<OrganizeSession> list_loose_files(const std::string& root, const std::atomic<bool>& cancel,
                                                   platform::FileSystem& fs) {
  CancelWatch watch(cancel);
  auto walked = scan::walk_storage(root, 1, watch, fs);
  if (!walked) return walked.error();
  scan::WalkOutcome& outcome = *walked;
  drop_finder_settings(outcome.items);
  // Tested after the settings file is dropped, so a folder with only that file and one error
  // fails. An empty folder without errors gives an empty preview, and errors beside at least one
  // listed file are tolerated.
  if (outcome.items.empty() && outcome.errors > 0)
    return platform::Error{platform::ErrorKind::other, unreadable_folder_text};
  OrganizeSession session;
  session.root = std::move(outcome.root);
  session.skipped = outcome.skipped;
  session.dates.reserve(outcome.items.size());
  // Must run before the items are moved out below; walking them in order is what makes one index
  // fit both vectors.
  for (const auto& item : outcome.items) session.dates.push_back(item_dates(item, fs));
  session.items = std::move(outcome.items);
  return session;
}

OrganizeSession store_preview(OrganizeSessionSlot& slot, OrganizeSession session) {
  session.id = slot.draw_id();
  session.destination.reset();
  // The copy is made before the lock is taken, so copying long lists does not hold up other users
  // of the slot, and an exception while copying cannot poison it.
  OrganizeSession kept = session;
  {
    auto held = slot.lock();
    *held = std::move(kept);
  }
  return session;
}

platform::Result<OrganizeSession> preview_folder(const std::string& chosen, OrganizeSessionSlot& slot,
                                                 const std::atomic<bool>& cancel, platform::FileSystem& fs) {
  auto canonical = platform::canonicalize(chosen);
  if (!canonical) return canonical.error();
  auto listed = list_loose_files(*canonical, cancel, fs);
  if (!listed) return listed.error();
  return store_preview(slot, std::move(*listed));
}

// The dispatcher holds OPERATION_RUNNING (and cleared the cancel flag) from before the picker
// opens until this work returns, on every path.
Work decode_organize_folder(const ArgReader&, OrganizeSessionSlot& slot) {
  return [&slot](CommandContext& context) {
    auto chosen = context.dialogs.pick_folder(organize_picker_title);
    // A closed picker is no failure: the answer is ok without a value, and the earlier preview
    // stays.
    if (!chosen) return Answer::ok();
    const std::atomic<bool>& cancel = context.flags.cancel_requested;
    auto done = run_blocking([&] { return preview_folder(*chosen, slot, cancel); });
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    return Answer::ok(to_json(done->value()));
  };
}

}  // namespace sorvane::organize
