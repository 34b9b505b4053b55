/*
 * Checks a stored duplicate group against the disk again. recheck_duplicate_group takes the locks
 * and calls recheck_group, which validates the request, compares the first member with each of the
 * others through verify_pair, and then reopens all members once more. The first mismatch or a
 * cancellation ends the run with its text. One RecheckProgress record is carried through all
 * stages.
 */
#include "comparison/recheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/saturating.h"
#include "comparison/entry.h"
#include "runtime/flags.h"
#include "scan/current_scan.h"

namespace sorvane::comparison {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::FileIdentity;
using scan::ScanItem;

constexpr std::string_view recheck_phase = "Rechecking original identities and bytes";
constexpr std::string_view confirm_phase = "Confirming file identities";

Error fail(const char* text) { return Error{ErrorKind::other, text}; }

// One progress record for the whole recheck; byte progress is worth 98 % of the work T.
class RecheckProgress {
 public:
  // Only a reference to the sink is kept, so the sink must outlive this object.
  RecheckProgress(const ProgressSink& sink, uint64_t members) : sink_(sink) {
    record_ = ComparisonProgress{recheck_phase, 0, members, 0, 0, 0, 0.0};
  }
  ComparisonProgress& record() { return record_; }
  void send() {
    sink_(record_);
    throttle_.restart();
  }
  void start_bytes(double expected) {
    // The floor of 1 keeps the division in add_bytes defined when no bytes are expected, as for a
    // group with a single member.
    expected_ = std::max(expected, 1.0);
    throttle_.restart();
  }
  void add_bytes(uint64_t n) {
    record_.bytes = saturating_add(record_.bytes, n);
    record_.percent = double(record_.bytes) * 98.0 / expected_;
    if (throttle_.ready()) sink_(record_);
  }

 private:
  const ProgressSink& sink_;
  ComparisonProgress record_;
  Throttle throttle_{progress_interval};
  double expected_ = 1.0;
};

// Holds references into the item list and the session, so it is valid only while the caller's
// locks are held.
struct Member {
  const ScanItem& item;
  const FileIdentity& identity;
};

// `buffer` must hold two chunks, the first for `ref` and the second for `other`. A length of 0
// returns true without a read. False can mean a difference, a failed read or a cancellation; the
// caller tells them apart by the flag.
bool blocks_equal(const platform::OpenedEntry& ref, const platform::OpenedEntry& other, uint64_t length,
                  const std::atomic<bool>& cancel, unsigned char* buffer, RecheckProgress& progress) {
  unsigned char* right = buffer + COMPARE_CHUNK;
  ref.handle.advise_sequential();
  other.handle.advise_sequential();
  for (uint64_t remaining = length; remaining > 0;) {
    // The last round takes what is left: a length of two and a half chunks needs three rounds, the
    // last with half a chunk.
    const std::size_t c = static_cast<std::size_t>(std::min<uint64_t>(remaining, COMPARE_CHUNK));
    if (cancel.load(std::memory_order_relaxed)) return false;
    if (!read_exactly(ref.handle, buffer, c) || !read_exactly(other.handle, right, c)) return false;
    if (std::memcmp(buffer, right, c) != 0) return false;
    remaining -= c;
    progress.add_bytes(2 * c);
  }
  return true;
}

// True when the pair is still identical and both files are the ones the search recorded.
bool verify_pair(const Member& ref, const Member& other, const std::atomic<bool>& cancel, unsigned char* buffer,
                 RecheckProgress& progress) {
  if (cancel.load(std::memory_order_relaxed)) return false;
  // Two entries for one and the same file would match byte for byte without being separate copies.
  if (ref.identity.same_file(other.identity)) return false;
  if (ref.item.logical != other.item.logical) return false;
  auto ref_open = open_entry(ref.item);
  auto other_open = open_entry(other.item);
  if (!ref_open || !other_open) return false;
  if (ref_open->identity != ref.identity || other_open->identity != other.identity) return false;
  if (!blocks_equal(*ref_open, *other_open, ref.item.logical, cancel, buffer, progress)) return false;
  // Identities are taken again from the open handles, to notice a change made while the bytes were
  // read. The reopening below covers the path, which may lead to another file by now.
  if (platform::handle_identity(ref_open->handle, ref.item.logical) != ref.identity) return false;
  if (platform::handle_identity(other_open->handle, other.item.logical) != other.identity) return false;
  return reopens_as(ref.item, ref.identity) && reopens_as(other.item, other.identity);
}

}  // namespace

platform::Result<void> recheck_group(const std::optional<DuplicateSession>& stored, const std::vector<ScanItem>& items,
                                     uint64_t session_id, uint64_t number, const std::atomic<bool>& cancel,
                                     const ProgressSink& sink) {
  const auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };
  if (!stored) return fail(compare_again_text);
  if (session_id != stored->id) return fail(expired_text);
  // Numbers start at 1: with 3 groups, 1 to 3 are valid. Zero must be refused, since `number - 1`
  // would wrap around.
  if (number == 0 || number > stored->groups.size()) return fail(unknown_group_text);
  const DuplicateGroup& group = stored->groups[number - 1];
  if (group.empty() || group.front().entry >= items.size()) return fail(copy_changed_text);
  if (cancelled()) return fail(recheck_cancelled_text);

  const uint64_t n = group.size();
  RecheckProgress progress(sink, n);
  progress.send();
  const Member ref{items[group.front().entry], group.front().identity};
  // Every pair reads both files, hence the factor 2. Three members of 1,000,000 bytes give 2 * 2 *
  // 1,000,000 = 4,000,000 expected bytes, so the first finished pair stands at 49 percent.
  progress.start_bytes(double(n - 1) * 2.0 * double(std::max<uint64_t>(ref.item.logical, 1)));
  ReadBuffer buffer(2 * COMPARE_CHUNK);

  for (uint64_t i = 1; i < n; ++i) {
    if (group[i].entry >= items.size()) return fail(copy_changed_text);
    const bool same =
        verify_pair(ref, Member{items[group[i].entry], group[i].identity}, cancel, buffer.data(), progress);
    // Tested before the pair's result, so a cancellation never reads as a changed copy.
    if (cancelled()) return fail(recheck_cancelled_text);
    if (!same) return fail(copy_changed_text);
    ++progress.record().files;
  }

  progress.record() = ComparisonProgress{confirm_phase, n - 1, n, progress.record().bytes, 0, 0, 99.0};
  progress.send();
  // Early members were verified before the later pairs were read, so all are checked once more at
  // the end. The indexes need no new range test, as the steps above have tested each one.
  for (const GroupMember& member : group) {
    if (cancelled()) return fail(recheck_cancelled_text);
    if (!reopens_as(items[member.entry], member.identity)) return fail(copy_changed_text);
  }
  if (cancelled()) return fail(recheck_cancelled_text);
  progress.record() = ComparisonProgress{confirm_phase, n, n, progress.record().bytes, 1, 0, 100.0};
  progress.send();
  return {};
}

platform::Result<void> recheck_duplicate_group(scan::CurrentScan& current, SessionSlot& slot, uint64_t session_id,
                                               uint64_t number, const std::atomic<bool>& cancel) {
  auto items = current.items.read();
  auto session = slot.stored.lock();
  return recheck_group(*session, *items, session_id, number, cancel, emit_comparison_progress);
}

}  // namespace sorvane::comparison
