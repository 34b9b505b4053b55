/*
 * Keeps finished scans in an SQLite file and reads them back paired with the scan before them.
 * Writer and reader each open their own connection through open_history_db, which sets up folder,
 * file and tables, so neither relies on the other having run first. A write adds a scans row, then
 * a breakdowns row under the same rowid, in one transaction. A read runs one joined query, and
 * history_row maps its result by fixed column positions, so the query's column order and the
 * mapping must change together.
 */
#include "history/history.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/paths.h"

namespace sorvane::history {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

// NOMUTEX drops SQLite's own lock on the connection, so two threads must never use one at the same
// time.
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);
constexpr int busy_timeout_ms = 3000;

// Runs at each open and leaves existing tables as they are, so editing a column here does not
// change a database already on disk.
constexpr sqlite::Sql schema_batch =
    "CREATE TABLE IF NOT EXISTS scans(root TEXT, stamp INTEGER, bytes INTEGER, files INTEGER);"
    "CREATE INDEX IF NOT EXISTS scans_by_location ON scans(root);"
    "CREATE TABLE IF NOT EXISTS breakdowns (\n"
    "  scan INTEGER PRIMARY KEY, root TEXT NOT NULL, stamp INTEGER NOT NULL,\n"
    "  errors INTEGER NOT NULL, categories TEXT NOT NULL\n"
    ");";

// The stamp is in whole seconds, so two scans can share one; the order of scans therefore rests on
// rowid.
constexpr sqlite::Sql insert_scan = "INSERT INTO scans (root, stamp, bytes, files) VALUES (?1, unixepoch(), ?2, ?3)";
// Root and stamp are copied from the scan's own row, so they agree with the join in history_query.
// An unknown rowid inserts nothing and raises no error.
constexpr sqlite::Sql insert_breakdown =
    "INSERT INTO breakdowns SELECT rowid, root, stamp, ?1, ?2 FROM scans WHERE rowid = ?3";

// Columns 0 to 6 describe the scan, 7 to 11 the previous one. With scans 3 (/a), 5 (/b) and 8
// (/a), row 8 is paired with 3, while row 5 has nulls from column 7 on. The previous scan may
// itself lie beyond the 100 listed. Matching root and stamp besides the id keeps a breakdown from
// joining a different scan that has the same rowid.
constexpr sqlite::Sql history_query =
    "SELECT s.rowid,s.root,s.stamp,s.bytes,s.files,b.errors,b.categories,\n"
    "p.stamp,p.bytes,p.files,old.errors,old.categories\n"
    "FROM scans s\n"
    "LEFT JOIN breakdowns b ON b.scan=s.rowid AND b.root=s.root AND b.stamp=s.stamp\n"
    "LEFT JOIN scans p ON p.rowid=(SELECT max(x.rowid) FROM scans x WHERE x.root=s.root AND x.rowid<s.rowid)\n"
    "LEFT JOIN breakdowns old ON old.scan=p.rowid AND old.root=p.root AND old.stamp=p.stamp\n"
    "ORDER BY s.rowid DESC LIMIT 100";

// The folder and its missing parents; failures show up when the database is opened.
void create_private_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(platform::parent_path(folder), ec);
  (void)platform::ensure_private_folder(folder);
}

// SQLite creates the file with 0644 before it writes anything; tighten it before the schema
// goes in, so journals (which copy the database's mode) are private too.
void make_private(const std::string& file) {
  std::error_code ec;
  namespace fs = std::filesystem;
  // symlink_status does not follow a link, so a link at this path is skipped and its target keeps
  // its mode.
  if (fs::is_regular_file(fs::symlink_status(file, ec)))
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

std::string_view type_name(sqlite::ColumnType type) {
  switch (type) {
    case sqlite::ColumnType::integer:
      return "Integer";
    case sqlite::ColumnType::real:
      return "Real";
    case sqlite::ColumnType::text:
      return "Text";
    case sqlite::ColumnType::blob:
      return "Blob";
    case sqlite::ColumnType::null:
      return "Null";
  }
  return "Null";
}

// A text value in column 3 gives "Invalid column type Text at index: 3, name: " followed by the
// column's name.
Error column_type_error(const sqlite::Statement& row, int column) {
  return Error{ErrorKind::invalid_input, "Invalid column type " + std::string(type_name(row.column_type(column))) +
                                             " at index: " + std::to_string(column) +
                                             ", name: " + row.column_name(column)};
}

// A declared SQLite type does not bind what a row holds, so the stored type is checked first; a
// real or text value is an error, not converted.
Result<int64_t> integer_column(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != sqlite::ColumnType::integer) return column_type_error(row, column);
  return row.column_int64(column);
}

Result<std::optional<int64_t>> optional_integer_column(const sqlite::Statement& row, int column) {
  if (row.column_type(column) == sqlite::ColumnType::null) return std::optional<int64_t>();
  auto value = integer_column(row, column);
  if (!value) return value.error();
  return std::optional<int64_t>(*value);
}

