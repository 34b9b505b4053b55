#pragma once
// The comparison-progress record shared by the duplicate search, the group recheck and the
// folder comparison, its event, and the 125 ms throttle they use.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json.h"

namespace sorvane::comparison {

// What the duplicate search and the folder comparison answer when they see the cancel flag.
inline constexpr const char* cancelled_text = "Comparison cancelled";

struct ComparisonProgress {
  std::string_view phase;
  uint64_t files = 0;
  uint64_t total = 0;
  uint64_t bytes = 0;
  uint64_t groups = 0;
  uint64_t skipped = 0;
  double percent = 0.0;
};

// {phase, files, total, bytes, groups, skipped, percent}, in that order.
Json to_json(const ComparisonProgress& p);

// Where progress records go. The commands pass emit_comparison_progress; tests collect them.
using ProgressSink = std::function<void(const ComparisonProgress&)>;

// Sends the record as the event `comparison-progress`; a failed emission is ignored.
void emit_comparison_progress(const ComparisonProgress& p);

// Lets a throttled event through only when more than 124 whole milliseconds have passed since
// the last event that went out. Not thread-safe; one per operation.
class Throttle {
 public:
  Throttle() : last_(std::chrono::steady_clock::now()) {}
  // Restarts the clock: an event went out.
  void restart() { last_ = std::chrono::steady_clock::now(); }
  // True (and the clock restarted) when a throttled event may go out now.
  bool ready();

 private:
  std::chrono::steady_clock::time_point last_;
};

}  // namespace sorvane::comparison
