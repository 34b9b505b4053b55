#include "comparison/search.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "comparison/entry.h"
#include "comparison/search_reads.h"
#include "comparison/search_testing.h"

namespace sorvane::comparison {
namespace {

using scan::ScanItem;

constexpr std::string_view hashing_phase = "Hashing same-size files";
constexpr std::string_view verifying_phase = "Verifying matches byte by byte";
constexpr std::string_view ordering_phase = "Ordering verified groups";

// Candidates of one logical length. `unit` is the progress worth of reading one of them.
struct SizeRun {
  std::span<const uint64_t> files;
  uint64_t length = 0;
  double unit = 0;
  // n hashing reads and n − 1 pair comparisons that read two files each.
  double weight() const { return files.size() < 2 ? 0.0 : (3.0 * double(files.size()) - 2.0) * unit; }
};

// Stage 1. Cuts candidates sorted by length into runs of equal length, single files included.
std::vector<SizeRun> size_runs(const std::vector<ScanItem>& items, const std::vector<uint64_t>& sorted) {
  std::vector<SizeRun> runs;
  for (std::size_t start = 0; start < sorted.size();) {
    const uint64_t length = items[sorted[start]].logical;
    std::size_t end = start + 1;
    while (end < sorted.size() && items[sorted[end]].logical == length) ++end;
    runs.push_back(SizeRun{std::span(sorted).subspan(start, end - start), length,
                           static_cast<double>(std::max<uint64_t>(length, 4096))});
    start = end;
  }
  return runs;
}

class Search {
 public:
  Search(const std::vector<ScanItem>& items, const std::atomic<bool>& cancel, const ProgressSink& sink,
         const SearchProbe* probe)
      : items_(items), cancel_(cancel), sink_(sink), probe_(probe) {}

  platform::Result<ComparisonOutcome> run(std::vector<uint64_t> candidates);

 private:
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  void plan(const std::vector<SizeRun>& runs);
  bool hash_run(std::size_t r, const SizeRun& run);
  Read follow_hash(std::size_t r, std::size_t k, uint64_t length, ReadTask& result);
  bool verify_run(std::size_t r, const SizeRun& run);
  bool verify_bucket(std::size_t r, const SizeRun& run, const Bucket& members, std::size_t& pair);
  Read follow_pair(std::size_t r, std::size_t pair, uint64_t length);
  void start_reads(const std::vector<SizeRun>& runs);
  platform::DiskKind disk_of_candidates() const;
  void after_read();
  void report(std::string_view phase, double percent);
  void maybe_report(std::string_view phase, double amount);
  double percent_of(double amount) const;

  const std::vector<ScanItem>& items_;
  const std::atomic<bool>& cancel_;
  const ProgressSink& sink_;
  const SearchProbe* probe_;

