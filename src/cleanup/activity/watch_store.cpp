/*
 * Keeps one row per watched path with its last recorded size, and turns later findings into
 * events. Watching stores the size with a token made from the parent folder's creation time; the
 * check on disk and the recording of an outcome both compare that token, so a new location with an
 * old path is not taken for the watched one. An outcome writes its event and changes the row in
 * one transaction. A sweep reads the rows of a root, checks each on disk and records those gone or
 * empty.
 */
#include "cleanup/activity/watch_store.h"

#include <utility>
#include <vector>

#include "base/utf8.h"
#include "cleanup/candidates.h"
#include "cleanup/disk_checks.h"
#include "history/history.h"
#include "platform/paths.h"

namespace sorvane::cleanup {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

// IF NOT EXISTS lets this run at each opening without touching stored rows. path is the primary
// key, so a path has one row even when it is watched from two roots; parent holds the token, not a
// path.
constexpr sqlite::Sql schema_batch =
    "CREATE TABLE IF NOT EXISTS cleanup_watch(\n"
    "        root TEXT, path TEXT PRIMARY KEY, kind TEXT, bytes INTEGER, parent TEXT);\n"
    "        CREATE TABLE IF NOT EXISTS cleanup_events(\n"
    "        stamp INTEGER, name TEXT, kind TEXT, before INTEGER, after INTEGER, saved INTEGER, action TEXT);";

// Watching a path again keeps its stored size, so it does not reset what reductions count from.
constexpr sqlite::Sql insert_watch = "INSERT INTO cleanup_watch VALUES(?,?,?,?,?) ON CONFLICT(path) DO NOTHING";
constexpr sqlite::Sql select_token = "SELECT parent FROM cleanup_watch WHERE path=?";
constexpr sqlite::Sql select_token_of_kind = "SELECT parent FROM cleanup_watch WHERE path=? AND kind=?";
constexpr sqlite::Sql select_watch_row = "SELECT kind,bytes FROM cleanup_watch WHERE path=? AND parent=?";
constexpr sqlite::Sql insert_event = "INSERT INTO cleanup_events VALUES(unixepoch(),?,?,?,?,?,?)";
constexpr sqlite::Sql delete_watch = "DELETE FROM cleanup_watch WHERE path=?";
constexpr sqlite::Sql update_watch = "UPDATE cleanup_watch SET bytes=? WHERE path=?";
constexpr sqlite::Sql select_swept = "SELECT path,parent FROM cleanup_watch WHERE root=?";

Error fail(const char* text) { return Error{ErrorKind::other, text}; }

// Sizes are stored by their bits as signed 64-bit integers.
int64_t stored(uint64_t bytes) { return static_cast<int64_t>(bytes); }

// Binds every value in order; false at the first that the engine refuses.
template <class... Values>
bool bind_all(sqlite::Statement& s, Values... values) {
  // SQLite numbers parameters from 1 and the fold over && runs left to right, so three values go
  // to 1, 2 and 3.
  int index = 0;
  return ((s.bind(++index, values).ok()) && ...);
}

// Rolls an IMMEDIATE transaction back unless it was committed; a failed rollback is ignored.
class ImmediateTransaction {
 public:
  explicit ImmediateTransaction(sqlite::Connection& db) : db_(db) {}
  ~ImmediateTransaction() {
    if (open_) (void)db_.execute("ROLLBACK");
  }
  // IMMEDIATE takes the write lock at the start, so no other connection can change the row between
  // the read and the writes that depend on it.
  bool begin() { return open_ = db_.execute("BEGIN IMMEDIATE").ok(); }
  bool commit() {
    // After a failed commit open_ stays set, so the destructor still rolls back.
    if (!db_.execute("COMMIT")) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite::Connection& db_;
  bool open_ = false;
};

struct WatchRow {
  std::string kind;
  uint64_t before = 0;
};

Result<WatchRow> read_watch_row(sqlite::Connection& db, const std::string& path, std::string_view token) {
  auto s = sqlite::Statement::prepare(db, select_watch_row);
  // The token is part of the lookup: a row made for the same path with another token counts as no
  // row.
  if (!s || !bind_all(*s, std::string_view(path), token)) return fail(suggestion_changed_text);
  auto row = s->step();
  if (!row || !*row || s->column_type(0) != sqlite::ColumnType::text ||
      s->column_type(1) != sqlite::ColumnType::integer)
    return fail(suggestion_changed_text);
  // Reverses stored(): a size of 2^63 or more is held as a negative number and comes back
  // unchanged.
  return WatchRow{s->column_text(0), static_cast<uint64_t>(s->column_int64(1))};
}

bool insert_cleanup_event(sqlite::Connection& db, const std::string& path, const WatchRow& row, uint64_t after,
                          uint64_t saved, bool gone) {
  auto s = sqlite::Statement::prepare(db, insert_event);
  const std::string name = event_name(path, row.kind);
  return s &&
         bind_all(*s, std::string_view(name), std::string_view(row.kind), stored(row.before), stored(after),
                  stored(saved), gone ? gone_action : reduced_action) &&
         s->run();
}

bool update_or_drop_row(sqlite::Connection& db, const std::string& path, uint64_t after, bool gone) {
  auto s = sqlite::Statement::prepare(db, gone ? delete_watch : update_watch);
  if (!s) return false;
  const bool bound = gone ? bind_all(*s, std::string_view(path)) : bind_all(*s, stored(after), std::string_view(path));
  return bound && s->run();
}

struct SweptRow {
  std::string path;
  std::string token;
};

Result<std::vector<SweptRow>> rows_of_root(sqlite::Connection& db, std::string_view root) {
  auto s = sqlite::Statement::prepare(db, select_swept);
  // The root must go through the same conversion as in watch_suggestion, or the comparison would
  // miss its rows.
  const std::string root_text = lossy_utf8(root);
  if (!s || !bind_all(*s, std::string_view(root_text))) return fail(history_failed_text);
  std::vector<SweptRow> rows;
  for (;;) {
    auto row = s->step();
    if (!row) return fail(history_failed_text);
    if (!*row) return rows;
    if (s->column_type(0) != sqlite::ColumnType::text || s->column_type(1) != sqlite::ColumnType::text)
      return fail(history_failed_text);
    rows.push_back({s->column_text(0), s->column_text(1)});
  }
}

// An existing folder that lists no entry at all.
bool is_empty_folder(platform::FileSystem& fs, const std::string& path) {
  // A folder that cannot be opened or listed counts as not empty, so a sweep leaves its row alone.
  auto dir = fs.open_directory(path);
  if (!dir) return false;
  auto first = (*dir)->next();
  return first && !first->has_value();
}

std::string token_text(platform::FileTime created) {
  // Stored tokens are compared with this text as a whole, so another spelling would make existing
  // rows fail verification.
  return "SystemTime { intervals: " + std::to_string(created.ticks) + " }";
}

}  // namespace

Result<sqlite::Connection> ensure_cleanup_tables(const std::string& folder) {
  auto db = history::open_history_db(folder);
  if (!db) return fail(history_failed_text);
  if (!db->execute(schema_batch)) return fail(history_failed_text);
  return db;
}

Result<sqlite::Connection> open_cleanup_db() {
  const auto folder = platform::app_local_data_folder();
  if (!folder) return fail(history_failed_text);
  return ensure_cleanup_tables(*folder);
}

Result<std::string> location_token(const std::string& path, platform::FileSystem& fs) {
  const auto parent = parent_folder(path);
  if (!parent) return fail(verify_text);
  // Checks the parent and then each folder above it. An unplugged drive or a link on the way thus
  // fails the check instead of making the path look deleted.
  for (auto folder = parent; folder; folder = parent_folder(*folder)) {
    auto m = fs.metadata(*folder);
    if (!m || !platform::is_plain_folder(m->attributes)) return fail(verify_text);
  }
  auto m = fs.metadata(*parent);
  if (!m || !m->creation) return fail(verify_text);
  return token_text(*m->creation);
}

Result<std::string> watch_suggestion(sqlite::Connection& db, std::string_view root, const CleanupCandidate& c,
                                     platform::FileSystem& fs) {
  auto token = location_token(c.path, fs);
  if (!token) return token;
  const std::string root_text = lossy_utf8(root);
  auto insert = sqlite::Statement::prepare(db, insert_watch);
  if (!insert ||
      !bind_all(*insert, std::string_view(root_text), std::string_view(c.path), std::string_view(c.kind),
                stored(c.exclusive.value_or(c.size)), std::string_view(*token)) ||
      !insert->run())
    return fail(history_failed_text);
  // The insert also succeeds when the path was already there, so the stored token is read back to
  // learn which location the row belongs to.
  auto read = sqlite::Statement::prepare(db, select_token);
  if (!read || !bind_all(*read, std::string_view(c.path))) return fail(history_failed_text);
  auto row = read->step();
  if (!row || !*row || read->column_type(0) != sqlite::ColumnType::text) return fail(history_failed_text);
  // The row was made for another location that had the same path: it stays as it is.
  if (read->column_text(0) != *token) return fail(verify_text);
  return token;
}

Result<bool> check_watched_location(const std::string& path, std::string_view token, platform::FileSystem& fs) {
  auto current = location_token(path, fs);
  if (!current) return current.error();
  if (*current != token) return fail(verify_text);
  auto m = fs.metadata(path);
  if (!m) {
    // Below a verified parent, not_found alone means gone; refused access or another error proves
    // nothing about the path.
    if (m.error().kind == ErrorKind::not_found) return false;
    return fail(verify_text);
  }
  if (platform::is_link_or_placeholder(m->attributes)) return fail(verify_text);
  return true;
}

Result<uint64_t> record_cleanup_outcome(sqlite::Connection& db, const std::string& path, std::string_view token,
                                        uint64_t after, bool gone) {
  ImmediateTransaction transaction(db);
  if (!transaction.begin()) return fail(history_failed_text);
  auto row = read_watch_row(db, path, token);
  if (!row) return row.error();
  // Unsigned subtraction would wrap when the size grew, so that case saves 0. From 100 to 30 bytes
  // saves 70 and writes an event; from 100 to 150 saves 0, writes none and stores 150, so a later
  // 120 saves 30.
  const uint64_t saved = row->before >= after ? row->before - after : 0;
  if (row->before > after && !insert_cleanup_event(db, path, *row, after, saved, gone))
    return fail(history_failed_text);
  // The size is stored even when it grew, so that later reductions count from the latest size.
  if (!update_or_drop_row(db, path, after, gone)) return fail(history_failed_text);
  if (!transaction.commit()) return fail(history_failed_text);
  return saved;
}

Result<void> sweep_watched_locations(sqlite::Connection& db, std::string_view root, platform::FileSystem& fs) {
  // Every row is read before the first outcome is written, so no read statement stays open
  // while the outcomes take the write lock.
  auto rows = rows_of_root(db, root);
  if (!rows) return rows.error();
  for (const SweptRow& row : *rows) {
    // Lossy conversion can give two different roots the same stored text, so the path itself must
    // also lie under this root.
    if (!lies_at_or_below(row.path, root)) continue;
    auto present = check_watched_location(row.path, row.token, fs);
    if (!present) continue;
    // An existing empty folder is recorded with 0 bytes but not as gone: its row stays with size
    // 0, so the next sweep finds no reduction and writes no second event.
    if (*present && !is_empty_folder(fs, row.path)) continue;
    // Each row gets its own transaction, so outcomes recorded before a failure stay.
    auto recorded = record_cleanup_outcome(db, row.path, row.token, 0, !*present);
    if (!recorded) return recorded.error();
  }
  return {};
}

Result<std::optional<std::string>> watch_row_parent_kind(sqlite::Connection& db, std::string_view path,
                                                         std::string_view kind) {
  auto s = sqlite::Statement::prepare(db, select_token_of_kind);
  if (!s) return s.error();
  if (!bind_all(*s, path, kind)) return sqlite::last_error(db.handle());
  auto row = s->step();
  if (!row) return row.error();
  if (!*row) return std::optional<std::string>();
  if (s->column_type(0) != sqlite::ColumnType::text) return Error{ErrorKind::invalid_input, "token is not text"};
  return std::optional<std::string>(s->column_text(0));
}

std::string event_name(std::string_view path, std::string_view kind) {
  if (kind == "iOS backup") return std::string(kind);
  std::string chosen(path);
  // Goes two folders up from a build folder: /work/app/target/debug leads to /work/app and so to
  // the name app. Without a second folder above, the kind serves as the name.
  if (kind.starts_with("Rust ")) {
    auto parent = parent_folder(path);
    auto grandparent = parent ? parent_folder(*parent) : std::nullopt;
    if (!grandparent) return std::string(kind);
    chosen = *grandparent;
  }
  const std::string_view name = platform::file_name(chosen);
  // The kind also stands in for a path that yields no name or one that is not valid UTF-8.
  if (name.empty() || !is_valid_utf8(name)) return std::string(kind);
  return std::string(name);
}

}  // namespace sorvane::cleanup
