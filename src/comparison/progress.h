#pragma once
// The comparison-progress record shared by the duplicate search, the group recheck and the
// folder comparison, its event, and the 125 ms throttle they use.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json.h"
#include "base/throttle.h"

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

// Throttled comparison events go out only when more than this has passed since the last one.
inline constexpr std::chrono::milliseconds progress_interval{124};

}  // namespace sorvane::comparison
