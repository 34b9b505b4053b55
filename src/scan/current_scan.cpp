#include "scan/current_scan.h"

namespace sorvane::scan {

std::optional<std::string> CurrentScan::current_root() { return *root.lock(); }

void CurrentScan::set_root(std::string value) { *root.lock() = std::move(value); }

void CurrentScan::replace_items(std::vector<ScanItem> list) {
  auto current = items.lock();
  if (empty_dependents_) empty_dependents_();
  std::vector<ScanItem> old = std::exchange(*current, std::move(list));
  (void)old;  // freed here, still under the lock, so no reader sees a half-replaced list
}

}  // namespace sorvane::scan
