/*
 * Gives each reviewable device backup the reason text that describes it as a restore point. The
 * collected rows are thinned first, then each gets a provisional reason from its identity and its
 * verified date. Verified backups are gathered per identity as positions in the row vector, so
 * rows must not be moved or erased until judge_device has replaced the reasons of the devices that
 * have two or more.
 */
#include "shortcuts/review/backup_review.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include "platform/paths.h"
#include "shortcuts/shortcuts.h"

namespace sorvane::shortcuts {
namespace {

// A verified backup: its date, compared at the resolution of the platform's file times (100 ns),
// and its place in the answer.
struct Entry {
  Ticks date;
  std::size_t position;
};

// One of these bits is enough to refuse Manifest.db: it is then a link, a directory, or a file
// whose content may have to be fetched before it can be read.
constexpr uint32_t not_a_plain_database = platform::attr::reparse_point | platform::attr::directory |
                                          platform::attr::offline | platform::attr::recall_on_open |
                                          platform::attr::recall_on_data_access;

// The checks in order, the ones that need no disk first; the date when all pass.
std::optional<Ticks> verified_date(const SourceGroup& row, Ticks now, platform::FileSystem& fs, char separator) {
  const BackupInfo& facts = *row.backup;
  // An unknown `finished` is an empty optional, which is unequal to true and so fails just as
  // false does.
  if (facts.inferred || !facts.manifest_read || facts.finished != true || row.kind == snapshot_kind)
    return std::nullopt;
  const auto parsed = facts.date ? parse_rfc3339(*facts.date) : std::nullopt;
  const auto date = parsed ? ticks_of(*parsed) : std::nullopt;
  if (!date) return std::nullopt;
  std::string database = row.path;
  database.push_back(separator);
  database += "Manifest.db";
  const auto meta = fs.metadata(database);
  // A backup dated exactly now still passes; a later date is refused.
  if (!meta || *date > now) return std::nullopt;
  if ((meta->attributes & not_a_plain_database) != 0 || meta->length == 0) return std::nullopt;
  return date;
}

void sort_backups_by_date(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // std::sort is not stable, so the position settles equal dates and keeps the order the same
    // from run to run.
    return a.date != b.date ? a.date < b.date : a.position < b.position;
  });
}

// Several verified backups of one device: all are newer restore points but the oldest, or the
// oldest ones when the two oldest share their date.
void judge_device(std::vector<Entry>& entries, std::vector<SourceGroup>& rows) {
  // Needs at least two entries, because the first two are compared below; review_rows checks the
  // size before the call.
  sort_backups_by_date(entries);
  // Every entry is marked newer first, and the oldest are then overwritten. Dates 3, 5, 9 give
  // oldest, newer, newer; dates 5, 5, 9 give tied, tied, newer.
  for (const Entry& e : entries) rows[e.position].backup->reason = std::string(reason_newer);
  if (entries[0].date == entries[1].date) {
    for (const Entry& e : entries)
      if (e.date == entries[0].date) rows[e.position].backup->reason = std::string(reason_tied);
  } else {
    rows[entries[0].position].backup->reason = std::string(reason_oldest);
  }
}

}  // namespace

std::vector<SourceGroup> keep_reviewable_rows(std::vector<SourceGroup> rows) {
  std::erase_if(rows, [](const SourceGroup& row) { return !row.backup || row.direct; });
  return rows;
}

std::vector<SourceGroup> review_rows(std::vector<SourceGroup> rows, Timestamp now, platform::FileSystem& fs,
                                     char separator) {
  // This must come first: the loop below and verified_date dereference `backup` without a check.
  rows = keep_reviewable_rows(std::move(rows));
  // The clock's own ticks: a time within four-digit years always has them.
  const Ticks now_ticks = ticks_of(now).value_or(Ticks{std::numeric_limits<int64_t>::max()});
  std::map<std::string, std::vector<Entry>> devices;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    BackupInfo& facts = *rows[i].backup;
    facts.ticket.reset();
    facts.newer.reset();
    const auto date = verified_date(rows[i], now_ticks, fs, separator);
    // A missing identity wins over a missing date, so a row lacking both reports the identity.
    if (!facts.identity)
      facts.reason = std::string(reason_no_identity);
    else if (!date)
      facts.reason = std::string(reason_unverified);
    else
      facts.reason = std::string(reason_alone);
    if (facts.identity && date) devices[*facts.identity].push_back({*date, i});
  }
  for (auto& [identity, entries] : devices)
    if (entries.size() >= 2) judge_device(entries, rows);
  return rows;
}

platform::Result<std::vector<SourceGroup>> review_backups(scan::CurrentScan& scan, Timestamp now,
                                                          platform::FileSystem& fs, char separator) {
  auto rows = collect_source_groups(scan, backups_category, fs, separator);
  if (!rows) return rows.error();
  return review_rows(std::move(*rows), now, fs, separator);
}

Timestamp system_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // floor rounds down even before the epoch, which keeps the nanoseconds from 0 to 999999999:
  // -0.25 s becomes -1 s and 750000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return Timestamp{seconds.count(), static_cast<uint32_t>(nanos.count())};
}

}  // namespace sorvane::shortcuts
