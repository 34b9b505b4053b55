/*
 * Stores a picked destination folder in the preview session and reports whether sub-folder names
 * exist, are new or are blocked under a base folder. A picked path goes from the picker through
 * canonicalization into choose_destination; a later query must send that same text back, and
 * base_folder resolves it, or the source folder, to the base that folder_state tests. Both
 * commands compare the caller's session id with the slot's under its lock, so a request for a
 * replaced session is refused.
 */
#include "organize/destination.h"

#include <map>

#include "base/utf8.h"
#include "organize/name_rules.h"
#include "platform/paths.h"
#include "runtime/pools.h"

namespace sorvane::organize {
namespace {

platform::Error sentence(const char* text) { return platform::Error{platform::ErrorKind::other, text}; }

}  // namespace

std::string_view state_text(FolderState state) {
  switch (state) {
    case FolderState::existing:
      return "existing";
    case FolderState::fresh:
      return "new";
    case FolderState::blocked:
      break;
  }
  return "blocked";
}

platform::Result<std::string> choose_destination(OrganizeSessionSlot& slot, uint64_t requested,
                                                 const std::string& destination, platform::FileSystem& fs) {
  auto held = slot.lock();
  if (!held->has_value() || (*held)->id != requested) return sentence(choose_source_again_text);
  OrganizeSession& session = **held;
  // With source "/a/b", "/a/b/c" is refused and "/a/bc" can pass, since the test goes by
  // components. A refusal returns before the assignment, so an earlier destination stays.
  if (!is_ordinary_folder(destination, fs) || is_same_or_inside(destination, session.root))
    return sentence(outside_source_text);
  session.destination = destination;
  return destination;
}

std::optional<std::string> base_folder(const OrganizeSession& session, const std::optional<std::string>& external) {
  if (!external) return session.root;
  const auto& stored = session.destination;
  if (!stored || !is_valid_utf8(*stored) || *stored != *external) return std::nullopt;
  return *stored;
}

FolderState folder_state(const std::string& base, const std::string& name, platform::FileSystem& fs) {
  if (name.empty()) return FolderState::existing;
  // The name is tested before it is joined: "x/y" holds a forbidden character and is blocked here,
  // so it cannot reach a deeper level.
  if (!is_valid_name(name) || is_package_name(name)) return FolderState::blocked;
  const std::string path = platform::join_path(base, name);
  auto meta = fs.metadata(path);
  // Only a definite "not found" counts as new; another error, such as a denied read, blocks the
  // name.
  if (!meta) return meta.error().kind == platform::ErrorKind::not_found ? FolderState::fresh : FolderState::blocked;
  if (platform::is_plain_folder(meta->attributes) && !is_mount_point_in(base, *meta, fs) &&
      is_ordinary_folder(path, fs))
    return FolderState::existing;
  return FolderState::blocked;
}

Json folder_states(const std::string& base, const std::vector<std::string>& names, platform::FileSystem& fs) {
  std::map<std::string, FolderState> states;
  for (const auto& name : names) states[name] = folder_state(base, name, fs);
  Json out = Json::object();
  for (const auto& [name, state] : states) out[name] = state_text(state);
  return out;
}

// The picker and the canonical path come first, so a stale session still shows the picker and
// is refused afterwards; the session is tested and changed under one hold of its lock.
Work decode_organize_destination(const ArgReader& args, OrganizeSessionSlot& slot) {
  auto session = args.required<uint64_t>("session");
  return [=, &slot](CommandContext& context) {
    auto chosen = context.dialogs.pick_folder(destination_picker_title);
    // With nothing picked the answer is an empty success, and the session is left as it was.
    if (!chosen) return Answer::ok();
    auto canonical = platform::canonicalize(*chosen);
    if (!canonical) return Answer::fail(destination_unavailable_text);
    if (!is_valid_utf8(*canonical)) return Answer::fail(unsupported_destination_text);
    auto stored = choose_destination(slot, session, *canonical);
    if (!stored) return Answer::fail(stored.error().text);
    return Answer::ok(*stored);
  };
}

// The lock is held only to compare the id and copy the base folder; the disk is read after.
Work decode_organize_folders(const ArgReader& args, OrganizeSessionSlot& slot) {
  auto session = args.required<uint64_t>("session");
  auto external = args.optional<std::string>("external");
  auto folders = args.required<std::vector<std::string>>("folders");
  return [=, &slot](CommandContext&) {
    // The limit counts repeated names too, and is tested before the lock or the disk is touched.
    if (folders.size() > organize_batch) return Answer::fail(check_one_page_text);
    std::string base;
    {
      auto held = slot.read();
      if (!held->has_value() || (*held)->id != session) return Answer::fail(choose_a_source_text);
      auto found = base_folder(**held, external);
      if (!found) return Answer::fail(destination_again_text);
      base = std::move(*found);
    }
    auto done = run_blocking([&]() -> platform::Result<Json> {
      // folder_state answers "existing" for an empty name without reading the disk, so the base
      // itself has to be tested here.
      if (!is_ordinary_folder(base)) return sentence(destination_unavailable_text);
      return folder_states(base, folders);
    });
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    return Answer::ok(std::move(done->value()));
  };
}

}  // namespace sorvane::organize
