/*
 * Answers a request for the storage shortcuts of one category: the argument is decoded first, and
 * the returned work collects the rows through run_blocking and lists them as a JSON array.
 */
#include "shortcuts/shortcut_commands.h"

#include "runtime/pools.h"
#include "shortcuts/shortcuts.h"

namespace sorvane::shortcuts {

Work decode_category_groups(const ArgReader& args, scan::CurrentScan& scan) {
  auto category = args.required<std::string>("category");
  return [category = std::move(category), &scan](CommandContext&) {
    auto done = run_blocking([&] { return collect_source_groups(scan, category); });
    // The outer result belongs to run_blocking, the inner one to collect_source_groups; the error
    // of either becomes the failure text.
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    Json rows = Json::array();
    for (const SourceGroup& row : done->value()) rows.push_back(to_json(row));
    return Answer::ok(std::move(rows));
  };
}

CommandRows commands(scan::CurrentScan& scan) {
  return {
      {"category_groups", Run::task, [&scan](const ArgReader& args) { return decode_category_groups(args, scan); }},
  };
}

}  // namespace sorvane::shortcuts
