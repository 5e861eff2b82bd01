#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/sqlite_db.h"

namespace kelo::server {

// A user account of this server: what the person typed on the sign-in page.
struct AccountUser {
  std::int64_t id = 0;
  std::string name;
  std::string email;
};

// One finished session as the app reports it.
struct UsageReport {
  std::int64_t seconds = 0;
  std::string platform;
  std::string version;
  std::string role;  // "viewer" or "host"
};

// The accounts of this self-hosted server in SQLite (the device registry's
// database file): users, their bearer tokens, their usage reports, and the
// one-time codes of sign-ins in progress. Tokens and codes are random (256 and
// 128 bits) and stored only as their SHA-256, so the file gives no way in.
//
// A sign-in code: started --confirm on the sign-in page--> confirmed
//   --the app's poll--> collected (a token is made and handed out once);
//   any state --10 minutes after the start--> expired, and swept away.
// Every confirmation makes a new user: the e-mail address is not verified, so
// it is only a label, never a key to an existing account.
class AccountStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::minutes kCodeLifetime{10};

  enum class Confirmation { confirmed, unknown, expired, alreadyConfirmed };
  struct Poll {
    enum class Status { pending, expired, ok } status = Status::pending;
    std::string token;  // with ok: the new bearer token
    AccountUser user;   // with ok: its user
  };
  struct Counts {
    long long users = 0, tokens = 0, codes = 0, usage = 0;
  };

  // path: the database file (":memory:" for a private one). An empty clock means the system clock.
  explicit AccountStore(const std::string& path, Clock clock = {});

  // A new sign-in; returns its code.
  std::string startSignIn();
  // The person behind the sign-in page confirms code under a name and e-mail address.
  Confirmation confirm(const std::string& code, const std::string& name, const std::string& email);
  // The app asks how its sign-in stands. An unknown code reads as expired.
  Poll poll(const std::string& code);
  // The user a bearer token belongs to, if it is valid.
  std::optional<AccountUser> userOf(const std::string& token);
  void revoke(const std::string& token);
  // Removes the user with its tokens, codes and usage rows.
  void deleteUser(std::int64_t userId);
  void addUsage(std::int64_t userId, const UsageReport& report);
  // Forgets the codes whose lifetime is over; run it now and then.
  void sweep();

  Counts counts();
  long long usageRowsOf(std::int64_t userId);

 private:
  std::int64_t now() const;
  // Runs work as one transaction: all of it lands, or none.
  void inTransaction(const std::function<void()>& work);

  Clock clock_;
  SqliteDb db_;
  sqlite3_stmt* insertCode_;
  sqlite3_stmt* selectCode_;
  sqlite3_stmt* bindCode_;
  sqlite3_stmt* collectCode_;
  sqlite3_stmt* insertUser_;
  sqlite3_stmt* selectUser_;
  sqlite3_stmt* insertToken_;
  sqlite3_stmt* selectToken_;
  sqlite3_stmt* deleteToken_;
  sqlite3_stmt* deleteUsageOf_;
  sqlite3_stmt* deleteTokensOf_;
  sqlite3_stmt* deleteCodesOf_;
  sqlite3_stmt* deleteUser_;
  sqlite3_stmt* insertUsage_;
  sqlite3_stmt* sweepCodes_;
  sqlite3_stmt* counts_;
  sqlite3_stmt* usageOf_;
  sqlite3_stmt* begin_;
  sqlite3_stmt* commit_;
  sqlite3_stmt* rollback_;
};

}  // namespace kelo::server
