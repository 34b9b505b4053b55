/*
 * Searches for duplicates and serves the stored result through process-wide state: the item list,
 * one session, the id counter and the cancel flag. A search replaces the session only after it has
 * succeeded, and page requests then read from it. Both paths lock SCAN_ITEMS before
 * DUPLICATE_SESSION; code taking them in the opposite order could deadlock with these.
 */
#include "comparison/paging/duplicate_commands.h"

#include <string>

#include "comparison/paging/session.h"
#include "comparison/recheck.h"
#include "comparison/scope.h"
#include "main/flags.h"
#include "main/runtime.h"
#include "scan/current_scan.h"

namespace sorvane::comparison {
namespace {

// An error of the blocking run is handled before the inner result is touched, as there is no inner
// result in that case.
Answer to_answer(platform::Result<platform::Result<Json>> r) {
  if (!r) return Answer::fail(r.error().text);
  if (!*r) return Answer::fail(r->error().text);
  return Answer::ok(std::move(r->value()));
}

}  // namespace

platform::Result<Json> search_current_scan(std::string_view scope, const ProgressSink& sink, const SearchProbe* probe) {
  auto items = scan::SCAN_ITEMS.lock();
  auto outcome = find_duplicates(*items, scope_candidates(*items, scope), CANCEL_REQUESTED, sink, probe);
  if (!outcome) return outcome.error();
  DuplicateSession session;
  // Has to precede the move of the groups below, which leaves nothing to paginate.
  session.pages = paginate_groups(outcome->groups);
  session.groups = std::move(outcome->groups);
  session.skipped = outcome->skipped;
  session.aliases = outcome->aliases;
  // Taken only after a successful search; the counter's old value becomes the id.
  session.id = NEXT_DUPLICATE_SESSION.fetch_add(1);
  auto first_page = session_page(session, *items, session.id, 0);
  *DUPLICATE_SESSION.lock() = std::move(session);
  return first_page;
}

platform::Result<Json> stored_session_page(uint64_t session_id, uint64_t page) {
  auto items = scan::SCAN_ITEMS.lock();
  auto session = DUPLICATE_SESSION.lock();
  // Until a first search has stored something there is no session to dereference.
  if (!session->has_value()) return platform::Error{platform::ErrorKind::not_found, compare_again_text};
  return session_page(**session, *items, session_id, page);
}

Work decode_duplicates(const ArgReader& args) {
  return [scope = args.required<std::string>("scope")](CommandContext&) {
    return to_answer(run_blocking([&] { return search_current_scan(scope); }));
  };
}

Work decode_duplicate_page(const ArgReader& args) {
  const auto session = args.required<uint64_t>("session");
  const auto page = args.required<uint64_t>("page");
  return [=](CommandContext&) { return to_answer(run_blocking([&] { return stored_session_page(session, page); })); };
}

Work decode_recheck_duplicate_group(const ArgReader& args) {
  const auto session = args.required<uint64_t>("session");
  const auto number = args.required<uint64_t>("number");
  return [=](CommandContext&) {
    auto r = run_blocking([&] { return recheck_duplicate_group(session, number); });
    if (!r) return Answer::fail(r.error().text);
    if (!*r) return Answer::fail(r->error().text);
    return Answer::ok();
  };
}

}  // namespace sorvane::comparison
