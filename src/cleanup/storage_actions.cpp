// Opening a game's uninstaller from its suggestion, and the simulators' manager.
#include "cleanup/candidate.h"
#include "cleanup/cleanup_commands.h"
#include "cleanup/disk_checks.h"
#include "insights/insights.h"
#include "platform/launch.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"

namespace sorvane::cleanup {
namespace {

constexpr const char* refresh_scan_text = "Refresh the scan to check this folder.";
constexpr const char* steam_changed_text = "Steam installation changed. Refresh this item.";
constexpr const char* open_failed_text = "Could not open the app. Check that it is installed.";

bool is_known_folder_of_scan(scan::CurrentScan& current, const std::string& path, std::string_view kind) {
  auto items = current.items.read();
  for (const scan::ScanItem& item : *items) {
    const auto group = insights::insight_for_item(item);
    if (group && group->first == kind && group->second == path) return true;
  }
  return false;
}

Answer open_uninstaller(const std::string& path, uint32_t steam) {
  const auto id = steam_app_id(path);
  if (!id || *id != steam) return Answer::fail(steam_changed_text);
  // The desktop's handler of the link passes it to the game's client.
  if (!platform::open_link("steam://uninstall/" + std::to_string(*id))) return Answer::fail(open_failed_text);
  return Answer::ok(nullptr);
}

Answer manage(scan::CurrentScan& current, const std::string& path, std::optional<uint32_t> steam) {
  if (!is_known_folder_of_scan(current, path, steam ? steam_games_kind : simulators_kind))
    return Answer::fail(refresh_scan_text);
  if (steam) return open_uninstaller(path, *steam);
  // The simulators are managed by a program of another desktop system, which this one lacks.
  return Answer::fail(open_failed_text);
}

}  // namespace

Work decode_manage_storage(const ArgReader& args, scan::CurrentScan& current) {
  auto path = args.required<std::string>("path");
  const std::optional<uint32_t> steam = args.optional<uint32_t>("steam");
  return [path = std::move(path), steam, &current](CommandContext&) {
    auto done = run_blocking([&] { return manage(current, path, steam); });
    if (!done) return Answer::fail(done.error().text);
    return std::move(done.value());
  };
}

}  // namespace sorvane::cleanup
