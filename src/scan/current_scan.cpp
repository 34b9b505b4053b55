#include "scan/current_scan.h"

namespace sorvane::scan {

std::optional<std::string> CurrentScan::current_root() { return *root.lock(); }

void CurrentScan::set_root(std::string value) { *root.lock() = std::move(value); }

void CurrentScan::replace_items(std::vector<ScanItem> list) {
  auto current = items.lock();
  keys_.lock()->reset();
  if (empty_dependents_) empty_dependents_();
  std::vector<ScanItem> old = std::exchange(*current, std::move(list));
  (void)old;  // freed here, still under the lock, so no reader sees a half-replaced list
}

std::shared_ptr<const SearchKeys> CurrentScan::search_keys(const std::vector<ScanItem>& held_items) {
  if (auto kept = *keys_.lock()) return kept;
  // Built without the keys' lock: only holders of the item list reach here, one at a time, and a
  // build that throws leaves the slot empty rather than poisoned.
  auto built = std::make_shared<const SearchKeys>(held_items);
  *keys_.lock() = built;
  return built;
}

}  // namespace sorvane::scan
