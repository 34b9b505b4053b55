/*
 * Answers `saved_scans` with a JSON array of the scans remembered in the app's local data folder.
 */
#include "cache/cache_commands.h"

#include "cache/scan_index.h"
#include "platform/paths.h"
#include "runtime/pools.h"

namespace sorvane::cache {

Work decode_saved_scans(const ArgReader&) {
  return [](CommandContext&) {
    const auto folder = platform::app_local_data_folder();
    if (!folder) return Answer::fail("unknown path");
    auto listed = run_blocking([&] { return list_saved_scans(*folder); });
    // One result is wrapped in another, run_blocking's outside and list_saved_scans's inside; both
    // must be checked before value() is read.
    if (!listed) return Answer::fail(listed.error().text);
    if (!*listed) return Answer::fail(listed->error().text);
    Json list = Json::array();
    for (const auto& saved : listed->value()) list.push_back(to_json(saved));
    return Answer::ok(std::move(list));
  };
}

CommandRows commands() {
  using enum Run;
  return {
      {"saved_scans", task, decode_saved_scans},
  };
}

}  // namespace sorvane::cache
