#pragma once
// A thin RAII layer over SQLite for the local database: connections, prepared statements with
// bound parameters, and transactions that roll back unless committed. SQL text is only ever a
// compile-time constant (`Sql`), so no outside value can become part of a statement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sorvane::sqlite {

using platform::Error;
using platform::Result;

// SQL text known when the program is compiled; values go in through bind().
class Sql {
 public:
  consteval Sql(const char* text) : text_(text) {}
  const char* text() const { return text_; }

 private:
  const char* text_;
};

// One open database connection, closed on destruction. Move-only; one thread at a time.
class Connection {
 public:
  // sqlite3_open_v2 with `flags`; the error text is the engine's own.
  static Result<Connection> open(const std::string& path, int flags);

  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();

  Result<void> busy_timeout(int milliseconds);
  // Runs every statement of a constant batch; nothing is bound.
  Result<void> execute(Sql batch);
  int64_t last_insert_rowid() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// The type of one result column, as the engine stores it.
enum class ColumnType { integer, real, text, blob, null };

// A prepared statement, finalized on destruction. Parameters count from 1, columns from 0.
class Statement {
 public:
  static Result<Statement> prepare(Connection& db, Sql sql);

  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, int64_t value);
  // Fails for a value above the largest signed 64-bit integer, which the engine cannot hold.
  Result<void> bind(int index, uint64_t value);
  Result<void> bind(int index, std::string_view text);

  // Runs to the next row: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // step() for a statement that returns no rows.
  Result<void> run();

  ColumnType column_type(int column) const;
  const char* column_name(int column) const;
  int64_t column_int64(int column) const;
  std::string column_text(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<void> check_bind(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// A transaction begun with "BEGIN DEFERRED"; rolled back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& db);

  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection& db) : db_(&db) {}
  Connection* db_;
};

// The engine's error for the connection's last failed call: its message, kind in_use when busy.
Error last_error(sqlite3* db);

}  // namespace sorvane::sqlite
