#include "runtime/flags.h"

namespace sorvane {

std::optional<OperationGuard> OperationGuard::try_take() {
  if (OPERATION_RUNNING.exchange(true, std::memory_order_acq_rel)) return std::nullopt;
  CANCEL_REQUESTED.store(false, std::memory_order_relaxed);
  return OperationGuard();
}

void OperationGuard::release() {
  if (held_) {
    OPERATION_RUNNING.store(false, std::memory_order_release);
    held_ = false;
  }
}

}  // namespace sorvane
