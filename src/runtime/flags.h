#pragma once
// The two flags of the long operations: one at a time, and its cancellation. The application
// state owns the one pair; the dispatcher and the commands reach it through their context.
#include <atomic>
#include <optional>

namespace sorvane {

struct OperationFlags {
  // OPERATION_RUNNING: true while a long operation runs. Taken only through OperationGuard.
  std::atomic<bool> operation_running{false};
  // CANCEL_REQUESTED: set only by the `cancel` command; cleared by each long operation when it
  // has taken the first flag.
  std::atomic<bool> cancel_requested{false};
};

// A cancel flag that is never set, for work that nobody cancels (tests, the headless report).
inline const std::atomic<bool> never_cancelled{false};

// Holds OPERATION_RUNNING; releases it on destruction, on every path (exceptions included).
class OperationGuard {
 public:
  // Takes the flag by an atomic exchange; nullopt when another operation holds it. On success
  // clears CANCEL_REQUESTED at once, so an earlier cancel request never stops this operation.
  static std::optional<OperationGuard> try_take(OperationFlags& flags);

  OperationGuard(OperationGuard&& o) noexcept : flags_(o.flags_) { o.flags_ = nullptr; }
  OperationGuard& operator=(OperationGuard&&) = delete;
  OperationGuard(const OperationGuard&) = delete;
  ~OperationGuard() { release(); }

  void release();

 private:
  explicit OperationGuard(OperationFlags& flags) : flags_(&flags) {}
  OperationFlags* flags_;
};

}  // namespace sorvane
