/*
 * Keeps accounts in SQLite through statements prepared once in the constructor and reused by each
 * method via Statement. A sign-in runs startSignIn, then confirm, then poll. startSignIn stores
 * the hash of a random code, confirm makes a user and binds it to that code, and poll marks the
 * bound code collected and stores the hash of a fresh token, which userOf later resolves. Writes
 * that span several rows go through inTransaction so they land together. Times are whole seconds
 * since the clock's epoch.
 */
#include "server/account_store.h"

#include <stdexcept>

#include "server/secure_random.h"

namespace kelo::server {

namespace {
// Hex-encoded, 16 bytes give a 32-character code.
constexpr std::size_t kCodeBytes = 16;   // 128 bits
constexpr std::size_t kTokenBytes = 32;  // 256 bits
}  // namespace

AccountStore::AccountStore(const std::string& path, Clock clock) : clock_(std::move(clock)), db_(path, "account store") {
  // A deleted account leaves no readable remains in free pages of the file.
  db_.exec("PRAGMA secure_delete=ON");
  db_.exec("CREATE TABLE IF NOT EXISTS users ("
           " id INTEGER PRIMARY KEY,"
           " name TEXT NOT NULL,"
           " email TEXT NOT NULL,"
           " created_at INTEGER NOT NULL)");
  // Only the hash of a token is kept, so a lookup hashes the presented token, and the raw token
  // leaves the server only in poll's reply.
  db_.exec("CREATE TABLE IF NOT EXISTS account_tokens ("
           " token_sha256 BLOB PRIMARY KEY NOT NULL,"
           " user_id INTEGER NOT NULL,"
           " created_at INTEGER NOT NULL)");
  db_.exec("CREATE INDEX IF NOT EXISTS account_tokens_user ON account_tokens (user_id)");
  // user_id stays NULL while a code is pending; collected goes from 0 to 1 once the app has taken
  // its token.
  db_.exec("CREATE TABLE IF NOT EXISTS sign_in_codes ("
           " code_sha256 BLOB PRIMARY KEY NOT NULL,"
           " created_at INTEGER NOT NULL,"
           " user_id INTEGER,"
           " collected INTEGER NOT NULL DEFAULT 0)");
  db_.exec("CREATE TABLE IF NOT EXISTS usage ("
           " id INTEGER PRIMARY KEY,"
           " user_id INTEGER NOT NULL,"
           " seconds INTEGER NOT NULL,"
           " platform TEXT NOT NULL,"
           " version TEXT NOT NULL,"
           " role TEXT NOT NULL,"
           " created_at INTEGER NOT NULL)");
  db_.exec("CREATE INDEX IF NOT EXISTS usage_user ON usage (user_id)");

  insertCode_ = db_.prepare("INSERT INTO sign_in_codes (code_sha256, created_at) VALUES (?1, ?2)");
  selectCode_ = db_.prepare("SELECT created_at, user_id, collected FROM sign_in_codes WHERE code_sha256 = ?1");
  // The IS NULL guard lets only the first confirmation bind, so a code is never moved to a second
  // user.
  bindCode_ = db_.prepare("UPDATE sign_in_codes SET user_id = ?2 WHERE code_sha256 = ?1 AND user_id IS NULL");
  // The collected = 0 guard makes collection a one-time change of the row.
  collectCode_ = db_.prepare("UPDATE sign_in_codes SET collected = 1 WHERE code_sha256 = ?1 AND collected = 0");
  insertUser_ = db_.prepare("INSERT INTO users (name, email, created_at) VALUES (?1, ?2, ?3) RETURNING id");
  selectUser_ = db_.prepare("SELECT name, email FROM users WHERE id = ?1");
  insertToken_ = db_.prepare("INSERT INTO account_tokens (token_sha256, user_id, created_at) VALUES (?1, ?2, ?3)");
  selectToken_ = db_.prepare(
      "SELECT users.id, users.name, users.email FROM account_tokens JOIN users ON users.id = account_tokens.user_id"
      " WHERE account_tokens.token_sha256 = ?1");
  deleteToken_ = db_.prepare("DELETE FROM account_tokens WHERE token_sha256 = ?1");
  deleteUsageOf_ = db_.prepare("DELETE FROM usage WHERE user_id = ?1");
  deleteTokensOf_ = db_.prepare("DELETE FROM account_tokens WHERE user_id = ?1");
  deleteCodesOf_ = db_.prepare("DELETE FROM sign_in_codes WHERE user_id = ?1");
  deleteUser_ = db_.prepare("DELETE FROM users WHERE id = ?1");
  insertUsage_ = db_.prepare(
      "INSERT INTO usage (user_id, seconds, platform, version, role, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  sweepCodes_ = db_.prepare("DELETE FROM sign_in_codes WHERE created_at <= ?1");
  counts_ = db_.prepare(
      "SELECT (SELECT COUNT(*) FROM users), (SELECT COUNT(*) FROM account_tokens),"
      " (SELECT COUNT(*) FROM sign_in_codes), (SELECT COUNT(*) FROM usage)");
  usageOf_ = db_.prepare("SELECT COUNT(*) FROM usage WHERE user_id = ?1");
  // BEGIN IMMEDIATE takes SQLite's write lock at the start, instead of upgrading from a read lock
  // partway through.
  begin_ = db_.prepare("BEGIN IMMEDIATE");
  commit_ = db_.prepare("COMMIT");
  rollback_ = db_.prepare("ROLLBACK");
}

std::int64_t AccountStore::now() const {
  // created_at values come from this clock, so with the default they are Unix seconds.
  const auto t = clock_ ? clock_() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string AccountStore::startSignIn() {
  const std::string code = SecureRandom::hex(kCodeBytes);
  // Only the hash is written; the returned code is the sole copy of its plain form.
  Statement(db_, insertCode_).blob(1, sha256(code)).integer(2, now()).run();
  return code;
}

AccountStore::Confirmation AccountStore::confirm(const std::string& code, const std::string& name,
                                                 const std::string& email) {
  const std::string key = sha256(code);
  {
    Statement select(db_, selectCode_);
    if (!select.blob(1, key).row()) return Confirmation::unknown;
    // kCodeLifetime is 600 s, and a code is expired once 600 s have passed. A code made at t=1000
    // is still valid at 1599 and expired at 1600.
    if (now() - select.integerAt(0) >= std::chrono::seconds(kCodeLifetime).count()) return Confirmation::expired;
    if (!select.isNull(1)) return Confirmation::alreadyConfirmed;
  }
  // The new user row and the binding commit together or not at all.
  inTransaction([&] {
    std::int64_t userId = 0;
    {
      Statement insert(db_, insertUser_);
      if (!insert.text(1, name).text(2, email).integer(3, now()).row()) db_.fail("insert user");
      // RETURNING id hands back the new row's key as column 0.
      userId = insert.integerAt(0);
    }
    Statement(db_, bindCode_).blob(1, key).integer(2, userId).run();
  });
  return Confirmation::confirmed;
}

AccountStore::Poll AccountStore::poll(const std::string& code) {
  const std::string key = sha256(code);
  Poll out;
  std::int64_t userId = 0;
  {
    Statement select(db_, selectCode_);
    // Missing, timed-out and already collected codes all read as expired, so a token is handed out
    // for a code at most once.
    if (!select.blob(1, key).row() || now() - select.integerAt(0) >= std::chrono::seconds(kCodeLifetime).count() ||
        select.integerAt(2) != 0) {
      out.status = Poll::Status::expired;
      return out;
    }
    // A known, fresh, unbound code leaves status at its default, pending.
    if (select.isNull(1)) return out;  // pending
    userId = select.integerAt(1);
  }
  {
    Statement select(db_, selectUser_);
    // If the bound user has been deleted since confirm, the code reads as expired.
    if (!select.integer(1, userId).row()) {
      out.status = Poll::Status::expired;
      return out;
    }
    out.user = AccountUser{userId, select.textAt(0), select.textAt(1)};
  }
  out.token = SecureRandom::hex(kTokenBytes);
  inTransaction([&] {
    Statement(db_, collectCode_).blob(1, key).run();
    Statement(db_, insertToken_).blob(1, sha256(out.token)).integer(2, userId).integer(3, now()).run();
  });
  out.status = Poll::Status::ok;
  return out;
}

std::optional<AccountUser> AccountStore::userOf(const std::string& token) {
  Statement select(db_, selectToken_);
  // The join means a token whose user row is gone resolves to nothing.
  if (!select.blob(1, sha256(token)).row()) return std::nullopt;
  return AccountUser{select.integerAt(0), select.textAt(1), select.textAt(2)};
}

void AccountStore::revoke(const std::string& token) { Statement(db_, deleteToken_).blob(1, sha256(token)).run(); }

void AccountStore::deleteUser(std::int64_t userId) {
  inTransaction([&] {
    // The child rows are deleted before the user row, all in one transaction, so a failure leaves
    // the account whole.
    for (sqlite3_stmt* s : {deleteUsageOf_, deleteTokensOf_, deleteCodesOf_, deleteUser_})
      Statement(db_, s).integer(1, userId).run();
  });
}

void AccountStore::inTransaction(const std::function<void()>& work) {
  Statement(db_, begin_).run();
  try {
    work();
    Statement(db_, commit_).run();
  } catch (...) {
    // The partial work is undone, and the same exception is rethrown to the caller.
    Statement(db_, rollback_).run();
    throw;
  }
}

void AccountStore::addUsage(std::int64_t userId, const UsageReport& report) {
  Statement(db_, insertUsage_)
      .integer(1, userId)
      .integer(2, report.seconds)
      .text(3, report.platform)
      .text(4, report.version)
      .text(5, report.role)
      .integer(6, now())
      .run();
}

void AccountStore::sweep() {
  // The cutoff is the same as confirm's and poll's: at now=1600, codes made at 1000 or earlier are
  // deleted.
  Statement(db_, sweepCodes_).integer(1, now() - std::chrono::seconds(kCodeLifetime).count()).run();
}

AccountStore::Counts AccountStore::counts() {
  Statement select(db_, counts_);
  // A query of scalar subqueries yields exactly one row, so no row means the step failed.
  if (!select.row()) db_.fail("count");
  return {select.integerAt(0), select.integerAt(1), select.integerAt(2), select.integerAt(3)};
}

long long AccountStore::usageRowsOf(std::int64_t userId) {
  Statement select(db_, usageOf_);
  if (!select.integer(1, userId).row()) db_.fail("count");
  return select.integerAt(0);
}

}  // namespace kelo::server
