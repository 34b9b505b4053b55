#pragma once
// The two process-wide flags: one long operation at a time, and its cancellation.
#include <atomic>
#include <optional>

namespace sorvane {

// True while a long operation runs. Taken only through OperationGuard::try_take.
inline std::atomic<bool> OPERATION_RUNNING{false};
// Set only by the `cancel` command; cleared by each long operation when it has taken the flag.
inline std::atomic<bool> CANCEL_REQUESTED{false};

inline bool cancel_requested() { return CANCEL_REQUESTED.load(std::memory_order_relaxed); }

// Holds OPERATION_RUNNING; releases it on destruction, on every path (exceptions included).
class OperationGuard {
 public:
  // Takes the flag by an atomic exchange; nullopt when another operation holds it. On success
  // clears CANCEL_REQUESTED at once, so an earlier cancel request never stops this operation.
  static std::optional<OperationGuard> try_take();

  OperationGuard(OperationGuard&& o) noexcept : held_(o.held_) { o.held_ = false; }
  OperationGuard& operator=(OperationGuard&&) = delete;
  OperationGuard(const OperationGuard&) = delete;
  ~OperationGuard() { release(); }

  void release();

 private:
  OperationGuard() = default;
  bool held_ = true;
};

}  // namespace sorvane
