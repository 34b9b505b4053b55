/*
 * Runs duplicate searches over the current item list and serves their stored results. A search
 * groups the files, splits the groups into pages and puts both in the slot as a session with a new
 * id, which later page and recheck requests must name. Groups refer to items by index, so the item
 * list is locked before the slot and kept while a session is used. The decoders read the arguments
 * at once and leave locking and searching to the work they return.
 */
#include "comparison/duplicate_commands.h"

#include <string>

#include "comparison/recheck.h"
#include "comparison/scope.h"
#include "comparison/session.h"
#include "platform/pause_testing.h"
#include "runtime/flags.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"

namespace sorvane::comparison {
namespace {

Answer to_answer(platform::Result<platform::Result<Json>> r) {
  if (!r) return Answer::fail(r.error().text);
  if (!*r) return Answer::fail(r->error().text);
  return Answer::ok(std::move(r->value()));
}

}  // namespace

platform::Result<Json> search_current_scan(scan::CurrentScan& current, SessionSlot& slot, std::string_view scope,
                                           const std::atomic<bool>& cancel, const ProgressSink& sink) {
  auto items = current.items.read();
#ifdef SORVANE_TEST_BUILD
  platform::testing_pause_point("duplicate search holds the items");
#endif
  // The candidates are indexes into this very list, so the read guard above must live until the
  // page is built.
  auto outcome = find_duplicates(*items, scope_candidates(*items, scope), cancel, sink);
  if (!outcome) return outcome.error();
  DuplicateSession session;
  // Pages are computed before the next line moves the groups out; the other way round they would
  // be built from a moved-from list.
  session.pages = paginate_groups(outcome->groups);
  session.groups = std::move(outcome->groups);
  session.skipped = outcome->skipped;
  session.aliases = outcome->aliases;
  // fetch_add returns the value before the increment: at 5 this session gets 5 and the next one 6.
  // A failed search has returned earlier and uses up no id.
  session.id = slot.next_id.fetch_add(1);
  // Built from the local session, because the next step moves it into the slot.
  auto first_page = session_page(session, *items, session.id, 0);
  *slot.stored.lock() = std::move(session);
  return first_page;
}

platform::Result<Json> stored_session_page(scan::CurrentScan& current, SessionSlot& slot, uint64_t session_id,
                                           uint64_t page) {
  auto items = current.items.read();
  auto session = slot.stored.read();
  if (!session->has_value()) return platform::Error{platform::ErrorKind::not_found, compare_again_text};
  return session_page(**session, *items, session_id, page);
}

Work decode_duplicates(const ArgReader& args, scan::CurrentScan& current, SessionSlot& slot) {
  return [scope = args.required<std::string>("scope"), &current, &slot](CommandContext& context) {
    const std::atomic<bool>& cancel = context.flags.cancel_requested;
    return to_answer(run_blocking([&] { return search_current_scan(current, slot, scope, cancel); }));
  };
}

Work decode_duplicate_page(const ArgReader& args, scan::CurrentScan& current, SessionSlot& slot) {
  // Both numbers are read now and copied into the work, which therefore doesn't depend on `args`
  // when it runs.
  const auto session = args.required<uint64_t>("session");
  const auto page = args.required<uint64_t>("page");
  return [=, &current, &slot](CommandContext&) {
    return to_answer(run_blocking([&] { return stored_session_page(current, slot, session, page); }));
  };
}

Work decode_recheck_duplicate_group(const ArgReader& args, scan::CurrentScan& current, SessionSlot& slot) {
  const auto session = args.required<uint64_t>("session");
  const auto number = args.required<uint64_t>("number");
  return [=, &current, &slot](CommandContext& context) {
    const std::atomic<bool>& cancel = context.flags.cancel_requested;
    auto r = run_blocking([&] { return recheck_duplicate_group(current, slot, session, number, cancel); });
    if (!r) return Answer::fail(r.error().text);
    if (!*r) return Answer::fail(r->error().text);
    return Answer::ok();
  };
}

CommandRows commands(scan::CurrentScan& current, SessionSlot& slot) {
  using enum Run;
  // The two rows whose work watches the cancel flag are long_op; paging doesn't look at the flag
  // and is a task.
  return {
      {"duplicates", long_op,
       [&current, &slot](const ArgReader& args) { return decode_duplicates(args, current, slot); }},
      {"duplicate_page", task,
       [&current, &slot](const ArgReader& args) { return decode_duplicate_page(args, current, slot); }},
      {"recheck_duplicate_group", long_op,
       [&current, &slot](const ArgReader& args) { return decode_recheck_duplicate_group(args, current, slot); }},
  };
}

}  // namespace sorvane::comparison
