/*
 * Stores device IDs with the SHA-256 of their tokens in a SQLite table. A claim first tries to
 * renew a proven ID and otherwise creates a new one. The constructor creates the table if needed
 * and prepares the three statements that later calls bind through a Statement. verify compares
 * digests in constant time.
 */
#include "server/device_registry.h"

#include <chrono>
#include <stdexcept>

#include <openssl/crypto.h>

#include "server/secure_random.h"

namespace kelo::server {

namespace {
constexpr std::size_t kIdDigits = 9;
constexpr std::size_t kTokenBytes = 32;  // 256 bits
}  // namespace

DeviceRegistry::DeviceRegistry(const std::string& path) : db_(path, "device registry") {
  db_.exec("CREATE TABLE IF NOT EXISTS devices ("
           " id TEXT PRIMARY KEY NOT NULL,"
           " token_sha256 BLOB NOT NULL,"
           " created_at INTEGER NOT NULL)");
  select_ = db_.prepare("SELECT token_sha256 FROM devices WHERE id = ?1");
  insert_ = db_.prepare("INSERT OR IGNORE INTO devices (id, token_sha256, created_at) VALUES (?1, ?2, ?3)");
  count_ = db_.prepare("SELECT COUNT(*) FROM devices");
}

bool DeviceRegistry::verify(const std::string& id, const std::string& token) {
  Statement select(db_, select_);
  if (!select.text(1, id).row()) return false;
  const std::string stored = select.blobAt(0);
  const std::string digest = sha256(token);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
  // much of a digest matched; the size check rules out a stored blob of another length.
  return stored.size() == digest.size() && CRYPTO_memcmp(stored.data(), digest.data(), digest.size()) == 0;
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
    // INSERT OR IGNORE leaves an existing row untouched on an ID clash, so changes() is 0 and the
    // loop draws a fresh pair; 1 means this row was written.
    Statement(db_, insert_).text(1, r.id).blob(2, sha256(r.token)).integer(3, now).run();
    if (db_.changes() == 1) return r;
  }
  throw std::runtime_error("device registry: no free ID found");
}

long long DeviceRegistry::deviceCount() {
  Statement count(db_, count_);
  if (!count.row()) db_.fail("count");
  return count.integerAt(0);
}

}  // namespace kelo::server
