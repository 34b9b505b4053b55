/*
 * Serves the paged file search and the preview of one folder from the shared list of scan items.
 * Each decoder reads its arguments up front and returns work that holds its own copies. When run,
 * that work hands under_items_lock two functions: one computes a result from the list, the other
 * converts that result to JSON.
 */
#include "view/view_commands.h"

#include "main/runtime.h"
#include "scan/current_scan.h"
#include "scan/preview.h"
#include "view/find_files.h"

namespace sorvane::view {
namespace {

// The view points into `text`, so the string must outlive it.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The lock is held while the list is read; the answer is turned into JSON after it is let go.
template <class Compute, class ToJson>
Answer under_items_lock(Compute compute, ToJson to_json_fn) {
  auto done = run_blocking([&] {
    auto items = scan::SCAN_ITEMS.lock();
    // The result must own its data: a reference or view into the list would be read after the lock
    // is gone.
    return compute(*items);
  });
  if (!done) return Answer::fail(done.error().text);
  return Answer::ok(to_json_fn(*done));
}

}  // namespace

Work decode_find_files(const ArgReader& args) {
  auto root = args.required<std::string>("root");
  auto category = args.optional<std::string>("category");
  auto query = args.required<std::string>("query");
  auto cursor = args.optional<uint64_t>("cursor");
  auto direct = args.required<bool>("direct");
  auto beyond_map = args.required<bool>("beyondMap");
  // Captured by copy because the work runs after this function has returned; the inner lambdas may
  // refer to those copies, as they are used only during the call.
  return [=](CommandContext&) {
    return under_items_lock(
        [&](const std::vector<scan::ScanItem>& items) {
          return find_files_page(items, root, view_of(category), direct, query, cursor, beyond_map);
        },
        [](const FilePage& page) { return to_json(page); });
  };
}

Work decode_expand(const ArgReader& args) {
  auto root = args.required<std::string>("root");
  auto category = args.optional<std::string>("category");
  // An absent `direct` counts as false here, while find_files requires it.
  auto direct = args.optional<bool>("direct").value_or(false);
  return [=](CommandContext&) {
    return under_items_lock(
        [&](const std::vector<scan::ScanItem>& items) {
          return scan::preview_items(items, root, view_of(category), direct);
        },
        [](const std::vector<scan::ScanItem>& list) {
          Json out = Json::array();
          for (const auto& item : list) out.push_back(scan::to_json(item));
          return out;
        });
  };
}

}  // namespace sorvane::view
