#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace sorvane::testing {
namespace {

// Allocations left before the failing one; 0 or less: disarmed.
std::atomic<int64_t> countdown{0};
std::atomic<bool> fired{false};

}  // namespace

FailingAllocation::FailingAllocation(uint64_t nth) {
  fired = false;
  countdown = static_cast<int64_t>(nth);
}

FailingAllocation::~FailingAllocation() { countdown = 0; }

bool FailingAllocation::failed() const { return fired; }

}  // namespace sorvane::testing

// The chosen allocation fails outright, as one too large for any memory left would: the
// new-handler is not asked, since no reserve it could give back would make room for it.
void* operator new(std::size_t size) {
  using sorvane::testing::countdown;
  if (countdown.load(std::memory_order_relaxed) > 0 && countdown.fetch_sub(1) == 1) {
    sorvane::testing::fired = true;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Every other plain form goes through the one above, so that each pair of new and delete meets
// (a sanitizer's own forms would otherwise free what this one allocated).
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return ::operator new(size, nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
