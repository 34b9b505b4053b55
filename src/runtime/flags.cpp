/*
 * An atomic exchange admits one holder at a time, and release() lets the next in.
 */
#include "runtime/flags.h"

namespace sorvane {

std::optional<OperationGuard> OperationGuard::try_take(OperationFlags& flags) {
  if (flags.operation_running.exchange(true, std::memory_order_acq_rel)) return std::nullopt;
  flags.cancel_requested.store(false, std::memory_order_relaxed);
  return OperationGuard(flags);
}

void OperationGuard::release() {
  if (flags_ != nullptr) {
    flags_->operation_running.store(false, std::memory_order_release);
    // Without this, the destructor after an explicit release() could clear a later holder's flag.
    flags_ = nullptr;
  }
}

}  // namespace sorvane
