#pragma once

#include <optional>
#include <string>

#include "server/sqlite_db.h"

namespace kelo::server {

// The devices the server has handed out: each nine-digit ID with the SHA-256 of
// its token. Kept in SQLite so that a host keeps its ID across restarts of the
// server; the token itself is never stored. Every statement is prepared, so
// nothing a client sends becomes SQL.
class DeviceRegistry {
 public:
  struct Registration {
    std::string id;
    std::string token;
    bool renewed = false;  // true: the caller proved an existing ID; false: a new one was made
  };

  // Opens the database at path, creating it readable by its owner only when
  // missing; ":memory:" for a private one. Throws std::runtime_error when it cannot.
  explicit DeviceRegistry(const std::string& path);
  DeviceRegistry(const DeviceRegistry&) = delete;
  DeviceRegistry& operator=(const DeviceRegistry&) = delete;

  // When id names a device and token is its token, that device; otherwise a new
  // device with a fresh ID and token. Throws std::runtime_error on a database fault.
  Registration claim(const std::optional<std::string>& id, const std::optional<std::string>& token);
  // The device that id and token prove, or nullopt.
  std::optional<Registration> renew(const std::optional<std::string>& id, const std::optional<std::string>& token);
  // A new device with a fresh ID and token.
  Registration create();
  // Whether id names a device whose token is token.
  bool verify(const std::string& id, const std::string& token);
  long long deviceCount();

 private:
  SqliteDb db_;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
};

}  // namespace kelo::server