  // The files of every run of two or more in search order, and each such run's positions in it.
  std::vector<uint64_t> to_hash_;
  std::vector<std::pair<std::size_t, std::size_t>> hashed_runs_;
  std::optional<SearchReads> reads_;  // after the two lists, which its readers use
  Throttle throttle_{progress_interval};
  std::string_view phase_ = hashing_phase;  // of the last progress this thread counted
  double amount_ = 0;
  ComparisonOutcome outcome_;
  uint64_t files_ = 0, total_ = 0, bytes_ = 0, reported_skipped_ = 0;
  double done_ = 0, divisor_ = 1;
};

void Search::plan(const std::vector<SizeRun>& runs) {
  double weight = 0;
  for (const auto& run : runs) {
    if (run.files.size() < 2) continue;
    total_ += run.files.size();
    weight += run.weight();
  }
  divisor_ = std::max(weight, 1.0);
}

// The readers go through every run of two or more; with an after_hashing probe a run's pairs
// wait until the probe has seen the run hashed.
void Search::start_reads(const std::vector<SizeRun>& runs) {
  to_hash_.reserve(total_);
  for (const SizeRun& run : runs) {
    if (run.files.size() < 2) continue;
    hashed_runs_.emplace_back(to_hash_.size(), to_hash_.size() + run.files.size());
    to_hash_.insert(to_hash_.end(), run.files.begin(), run.files.end());
  }
  const bool hold_pairs = probe_ != nullptr && probe_->after_hashing;
  const std::size_t readers = SearchReads::reader_count(to_hash_.size(), disk_of_candidates());
  if (probe_ != nullptr && probe_->readers_started) probe_->readers_started(readers);
  reads_.emplace(items_, to_hash_, hashed_runs_, cancel_, hold_pairs, readers);
  // While this thread waits for one large file, the readers' other reads still move the event.
  reads_->on_wake([this] {
    if (throttle_.ready()) report(phase_, percent_of(amount_));
  });
}

// A scan stays on one volume, so the first file to be read tells the disk of them all.
platform::DiskKind Search::disk_of_candidates() const {
  if (to_hash_.empty()) return platform::DiskKind::unknown;
  const std::string path = items_[to_hash_.front()].path.str();
  if (probe_ != nullptr && probe_->disk_kind) return probe_->disk_kind(path);
  return platform::disk_kind(path);
}

// The readers work ahead of this thread, several files at once, so their bytes can be ahead of
// the ones it has counted. For runs of 4 KiB or more a byte read is worth one unit of the plan,
// so the readers' bytes never overstate the work done.
void Search::report(std::string_view phase, double percent) {
  const uint64_t bytes = reads_ ? std::max(bytes_, reads_->bytes_read()) : bytes_;
  sink_(ComparisonProgress{phase, files_, total_, bytes, outcome_.groups.size(), reported_skipped_, percent});
  throttle_.restart();
}

double Search::percent_of(double amount) const {
  const double read = reads_ ? double(reads_->bytes_read()) : 0.0;
  return std::min(std::max(amount, read) * 99.0 / divisor_, 99.0);
}

void Search::maybe_report(std::string_view phase, double amount) {
  phase_ = phase;
  amount_ = amount;
  if (throttle_.ready()) report(phase, percent_of(amount));
}

void Search::after_read() {
  if (probe_ != nullptr && probe_->after_read) probe_->after_read(bytes_);
}

// Stage 2, "Hashing same-size files", for file k of run r: a reader opens, reads and hashes it;
// this thread takes each of its reads in turn, with the cancel test that comes before a read, and
// counts and reports it as if it had made the read itself.
Read Search::follow_hash(std::size_t r, std::size_t k, uint64_t length, ReadTask& result) {
  uint64_t read = 0;
  for (uint64_t seen = 0;;) {
    const ReadTask task = reads_->wait_hash(r, k, seen);
    for (; seen < task.steps; ++seen) {
      if (cancelled()) return Read::cancelled;
      const uint64_t n = std::min<uint64_t>(length - read, HASH_CHUNK);
      read += n;
      bytes_ += n;
      after_read();
      maybe_report(hashing_phase, done_ + double(read));
    }
    if (task.finished) {
      result = task;
      return task.outcome;
    }
  }
}

// A second path to a file already hashed in this run (a hard link) is an alias, not a member.
bool Search::hash_run(std::size_t r, const SizeRun& run) {
  SeenFiles seen;
  for (std::size_t k = 0; k < run.files.size(); ++k) {
    if (cancelled()) return false;
    ReadTask hashed;
    const Read outcome = follow_hash(r, k, run.length, hashed);
    reads_->release_hash(r, k);
    if (outcome == Read::cancelled) return false;
    reported_skipped_ = outcome_.aliases + outcome_.skipped;
    switch (seen.add(hashed)) {
      case Hashed::skipped:
        ++outcome_.skipped;
        break;
      case Hashed::alias:
        ++outcome_.aliases;
        break;
      case Hashed::member:
        break;
    }
    done_ += run.unit;
    ++files_;
  }
  return true;
}

// Stage 3, "Verifying matches byte by byte", for one pair: a reader compares it; this thread
// takes its matching blocks in turn, as follow_hash does the reads of a file.
Read Search::follow_pair(std::size_t r, std::size_t pair, uint64_t length) {
  uint64_t pair_bytes = 0, remaining = length;
  for (uint64_t seen = 0;;) {
    const ReadTask task = reads_->wait_pair(r, pair, seen);
    for (; seen < task.steps; ++seen) {
      if (cancelled()) return Read::cancelled;
      const uint64_t c = std::min<uint64_t>(remaining, COMPARE_CHUNK);
      remaining -= c;
      bytes_ += 2 * c;
      pair_bytes += 2 * c;
      after_read();
      maybe_report(verifying_phase, done_ + double(pair_bytes));
    }
    if (task.finished) return task.outcome;
  }
}

// The buckets of two or more, each in path order; pairs are numbered bucket by bucket.
bool Search::verify_run(std::size_t r, const SizeRun& run) {
  std::size_t pair = 0;
  for (const Bucket& members : reads_->open_pairs(r))
    if (!verify_bucket(r, run, members, pair)) return false;
  return true;
}

// A reference that fails makes every other member skipped; no other member takes its place.
bool Search::verify_bucket(std::size_t r, const SizeRun& run, const Bucket& members, std::size_t& pair) {
  const GroupMember& ref = members.front();
  DuplicateGroup group;
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (cancelled()) return false;
    const Read outcome = follow_pair(r, pair++, run.length);
    if (outcome == Read::cancelled) return false;
    done_ += 2 * run.unit;
    if (outcome == Read::skipped) {
      ++outcome_.skipped;
      continue;
    }
    if (group.empty()) group.push_back(ref);
    group.push_back(members[i]);
  }
  if (!group.empty()) outcome_.groups.push_back(std::move(group));
  return true;
}

platform::Result<ComparisonOutcome> Search::run(std::vector<uint64_t> candidates) {
  const platform::Error cancelled_error{platform::ErrorKind::cancelled, cancelled_text};
  if (cancelled()) return cancelled_error;
  order_candidates(items_, candidates);
  const std::vector<SizeRun> runs = size_runs(items_, candidates);
  plan(runs);
  report(hashing_phase, 0.0);
  start_reads(runs);

  double planned = 0;
  std::size_t r = 0;  // counts the runs of two or more
  for (const SizeRun& run : runs) {
    if (cancelled()) return cancelled_error;
    if (run.files.size() < 2) continue;
    if (!hash_run(r, run)) return cancelled_error;
    if (probe_ != nullptr && probe_->after_hashing) probe_->after_hashing(run.files);
    if (!verify_run(r, run)) return cancelled_error;
    reads_->finish_run(r++);
    reported_skipped_ = outcome_.aliases + outcome_.skipped;
    planned += run.weight();
    done_ = planned;
    maybe_report(verifying_phase, done_);
  }
  reads_.reset();

  // Stage 4, "Ordering verified groups".
  if (cancelled()) return cancelled_error;
  report(ordering_phase, 99.0);
  order_groups(items_, outcome_.groups);
  if (cancelled()) return cancelled_error;
  report(ordering_phase, 100.0);
  return std::move(outcome_);
}

}  // namespace

