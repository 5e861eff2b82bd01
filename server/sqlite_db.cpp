/*
 * Wraps one SQLite connection and the statements prepared on it. The constructor creates the file
 * owner-only if it is absent, opens it, and sets WAL mode and a busy time-out. prepare keeps each
 * compiled statement in the connection, so it is finalized before the connection closes. A
 * Statement borrows one of those statements for a single run: it binds parameters, steps and reads
 * columns, then resets the statement on destruction so the next run starts clean. Every SQLite
 * error goes through fail, which throws with the store's name, the step and SQLite's message.
 */
#include "server/sqlite_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include <sqlite3.h>

namespace kelo::server {

void SqliteDb::Close::operator()(sqlite3* db) const { sqlite3_close(db); }
void SqliteDb::Finalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

SqliteDb::SqliteDb(const std::string& path, std::string what) : what_(std::move(what)) {
  if (path != ":memory:") {
    // O_EXCL makes this create the file, with mode 0600, only when it does not exist yet. An
    // existing file keeps its mode, open fails, and that failure is ignored.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // Taken into db_ before rc is checked, because sqlite3_open_v2 can hand back a handle even on
  // failure, and the deleter then closes it when the throw unwinds the constructor.
  db_.reset(db);
  if (rc != SQLITE_OK)
    throw std::runtime_error("cannot open the " + what_ + " " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
  // Waits up to 2000 ms for a lock held by another connection before a step fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 2000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
}

void SqliteDb::exec(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

sqlite3_stmt* SqliteDb::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &s, nullptr) != SQLITE_OK) fail(std::string("prepare ") + sql);
  statements_.emplace_back(s);
  return s;
}

int SqliteDb::changes() { return sqlite3_changes(db_.get()); }

void SqliteDb::fail(const std::string& step) {
  throw std::runtime_error(what_ + ": " + step + ": " + sqlite3_errmsg(db_.get()));
}

Statement::~Statement() {
  // Runs however the Statement's life ends, including when row() threw through fail, so the shared
  // prepared statement is ready for its next use.
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

Statement& Statement::text(int index, std::string_view value) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so value need only live for this call.
  sqlite3_bind_text(s_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::blob(int index, std::string_view value) {
  sqlite3_bind_blob(s_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::integer(int index, long long value) {
  sqlite3_bind_int64(s_, index, value);
  return *this;
}

bool Statement::row() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail("step");
}

void Statement::run() {
  // A statement that yields a row here is reported as a failure rather than ignored.
  if (row()) db_.fail("a statement without rows returned one");
}

std::string Statement::textAt(int column) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, column));
  // A NULL column gives a null pointer and so an empty string; isNull tells the two apart. The
  // length comes from sqlite3_column_bytes, so embedded zero bytes are kept.
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, column))) : std::string();
}

std::string Statement::blobAt(int column) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, column))) : std::string();
}

long long Statement::integerAt(int column) { return sqlite3_column_int64(s_, column); }

bool Statement::isNull(int column) { return sqlite3_column_type(s_, column) == SQLITE_NULL; }

}  // namespace kelo::server
