#include "server/device_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <openssl/crypto.h>
#include <sqlite3.h>

#include "server/secure_random.h"

namespace kelo::server {

namespace {
constexpr std::size_t kIdDigits = 9;
constexpr std::size_t kTokenBytes = 32;  // 256 bits

// Resets a prepared statement however the step ended.
struct StatementUse {
  sqlite3_stmt* s;
  ~StatementUse() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};
}  // namespace

DeviceRegistry::DeviceRegistry(const std::string& path) {
  if (path != ":memory:") {
    // SQLite would create the file world-readable; its WAL and shared-memory
    // files take the mode of the database file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the device registry " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 2000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("CREATE TABLE IF NOT EXISTS devices ("
       " id TEXT PRIMARY KEY NOT NULL,"
       " token_sha256 BLOB NOT NULL,"
       " created_at INTEGER NOT NULL)");
  auto prepare = [this](const char* sql, sqlite3_stmt** out) {
    if (sqlite3_prepare_v2(db_, sql, -1, out, nullptr) != SQLITE_OK) fail("prepare");
  };
  prepare("SELECT token_sha256 FROM devices WHERE id = ?1", &select_);
  prepare("INSERT OR IGNORE INTO devices (id, token_sha256, created_at) VALUES (?1, ?2, ?3)", &insert_);
  prepare("SELECT COUNT(*) FROM devices", &count_);
}

DeviceRegistry::~DeviceRegistry() {
  sqlite3_finalize(select_);
  sqlite3_finalize(insert_);
  sqlite3_finalize(count_);
  sqlite3_close(db_);
}

void DeviceRegistry::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

void DeviceRegistry::fail(const char* what) {
  const std::string message = std::string("device registry: ") + what + ": " + sqlite3_errmsg(db_);
  if (select_ == nullptr) {
    // Thrown from the constructor: the destructor will not run.
    sqlite3_close(db_);
    db_ = nullptr;
  }
  throw std::runtime_error(message);
}

bool DeviceRegistry::verify(const std::string& id, const std::string& token) {
  StatementUse use{select_};
  sqlite3_bind_text(select_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(select_);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) fail("select");
  const void* stored = sqlite3_column_blob(select_, 0);
  const int size = sqlite3_column_bytes(select_, 0);
  const std::string digest = sha256(token);
  return stored != nullptr && size == static_cast<int>(digest.size()) &&
         CRYPTO_memcmp(stored, digest.data(), digest.size()) == 0;
}

DeviceRegistry::Registration DeviceRegistry::claim(const std::optional<std::string>& id,
                                                   const std::optional<std::string>& token) {
  if (auto renewed = renew(id, token)) return *renewed;
  return create();
}

std::optional<DeviceRegistry::Registration> DeviceRegistry::renew(const std::optional<std::string>& id,
                                                                  const std::optional<std::string>& token) {
  if (id && token && verify(*id, *token)) return Registration{*id, *token, true};
  return std::nullopt;
}

DeviceRegistry::Registration DeviceRegistry::create() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A clash with an existing ID is rare (one in a billion per device); draw again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Registration r{SecureRandom::digits(kIdDigits), SecureRandom::hex(kTokenBytes), false};
    const std::string digest = sha256(r.token);
    StatementUse use{insert_};
    sqlite3_bind_text(insert_, 1, r.id.data(), static_cast<int>(r.id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert_, 2, digest.data(), static_cast<int>(digest.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert_, 3, now);
    if (sqlite3_step(insert_) != SQLITE_DONE) fail("insert");
    if (sqlite3_changes(db_) == 1) return r;
  }
  throw std::runtime_error("device registry: no free ID found");
}

long long DeviceRegistry::deviceCount() {
  StatementUse use{count_};
  if (sqlite3_step(count_) != SQLITE_ROW) fail("count");
  return sqlite3_column_int64(count_, 0);
}

}  // namespace kelo::server
