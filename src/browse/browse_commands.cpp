/*
 * Turns the arguments of two commands into work that reads the current scan's item list and
 * answers in JSON. Arguments are decoded first, and the returned work keeps its own copies of
 * them. When it runs, a shared helper computes the result under the list's read lock on a blocking
 * thread, then converts it once the lock is free.
 */
#include "browse/browse_commands.h"

#include "browse/find_files.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"
#include "scan/preview.h"

namespace sorvane::browse {
namespace {

// The view points into the caller's string, which must stay alive while the view is used.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The lock is held while the list is read; the answer is turned into JSON after it is let go.
template <class Compute, class ToJson>
Answer under_items_lock(scan::CurrentScan& scan, Compute compute, ToJson to_json_fn) {
  // The lock ends with this lambda, so compute must return a result that owns its data; a
  // reference into the list would be read unlocked by to_json_fn.
  auto done = run_blocking([&] {
    auto items = scan.items.read();
    return compute(*items);
  });
  if (!done) return Answer::fail(done.error().text);
  return Answer::ok(to_json_fn(*done));
}

}  // namespace

Work decode_find_files(const ArgReader& args, scan::CurrentScan& scan) {
  auto root = args.required<std::string>("root");
  auto category = args.optional<std::string>("category");
  auto query = args.required<std::string>("query");
  auto cursor = args.optional<uint64_t>("cursor");
  auto direct = args.required<bool>("direct");
  auto beyond_map = args.required<bool>("beyondMap");
  // Strings and flags are copied into the work, so it does not depend on args; scan is held by
  // reference and must outlive it.
  return [=, &scan](CommandContext&) {
    return under_items_lock(
        scan,
        [&](const std::vector<scan::ScanItem>& items) {
          return current_files_page(scan, items, root, view_of(category), direct, query, cursor, beyond_map);
        },
        [](const FilePage& page) { return to_json(page); });
  };
}

Work decode_expand(const ArgReader& args, scan::CurrentScan& scan) {
  auto root = args.required<std::string>("root");
  auto category = args.optional<std::string>("category");
  // A missing flag counts as false here, while find_files asks for it as required.
  auto direct = args.optional<bool>("direct").value_or(false);
  return [=, &scan](CommandContext&) {
    return under_items_lock(
        scan,
        [&](const std::vector<scan::ScanItem>& items) {
          return scan::preview_items(items, root, view_of(category), direct);
        },
        [](const std::vector<scan::ScanItem>& list) {
          // Starting from an array makes an empty result come out as [] and not null.
          Json out = Json::array();
          for (const auto& item : list) out.push_back(scan::to_json(item));
          return out;
        });
  };
}

CommandRows commands(scan::CurrentScan& scan) {
  using enum Run;
  return {
      {"find_files", task, [&scan](const ArgReader& args) { return decode_find_files(args, scan); }},
      {"expand", task, [&scan](const ArgReader& args) { return decode_expand(args, scan); }},
  };
}

}  // namespace sorvane::browse
