#include "scanning/scan_result.h"

#include <array>
#include <chrono>
#include <exception>
#include <limits>

#include "base/saturating.h"
#include "platform/threads.h"
#include "scan/preview.h"
#include "scan/walk.h"

namespace sorvane::scan {
namespace {

// One pass over the items; at most eleven sums.
std::array<std::optional<uint64_t>, category_labels.size()> sums_by_category(const std::vector<ScanItem>& items) {
  std::array<std::optional<uint64_t>, category_labels.size()> sums{};
  for (const ScanItem& item : items) {
    auto& sum = sums[static_cast<std::size_t>(item.cat)];
    sum = saturating_add(sum.value_or(0), item.size);
  }
  return sums;
}

}  // namespace

std::string to_json_text(const ScanResult& r) {
  // The text's length is known ahead but for escapes (an item is its path and at most 86 bytes
  // more, a source its two texts and at most 80), so it is made in one buffer; the paths lie
  // scattered in memory and are fetched a few items ahead.
  std::size_t length = 256;
  for (const ScanItem& item : r.items) length += item.path.size() + 96;
  for (const insights::InsightGroup& source : r.sources) length += source.kind.size() + source.path.size() + 80;
  std::string out;
  out.reserve(length);
  const auto number = [&](const char* member, uint64_t value) {
    out += member;
    out += std::to_string(value);
  };
  const auto flag = [&](const char* member, bool value) {
    out += member;
    out += value ? "true" : "false";
  };
  out += R"({"root":)";
  append_json_string(out, r.root);
  out += R"(,"items":[)";
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    if (i + path_prefetch_distance < r.items.size()) prefetch_path(r.items[i + path_prefetch_distance], SIZE_MAX);
    if (i > 0) out.push_back(',');
    append_json_text(out, r.items[i]);
  }
  number(R"(],"count":)", r.count);
  number(R"(,"skipped":)", r.skipped);
  number(R"(,"errors":)", r.errors);
  flag(R"(,"allocated":)", r.allocated);
  flag(R"(,"cached":)", r.cached);
  number(R"(,"stamp":)", r.stamp);
  flag(R"(,"saved":)", r.saved);
  flag(R"(,"history_failed":)", r.history_failed);
  out += R"(,"sources":[)";
  for (std::size_t i = 0; i < r.sources.size(); ++i) {
    if (i > 0) out.push_back(',');
    insights::append_json_text(out, r.sources[i]);
  }
  out += R"(],"capacity":)";
  if (r.capacity) {
    number("[", r.capacity->total);
    number(",", r.capacity->free);
    out.push_back(']');
  } else {
    out += "null";
  }
  out.push_back('}');
  return out;
}

uint64_t unix_stamp_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

namespace {

// Matching paths against the known folders: string work in small frames, like the hand-off
// pool's.
constexpr std::size_t insights_stack = 256 * 1024;

// Runs `work` while the insights of the items are collected on a thread of their own (on this
// thread when none can be started), and stores them in `r`. The thread is joined on every path.
template <class Work>
void with_insights_aside(const std::vector<ScanItem>& items, const std::string& root, ScanResult& r, Work&& work) {
  std::exception_ptr failed;
  const auto collect = [&] {
    try {
      r.sources = insights::collect_insights(items, root);
    } catch (...) {
      failed = std::current_exception();
    }
  };
  {
    auto insights_thread = platform::Thread::start(insights_stack, collect);
    if (!insights_thread) collect();
    work();
  }
  if (failed) std::rethrow_exception(failed);
}

// Everything of the result but its insights and preview, from the outcome.
void fill_outcome_fields(ScanResult& r, const WalkOutcome& outcome) {
  r.root = outcome.root;
  r.count = outcome.items.size();
  r.skipped = outcome.skipped;
  r.errors = outcome.errors;
  r.stamp = unix_stamp_now();
  // A file system that reports no size at all cannot tell its capacity.
  if (auto space = platform::disk_space(outcome.root); space && space->total != 0) r.capacity = *space;
  r.allocated = false;
  r.cached = false;
  r.saved = true;
  r.history_failed = false;
}

}  // namespace

ScanResult build_scan_result(const WalkOutcome& outcome, const FolderFold* root_fold) {
  ScanResult r;
  with_insights_aside(outcome.items, outcome.root, r, [&] {
    r.items =
        root_fold ? root_fold->preview(outcome.items) : preview_items(outcome.items, outcome.root, std::nullopt, false);
  });
  fill_outcome_fields(r, outcome);
  return r;
}

std::string category_totals_text(const std::vector<ScanItem>& items) {
  MapJson totals = MapJson::object();
  const auto sums = sums_by_category(items);
  for (std::size_t c = 0; c < sums.size(); ++c) {
    if (sums[c]) totals[std::string(category_labels[c])] = *sums[c];
  }
  return totals.dump(-1, ' ', false, MapJson::error_handler_t::replace);
}

std::optional<int64_t> history_total_bytes(const std::vector<ScanItem>& items) {
  unsigned __int128 total = 0;
  for (const auto& sum : sums_by_category(items)) total += sum.value_or(0);
  if (total > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(total);
}

}  // namespace sorvane::scan
