/*
 * Answers the history command with a JSON array of recent scans, loaded on a blocking task, or
 * with an error text.
 */
#include "history/history_command.h"

#include "history/history.h"
#include "platform/paths.h"
#include "runtime/pools.h"

namespace sorvane::history {

Work decode_history(const ArgReader&) {
  return [](CommandContext&) {
    const auto folder = platform::app_local_data_folder();
    if (!folder) return Answer::fail("unknown path");
    auto loaded = run_blocking([&] { return load_history(*folder); });
    if (!loaded) return Answer::fail(loaded.error().text);
    // Two results are nested: the check above covers the blocking call itself, this one the
    // database load inside it.
    if (!*loaded) return Answer::fail(loaded->error().text);
    Json list = Json::array();
    for (const auto& entry : loaded->value()) list.push_back(to_json(entry));
    return Answer::ok(std::move(list));
  };
}

CommandRows commands() {
  using enum Run;
  return {
      {"history", task, decode_history},
  };
}

}  // namespace sorvane::history
