#include "shortcuts/shortcut_commands.h"

#include "main/runtime.h"
#include "shortcuts/shortcuts.h"

namespace sorvane::shortcuts {

Work decode_category_groups(const ArgReader& args) {
  auto category = args.required<std::string>("category");
  return [category = std::move(category)](CommandContext&) {
    auto done = run_blocking([&] { return collect_source_groups(category); });
    if (!done) return Answer::fail(done.error().text);
    if (!*done) return Answer::fail(done->error().text);
    Json rows = Json::array();
    for (const SourceGroup& row : done->value()) rows.push_back(to_json(row));
    return Answer::ok(std::move(rows));
  };
}

}  // namespace sorvane::shortcuts