// Reads five neighbouring columns from k: stamp, bytes, files, errors, categories. history_row
// passes 2 for the current scan and 7 for the previous.
Result<HistoryTotals> totals_from(const sqlite::Statement& row, int k) {
  HistoryTotals totals;
  auto stamp = integer_column(row, k);
  if (!stamp) return stamp.error();
  auto bytes = integer_column(row, k + 1);
  if (!bytes) return bytes.error();
  auto files = integer_column(row, k + 2);
  if (!files) return files.error();
  auto errors = optional_integer_column(row, k + 3);
  if (!errors) return errors.error();
  totals.stamp = *stamp;
  totals.bytes = *bytes;
  totals.files = *files;
  totals.errors = *errors;
  // Text that does not parse leaves categories empty but keeps the row; a value that is neither
  // text nor null fails it.
  const auto categories_type = row.column_type(k + 4);
  if (categories_type == sqlite::ColumnType::text) {
    totals.categories = parse_category_totals(row.column_text(k + 4));
  } else if (categories_type != sqlite::ColumnType::null) {
    return column_type_error(row, k + 4);
  }
  return totals;
}

}  // namespace

Result<sqlite::Connection> open_history_db(const std::string& folder) {
  create_private_folder(folder);
  const std::string file = platform::join_path(folder, database_name);
  auto db = sqlite::Connection::open(file, open_flags);
  if (!db) return db.error();
  make_private(file);
  // Set before the schema runs, so that a lock held by another connection makes the batch wait
  // instead of failing at once.
  if (auto set = db->busy_timeout(busy_timeout_ms); !set) return set.error();
  if (auto made = db->execute(schema_batch); !made) return made.error();
  return db;
}

Result<void> record_scan_history(const std::string& folder, std::string_view root, int64_t bytes, uint64_t files,
                                 uint64_t errors, std::string_view categories) {
  auto db = open_history_db(folder);
  if (!db) return db.error();
  auto tx = sqlite::Transaction::begin(*db);
  if (!tx) return tx.error();
  {
    // The inner block destroys the statement before the next step, so neither insert's statement
    // is alive at the commit.
    auto scan = sqlite::Statement::prepare(*db, insert_scan);
    if (!scan) return scan.error();
    if (auto b = scan->bind(1, root); !b) return b;
    if (auto b = scan->bind(2, bytes); !b) return b;
    if (auto b = scan->bind(3, files); !b) return b;
    if (auto done = scan->run(); !done) return done;
  }
  // Taken right after the scans insert, while the connection's latest rowid is the new scan's.
  const int64_t id = db->last_insert_rowid();
  {
    auto breakdown = sqlite::Statement::prepare(*db, insert_breakdown);
    if (!breakdown) return breakdown.error();
    if (auto b = breakdown->bind(1, errors); !b) return b;
    if (auto b = breakdown->bind(2, categories); !b) return b;
    if (auto b = breakdown->bind(3, id); !b) return b;
    if (auto done = breakdown->run(); !done) return done;
  }
  return tx->commit();
}

// All or nothing: {"Games":5} gives one total, but {"Games":5,"Caches":-1} gives nullopt, as does
// a fraction. Malformed text yields a non-object here, not an exception.
std::optional<std::map<std::string, uint64_t>> parse_category_totals(std::string_view text) {
  const auto parsed = MapJson::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  std::map<std::string, uint64_t> totals;
  for (const auto& [label, value] : parsed.items()) {
    if (!value.is_number_unsigned()) return std::nullopt;
    totals.emplace(label, value.get<uint64_t>());
  }
  return totals;
}

Result<HistoryEntry> history_row(const sqlite::Statement& row) {
  HistoryEntry entry;
  auto id = integer_column(row, 0);
  if (!id) return id.error();
  if (row.column_type(1) != sqlite::ColumnType::text) return column_type_error(row, 1);
  entry.id = *id;
  entry.root = row.column_text(1);
  auto current = totals_from(row, 2);
  if (!current) return current.error();
  entry.current = std::move(*current);
  // A null stamp is taken to mean no earlier scan, and columns 8 to 11 are then not read.
  if (row.column_type(7) != sqlite::ColumnType::null) {
    auto previous = totals_from(row, 7);
    if (!previous) return previous.error();
    entry.previous = std::move(*previous);
  }
  return entry;
}

Result<std::vector<HistoryEntry>> load_history(const std::string& folder) {
  auto db = open_history_db(folder);
  if (!db) return db.error();
  auto query = sqlite::Statement::prepare(*db, history_query);
  if (!query) return query.error();
  std::vector<HistoryEntry> entries;
  for (;;) {
    auto row = query->step();
    if (!row) return row.error();
    // The only successful way out; an empty table gives an empty list. One row that fails to map
    // discards those already gathered.
    if (!*row) return entries;
    auto entry = history_row(*query);
    if (!entry) return entry.error();
    entries.push_back(std::move(*entry));
  }
}

Json to_json(const HistoryTotals& totals) {
  // Null stands for no usable breakdown, while an empty map becomes {}, so readers can tell the
  // two apart.
  Json categories = nullptr;
  if (totals.categories) {
    categories = Json::object();
    for (const auto& [label, bytes] : *totals.categories) categories[label] = bytes;
  }
  return Json{{"stamp", totals.stamp},
              {"bytes", totals.bytes},
              {"files", totals.files},
              {"errors", or_null(totals.errors)},
              {"categories", std::move(categories)}};
}

Json to_json(const HistoryEntry& entry) {
  return Json{{"id", entry.id},
              {"root", entry.root},
              {"current", to_json(entry.current)},
              {"previous", entry.previous ? to_json(*entry.previous) : Json(nullptr)}};
}

}  // namespace sorvane::history
