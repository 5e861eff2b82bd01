#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelo::server {

// One SQLite connection opened as every store of kelo-signal wants it: the file
// created readable by its owner only (SQLite would make it world-readable; its
// WAL and shared-memory files take the database file's mode), write-ahead
// logging, a busy time-out. Statements are prepared once, so nothing a client
// sends ever becomes SQL. Faults throw std::runtime_error naming the store.
class SqliteDb {
 public:
  // path: a file, or ":memory:" for a private database; what: the store's name for error texts.
  SqliteDb(const std::string& path, std::string what);
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void exec(const char* sql);
  // A statement that lives as long as the connection.
  sqlite3_stmt* prepare(const char* sql);
  // Rows changed by the last statement.
  int changes();
  [[noreturn]] void fail(const std::string& step);

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  struct Finalize {
    void operator()(sqlite3_stmt* s) const;
  };
  std::string what_;
  std::unique_ptr<sqlite3, Close> db_;  // declared before the statements: closed after them
  std::vector<std::unique_ptr<sqlite3_stmt, Finalize>> statements_;
};

// One run of a prepared statement: bind, step, read. The statement is reset
// and its bindings cleared however the run ends.
class Statement {
 public:
  Statement(SqliteDb& db, sqlite3_stmt* statement) : db_(db), s_(statement) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& text(int index, std::string_view value);
  Statement& blob(int index, std::string_view value);
  Statement& integer(int index, long long value);
  // Steps once: true when a row is there to read, false when the statement is done.
  bool row();
  // Steps a statement that returns no rows.
  void run();

  std::string textAt(int column);
  std::string blobAt(int column);
  long long integerAt(int column);
  bool isNull(int column);

 private:
  SqliteDb& db_;
  sqlite3_stmt* s_;
};

}  // namespace kelo::server
