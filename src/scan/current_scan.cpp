#include "scan/current_scan.h"

#include <mutex>

namespace sorvane::scan {
namespace {
std::mutex dependents_mutex;
std::vector<std::function<void()>>& dependents() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace

std::optional<std::string> current_root() { return *SCAN_ROOT.lock(); }

void set_current_root(std::string root) { *SCAN_ROOT.lock() = std::move(root); }

void add_item_list_dependent(std::function<void()> empty_slot) {
  std::lock_guard lock(dependents_mutex);
  dependents().push_back(std::move(empty_slot));
}

void replace_current_items(std::vector<ScanItem> items) {
  auto current = SCAN_ITEMS.lock();
  {
    std::lock_guard lock(dependents_mutex);
    for (const auto& empty_slot : dependents()) empty_slot();
  }
  std::vector<ScanItem> old = std::exchange(*current, std::move(items));
  (void)old;  // freed here, still under the lock, so no reader sees a half-replaced list
}

}  // namespace sorvane::scan
