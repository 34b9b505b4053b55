#include "runtime/memory_reserve.h"

#include <atomic>
#include <new>

#include "platform/threads.h"

namespace sorvane {
namespace {

// Room for the work list of freeing a million JSON members, or for many small failures at once.
constexpr std::size_t reserve_bytes = 16 * 1024 * 1024;

std::atomic<void*> reserve{nullptr};

// Called by operator new when the allocator found no room: the first failure gets the reserve
// back and a retry; a failure with the reserve already spent is a std::bad_alloc as usual.
void give_back_reserve() {
  if (void* block = reserve.exchange(nullptr)) {
    platform::give_back_address_space(block, reserve_bytes);
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

void hold_memory_reserve() {
  if (reserve.load(std::memory_order_relaxed) != nullptr) return;
  std::set_new_handler(give_back_reserve);
  void* block = platform::set_aside_address_space(reserve_bytes);
  if (block == nullptr) return;
  void* none = nullptr;
  if (!reserve.compare_exchange_strong(none, block)) platform::give_back_address_space(block, reserve_bytes);
}

}  // namespace sorvane
