#include "scan/current_scan.h"

#include <memory>
#include <new>

#include "runtime/pools.h"

namespace sorvane::scan {
namespace {

constexpr std::size_t release_aside_items = 65536;
}  // namespace

std::optional<std::string> CurrentScan::current_root() { return *root.read(); }

void CurrentScan::set_root(std::string value) { *root.lock() = std::move(value); }

void CurrentScan::replace_items(std::vector<ScanItem> list) {
  std::vector<ScanItem> old;
  {
    auto current = items.lock();
    keys_.lock()->reset();
    if (empty_dependents_) empty_dependents_();
    old = std::exchange(*current, std::move(list));
  }
  // Releasing a large list gives its pages and its paths' blocks back to the system, which
  // nothing waits for: no reader can reach the old list any more, so a blocking thread does it
  // while the scan or restore answers.
  if (old.size() < release_aside_items) return;
  try {
    auto released = std::make_shared<std::vector<ScanItem>>(std::move(old));
    blocking_pool().submit([released] { std::vector<ScanItem>().swap(*released); });
  } catch (const std::bad_alloc&) {
    // No memory to hand the release on: the list is freed here, and the new one stays in place.
  }
}

std::shared_ptr<const SearchKeys> CurrentScan::search_keys(const std::vector<ScanItem>& held_items) {
  if (auto kept = *keys_.read()) return kept;
  // Built without the keys' lock: only holders of the item list reach here, one at a time, and a
  // build that throws leaves the slot empty rather than poisoned.
  auto built = std::make_shared<const SearchKeys>(held_items);
  *keys_.lock() = built;
  return built;
}

}  // namespace sorvane::scan
