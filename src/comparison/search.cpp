#include "comparison/search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "comparison/entry.h"

namespace sorvane::comparison {
namespace {

using platform::FileIdentity;
using platform::OpenedEntry;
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

struct DigestHash {
  std::size_t operator()(const Digest& d) const {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

struct SameFileHash {
  std::size_t operator()(const FileIdentity& id) const { return id.file_index * 0x9E3779B97F4A7C15ULL ^ id.volume; }
};
struct SameFileEq {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const { return a.same_file(b); }
};

// The members of one run by digest, listed in the order their digests first appeared.
struct Buckets {
  std::unordered_map<Digest, std::size_t, DigestHash> index;
  std::vector<std::vector<GroupMember>> lists;

  void add(const Digest& digest, GroupMember member) {
    auto [it, fresh] = index.try_emplace(digest, lists.size());
    if (fresh) lists.emplace_back();
    lists[it->second].push_back(member);
  }
};

enum class Read { ok, skipped, cancelled };

class Search {
 public:
  Search(const std::vector<ScanItem>& items, const std::atomic<bool>& cancel, const ProgressSink& sink,
         const SearchProbe* probe)
      : items_(items), cancel_(cancel), sink_(sink), probe_(probe) {}

  platform::Result<ComparisonOutcome> run(std::vector<uint64_t> candidates);

 private:
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  void plan(const std::vector<SizeRun>& runs);
  bool hash_run(const SizeRun& run, Buckets& buckets);
  Read hash_file(const ScanItem& item, uint64_t length, GroupMember& member, Digest& digest);
  bool verify_bucket(const SizeRun& run, std::vector<GroupMember>& members);
  Read verify_pair(const GroupMember& ref, const GroupMember& other, uint64_t length);
  Read compare_blocks(const OpenedEntry& ref, const OpenedEntry& other, uint64_t length);
  void after_read();
  void report(std::string_view phase, double percent);
  void maybe_report(std::string_view phase, double amount);

  const std::vector<ScanItem>& items_;
  const std::atomic<bool>& cancel_;
  const ProgressSink& sink_;
  const SearchProbe* probe_;

  std::optional<ReadBuffer> buffer_;
  Sha256 sha_;
  Throttle throttle_;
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

void Search::report(std::string_view phase, double percent) {
  sink_(ComparisonProgress{phase, files_, total_, bytes_, outcome_.groups.size(), reported_skipped_, percent});
  throttle_.restart();
}

void Search::maybe_report(std::string_view phase, double amount) {
  if (throttle_.ready()) report(phase, std::min(amount * 99.0 / divisor_, 99.0));
}

void Search::after_read() {
  if (probe_ != nullptr && probe_->after_read) probe_->after_read(bytes_);
}

// Stage 2, "Hashing same-size files". Reads the whole file once; its identity must be the same
// after the last read as at the open.
Read Search::hash_file(const ScanItem& item, uint64_t length, GroupMember& member, Digest& digest) {
  auto opened = open_entry(item);
  if (!opened) return Read::skipped;
  if (length > HASH_CHUNK) opened->handle.advise_sequential();  // a single read gains nothing
  sha_.reset();
  uint64_t read = 0;
  while (read < length) {
    if (cancelled()) return Read::cancelled;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(length - read, HASH_CHUNK));
    if (!read_exactly(opened->handle, buffer_->data(), n)) return Read::skipped;
    sha_.update(buffer_->data(), n);
    read += n;
    bytes_ += n;
    after_read();
    maybe_report(hashing_phase, done_ + double(read));
  }
  const auto after = platform::handle_identity(opened->handle, length);
  if (!after || *after != opened->identity) return Read::skipped;
  member.identity = opened->identity;
  digest = sha_.finish();
  return Read::ok;
}

// A second path to a file already hashed in this run (a hard link) is an alias, not a member.
bool Search::hash_run(const SizeRun& run, Buckets& buckets) {
  std::unordered_set<FileIdentity, SameFileHash, SameFileEq> seen;
  for (const uint64_t entry : run.files) {
    if (cancelled()) return false;
    GroupMember member{entry, {}};
    Digest digest;
    const Read outcome = hash_file(items_[entry], run.length, member, digest);
    if (outcome == Read::cancelled) return false;
    reported_skipped_ = outcome_.aliases + outcome_.skipped;
    if (outcome == Read::skipped)
      ++outcome_.skipped;
    else if (!seen.insert(member.identity).second)
      ++outcome_.aliases;
    else
      buckets.add(digest, member);
    done_ += run.unit;
    ++files_;
  }
  return true;
}

// Stage 3, "Verifying matches byte by byte": both sides in COMPARE_CHUNK blocks, the two halves
// of the one buffer.
Read Search::compare_blocks(const OpenedEntry& ref, const OpenedEntry& other, uint64_t length) {
  unsigned char* left = buffer_->data();
  unsigned char* right = left + COMPARE_CHUNK;
  if (length > COMPARE_CHUNK) {
    ref.handle.advise_sequential();
    other.handle.advise_sequential();
  }
  uint64_t pair_bytes = 0;
  for (uint64_t remaining = length; remaining > 0;) {
    if (cancelled()) return Read::cancelled;
    const std::size_t c = static_cast<std::size_t>(std::min<uint64_t>(remaining, COMPARE_CHUNK));
    if (!read_exactly(ref.handle, left, c) || !read_exactly(other.handle, right, c) || std::memcmp(left, right, c) != 0)
      return Read::skipped;
    remaining -= c;
    bytes_ += 2 * c;
    pair_bytes += 2 * c;
    after_read();
    maybe_report(verifying_phase, done_ + double(pair_bytes));
  }
  return Read::ok;
}

// Both files must carry the identities recorded when hashed, before the first block, after the
// last one on the open handles, and once more when opened again by path.
Read Search::verify_pair(const GroupMember& ref, const GroupMember& other, uint64_t length) {
  const ScanItem& ref_item = items_[ref.entry];
  const ScanItem& other_item = items_[other.entry];
  if (ref.identity.same_file(other.identity) || ref_item.logical != other_item.logical) return Read::skipped;
  auto ref_open = open_entry(ref_item);
  if (!ref_open || ref_open->identity != ref.identity) return Read::skipped;
  auto other_open = open_entry(other_item);
  if (!other_open || other_open->identity != other.identity) return Read::skipped;
  if (const Read r = compare_blocks(*ref_open, *other_open, length); r != Read::ok) return r;
  if (platform::handle_identity(ref_open->handle, length) != ref.identity) return Read::skipped;
  if (platform::handle_identity(other_open->handle, length) != other.identity) return Read::skipped;
  if (!reopens_as(ref_item, ref.identity) || !reopens_as(other_item, other.identity)) return Read::skipped;
  return Read::ok;
}

// A reference that fails makes every other member skipped; no other member takes its place.
bool Search::verify_bucket(const SizeRun& run, std::vector<GroupMember>& members) {
  order_members(items_, members);
  const GroupMember& ref = members.front();
  DuplicateGroup group;
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (cancelled()) return false;
    const Read outcome = verify_pair(ref, members[i], run.length);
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
  buffer_.emplace(HASH_CHUNK);

  double planned = 0;
  for (const SizeRun& run : runs) {
    if (cancelled()) return cancelled_error;
    if (run.files.size() < 2) continue;
    Buckets buckets;
    if (!hash_run(run, buckets)) return cancelled_error;
    if (probe_ != nullptr && probe_->after_hashing) probe_->after_hashing(run.files);
    for (auto& members : buckets.lists)
      if (members.size() >= 2 && !verify_bucket(run, members)) return cancelled_error;
    reported_skipped_ = outcome_.aliases + outcome_.skipped;
    planned += run.weight();
    done_ = planned;
    maybe_report(verifying_phase, done_);
  }

  // Stage 4, "Ordering verified groups".
  if (cancelled()) return cancelled_error;
  report(ordering_phase, 99.0);
  order_groups(items_, outcome_.groups);
  if (cancelled()) return cancelled_error;
  report(ordering_phase, 100.0);
  buffer_.reset();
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
                                                    const ProgressSink& sink, const SearchProbe* probe) {
  return Search(items, cancel, sink, probe).run(std::move(candidates));
}

}  // namespace sorvane::comparison
