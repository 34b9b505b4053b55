/*
 * Wraps the SQLite C interface so that failures come back as Result values and destructors release
 * the handles. A Statement keeps the raw database handle and a Transaction keeps a pointer to the
 * Connection object, so both must be gone before the Connection is, and the Connection must not be
 * moved while a Transaction is open. Failures reported by the engine become an Error in
 * error_from_code.
 */
#include "store/sqlite.h"

#include <sqlite3.h>

#include <limits>

namespace sorvane::sqlite {
namespace {

Error error_from_code(int rc, const char* message) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, or 0x205,
  // and masking leaves 5, SQLITE_BUSY.
  const int primary = rc & 0xff;
  const auto kind =
      (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? platform::ErrorKind::in_use : platform::ErrorKind::other;
  return Error{kind, message != nullptr ? message : sqlite3_errstr(rc), 0};
}

}  // namespace

Error last_error(sqlite3* db) {
  // sqlite3_open_v2 leaves the handle null when it cannot allocate one, hence the out-of-memory
  // code.
  if (db == nullptr) return error_from_code(SQLITE_NOMEM, nullptr);
  return error_from_code(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The engine hands back a handle even when the open fails; its message explains why.
    Error error = db != nullptr ? last_error(db) : error_from_code(rc, nullptr);
    // The message is read from the handle, so closing has to come after the error is built.
    // Closing a null handle does nothing.
    sqlite3_close_v2(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::~Connection() {
  // Unlike sqlite3_close, this does not refuse while statements are unfinalized; the release is
  // put off until the last one is gone.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<void> Connection::busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return last_error(db_);
  return {};
}

Result<void> Connection::execute(Sql batch) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, batch.text(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error = error_from_code(rc, message != nullptr ? message : sqlite3_errmsg(db_));
  // sqlite3_exec allocated this text and leaves it to the caller to free, which must wait until
  // the error has been built from it.
  sqlite3_free(message);
  return error;
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

Result<Statement> Statement::prepare(Connection& db, Sql sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles only the first statement of the text; a batch belongs in Connection::execute.
  if (sqlite3_prepare_v2(db.handle(), sql.text(), -1, &stmt, nullptr) != SQLITE_OK) return last_error(db.handle());
  return Statement(db.handle(), stmt);
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Result<void> Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) return last_error(db_);
  return {};
}

Result<void> Statement::bind(int index, int64_t value) { return check_bind(sqlite3_bind_int64(stmt_, index, value)); }

Result<void> Statement::bind(int index, uint64_t value) {
  // 2^63 - 1 still passes; 2^63 would turn negative in the cast below.
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return Error{platform::ErrorKind::invalid_input,
                 "value " + std::to_string(value) + " does not fit a signed 64-bit integer"};
  return bind(index, static_cast<int64_t>(value));
}

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes the engine copy the text during the call, so the view need not live
  // until step(). The explicit length means no terminating zero is needed.
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return last_error(db_);
}

Result<void> Statement::run() {
  auto row = step();
  if (!row) return row.error();
  return {};
}

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

const char* Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "?";
}

int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  // The byte count is asked for after the text, since fetching the text may convert the value and
  // change its length. Using it also keeps embedded zero bytes.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<Transaction> Transaction::begin(Connection& db) {
  // A deferred transaction takes no lock yet, so a busy error can first show up at a later
  // statement.
  if (auto begun = db.execute("BEGIN DEFERRED"); !begun) return begun.error();
  return Transaction(db);
}

Transaction::~Transaction() {
  // A null pointer means committed or moved from, with nothing left to roll back.
  if (db_ != nullptr) (void)db_->execute("ROLLBACK");
}

Result<void> Transaction::commit() {
  // Must not be called again after a success, which clears the pointer used here.
  auto done = db_->execute("COMMIT");
  // A failed COMMIT leaves the transaction open; the destructor then rolls it back.
  if (done) db_ = nullptr;
  return done;
}

}  // namespace sorvane::sqlite
