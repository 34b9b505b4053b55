#pragma once
// The lasting state of the update feature: the update-in-progress permit and the kept update.
#include <atomic>
#include <optional>
#include <string>

#include "app_update/update_check.h"
#include "base/guarded.h"

namespace sorvane::app_update {

// One permit, free at start, only ever tried: at most one download or installation runs.
class UpdatePermitSlot {
 public:
  class Permit {
   public:
    Permit(Permit&& o) noexcept : slot_(o.slot_) { o.slot_ = nullptr; }
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (slot_ != nullptr) slot_->held_.store(false);
    }

   private:
    friend class UpdatePermitSlot;
    explicit Permit(UpdatePermitSlot* slot) : slot_(slot) {}
    UpdatePermitSlot* slot_;
  };

  // The permit, or nothing when it is held; never waits. Thread-safe.
  std::optional<Permit> try_take() {
    if (held_.exchange(true)) return std::nullopt;
    return Permit(this);
  }

 private:
  std::atomic<bool> held_{false};
};

// A downloaded package whose signature and version were verified, with its record.
struct KeptUpdate {
  UpdateRecord record;
  std::string package;
};

// The feature's slot in the application state.
struct UpdateSlots {
  // UPDATE_IN_PROGRESS: held while a download or an installation runs.
  UpdatePermitSlot in_progress;
  // KEPT_UPDATE: empty at start; held only to compare, take or store, never across a network wait.
  Guarded<std::optional<KeptUpdate>> kept;
};

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

}  // namespace sorvane::app_update