void order_candidates(const std::vector<ScanItem>& items, std::vector<uint64_t>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](uint64_t a, uint64_t b) { return items[a].logical > items[b].logical; });
}

void order_members(const std::vector<ScanItem>& items, std::vector<GroupMember>& members) {
  std::stable_sort(members.begin(), members.end(), [&](const GroupMember& a, const GroupMember& b) {
    return items[a.entry].path < items[b.entry].path;
  });
}

void order_groups(const std::vector<ScanItem>& items, std::vector<DuplicateGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [&](const DuplicateGroup& a, const DuplicateGroup& b) {
    const ScanItem& ra = items[a.front().entry];
    const ScanItem& rb = items[b.front().entry];
    if (ra.logical != rb.logical) return ra.logical > rb.logical;
    return ra.path < rb.path;
  });
}

platform::Result<ComparisonOutcome> find_duplicates(const std::vector<ScanItem>& items,
                                                    std::vector<uint64_t> candidates, const std::atomic<bool>& cancel,
                                                    const ProgressSink& sink) {
  return Search(items, cancel, sink, nullptr).run(std::move(candidates));
}

#ifdef SORVANE_TEST_BUILD
platform::Result<ComparisonOutcome> find_duplicates_probed(const std::vector<ScanItem>& items,
                                                           std::vector<uint64_t> candidates,
                                                           const std::atomic<bool>& cancel, const ProgressSink& sink,
                                                           const SearchProbe& probe) {
  return Search(items, cancel, sink, &probe).run(std::move(candidates));
}
#endif

}  // namespace sorvane::comparison
