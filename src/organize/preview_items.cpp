/*
 * Turns indices into the stored preview into thumbnails or one file's details, trusting no index
 * until preview_item has compared the file with what the listing recorded. The decode functions
 * read their arguments at once and return work that runs through run_blocking. That work copies
 * paths and fresh metadata out of the slot inside a short scope, and the slow reading of file
 * contents works on those copies after the scope ends.
 */
#include "organize/preview_items.h"

#include <span>

#include "inspect/file_detail.h"
#include "inspect/thumbnail.h"
#include "inspect/verify.h"
#include "organize/name_rules.h"
#include "platform/paths.h"
#include "runtime/pools.h"

namespace sorvane::organize {
namespace {

platform::Error sentence(const char* text) { return platform::Error{platform::ErrorKind::other, text}; }

// The outer result is the failure of run_blocking itself, the inner one that of the command. The
// outer must be tested first, since there is no inner result to look at when it failed.
Answer from_blocking(platform::Result<platform::Result<Json>> done) {
  if (!done) return Answer::fail(done.error().text);
  if (!*done) return Answer::fail(done->error().text);
  return Answer::ok(std::move(done->value()));
}

}  // namespace

platform::Result<PreviewedItem> preview_item(const OrganizeSession& session, uint64_t requested, uint64_t index,
                                             platform::FileSystem& fs) {
  // A stale id is refused because the same index may mean another file in a newer preview. Both
  // vectors are indexed below, so both bounds are checked: with 3 items, index 3 fails.
  if (requested != session.id || index >= session.items.size() || index >= session.dates.size())
    return sentence(item_changed_text);
  const scan::ScanItem& item = session.items[index];
  const std::string parent = platform::parent_path(item.path);
  if (parent.empty() || !same_folder(parent, session.root)) return sentence(item_changed_text);
  auto checked = inspect::verify_scanned_file(item.path.str(), std::span(&item, 1), fs);
  if (!checked) return checked.error();
  // The same length and place are not enough: a file rewritten in place keeps both.
  const auto& recorded = session.dates[index].last_write;
  // A missing recorded time counts as a change, so an item whose dates could not be read at
  // listing is refused here.
  if (!recorded || *recorded != checked->last_write) return sentence(item_changed_text);
  return PreviewedItem{item.path.str(), *checked};
}

std::map<uint64_t, PreviewedItem> thumbnail_sources(const OrganizeSession& session, uint64_t requested,
                                                    const std::vector<uint64_t>& indices, platform::FileSystem& fs) {
  std::map<uint64_t, PreviewedItem> sources;
  for (uint64_t index : indices) {
    // Skips the disk check for an index already accepted; a repeated index that failed is checked
    // again.
    if (sources.contains(index)) continue;
    auto item = preview_item(session, requested, index, fs);
    // Failing items are dropped without an error, so one changed file does not cost the others
    // their thumbnails. A length of exactly thumbnail_max_bytes still passes.
    if (!item || item->metadata.length > thumbnail_max_bytes) continue;
    sources.emplace(index, std::move(*item));
  }
  return sources;
}

Json thumbnails_for(const std::map<uint64_t, PreviewedItem>& sources) {
  Json out = Json::object();
  for (const auto& [index, item] : sources) {
    auto png = inspect::image_thumbnail(item.path, thumbnail_side, &item.metadata);
    if (png) out[std::to_string(index)] = std::move(*png);
  }
  return out;
}

platform::Result<Json> organize_thumbnails(OrganizeSessionSlot& slot, uint64_t requested,
                                           const std::vector<uint64_t>& indices, platform::FileSystem& fs) {
  std::map<uint64_t, PreviewedItem> sources;
  {
    auto held = slot.read();
    if (!held->has_value()) return sentence(select_folder_text);
    // A stale id is not refused here: every index then fails its check and the answer is {}.
    sources = thumbnail_sources(**held, requested, indices, fs);
  }
  return thumbnails_for(sources);
}

platform::Result<Json> organize_detail(OrganizeSessionSlot& slot, uint64_t requested, uint64_t index,
                                       platform::FileSystem& fs) {
  // Starts as the no-preview error, which stands if the slot is empty and is otherwise overwritten
  // by the check's result.
  platform::Result<PreviewedItem> item = sentence(select_folder_text);
  {
    auto held = slot.read();
    if (held->has_value()) item = preview_item(**held, requested, index, fs);
  }
  if (!item) return item.error();
  return inspect::to_json(inspect::file_preview(item->path, item->metadata));
}

Work decode_organize_thumbnails(const ArgReader& args, OrganizeSessionSlot& slot) {
  auto session = args.required<uint64_t>("session");
  auto indices = args.required<std::vector<uint64_t>>("indices");
  return [=, &slot](CommandContext&) {
    // Counts indices as sent, before duplicates are merged: 25 pass, and 26 are refused even if
    // they are all the same.
    if (indices.size() > organize_batch) return Answer::fail(too_many_thumbnails_text);
    return from_blocking(run_blocking([&] { return organize_thumbnails(slot, session, indices); }));
  };
}

Work decode_organize_detail(const ArgReader& args, OrganizeSessionSlot& slot) {
  auto session = args.required<uint64_t>("session");
  auto index = args.required<uint64_t>("index");
  return [=, &slot](CommandContext&) {
    return from_blocking(run_blocking([&] { return organize_detail(slot, session, index); }));
  };
}

}  // namespace sorvane::organize
