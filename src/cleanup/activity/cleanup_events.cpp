/*
 * Reads the cleanup history table into events and turns an event into JSON, giving up the whole
 * list as soon as one step or one row's column types fail.
 */
#include "cleanup/activity/cleanup_events.h"

#include "cleanup/activity/watch_store.h"

namespace sorvane::cleanup {
namespace {

// Events recorded in the same second share a stamp, so rowid decides their order. The column order
// must match the types in row_fits and the reads by index below.
constexpr sqlite::Sql events_query =
    "SELECT stamp,name,kind,before,after,saved,action FROM cleanup_events ORDER BY rowid DESC";

// SQLite reports NULL as a type of its own, so a row with a NULL in one of these columns does not
// fit either.
bool row_fits(const sqlite::Statement& s) {
  using sqlite::ColumnType;
  constexpr ColumnType expected[] = {ColumnType::integer, ColumnType::text,    ColumnType::text, ColumnType::integer,
                                     ColumnType::integer, ColumnType::integer, ColumnType::text};
  for (int i = 0; i < 7; ++i)
    if (s.column_type(i) != expected[i]) return false;
  return true;
}

}  // namespace

MapJson to_map_json(const CleanupEvent& e) {
  return MapJson{{"action", e.action}, {"after", e.after}, {"before", e.before}, {"kind", e.kind},
                 {"name", e.name},     {"saved", e.saved}, {"stamp", e.stamp}};
}

platform::Result<std::vector<CleanupEvent>> load_cleanup_events(sqlite::Connection& db) {
  const platform::Error failed{platform::ErrorKind::other, history_failed_text};
  auto s = sqlite::Statement::prepare(db, events_query);
  if (!s) return failed;
  std::vector<CleanupEvent> events;
  for (;;) {
    auto row = s->step();
    if (!row) return failed;
    if (!*row) return events;
    if (!row_fits(*s)) return failed;
    events.push_back(CleanupEvent{s->column_int64(0), s->column_text(1), s->column_text(2), s->column_int64(3),
                                  s->column_int64(4), s->column_int64(5), s->column_text(6)});
  }
}

}  // namespace sorvane::cleanup
