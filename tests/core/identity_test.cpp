/*
 * Tests for the device identity: the device key, which lives only in the credential store, the
 * password proof and the stored unattended-password digest, and the trusted-device list, which is
 * kept as JSON text in Prefs. Every call under test is a coroutine, and runTask drives it to its
 * result or rethrows its exception. The fixture points Prefs at a fresh file and deletes the
 * stored device key, so each test starts with nothing. One keyring on a private bus serves the
 * whole program. Separate probe processes check that the key outlives this process, and that a
 * missing or locked store fails without a crash.
 */
#include "app/core/identity/identity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/identity/credential_store.h"
#include "base/prefs.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/program_environment.h"

using namespace kelo;
using kelo::test::runTask;
using kelo::test::SecretService;

namespace {

// One unlocked keyring on a private bus for the whole program: a process keeps the
// first session bus it connects to.
using kelo::test::ProgramEnvironment;
// Runs during static initialisation, before main and so before any test. The pointer is kept only
// for that side effect, which is why it is marked unused.
[[maybe_unused]] auto* const g_env = ProgramEnvironment::install();

// A fresh key-value store file and no device key.
struct IdentityTest : ::testing::Test {
  // The directory is deleted with the fixture, so each test gets its own prefs.ini.
  QTemporaryDir dir;
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Prefs::useFile(dir.filePath("prefs.ini"));
    // The keyring is shared by all tests, unlike the Prefs file. The key left by an earlier test
    // must be deleted here, or deviceKey would return it.
    runTask(CredentialStore::remove("dev.key"));
  }
  void TearDown() override { Prefs::useFile({}); }

  // Runs the Prefs::instance task on every call; the result is not cached here.
  Prefs* prefs() { return runTask(Prefs::instance()); }
  // Writes text straight into Prefs without going through Identity, so tests can plant hand-made
  // or malformed JSON.
  void storeRaw(const QString& key, const QString& value) { runTask(prefs()->setString(key, value)); }
};

// These defaults stand for a probe that never finished: a timed-out run returns them unchanged.
struct ProbeResult {
  int exitCode = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QString out;
  QString err;
};

// Starts the identity probe executable named by KELO_IDENTITY_PROBE with the given environment, so
// it sees the store the way a restarted program would.
ProbeResult runProbe(const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELO_IDENTITY_PROBE), {});
  ProbeResult r;
  // Waits up to 60 seconds. On a timeout the process is killed and waited for again before the
  // QProcess is destroyed.
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitCode();
  r.status = p.exitStatus();
  // trimmed() drops the newline the probe prints after the key, so out can be compared with the
  // key directly.
  r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Exactly 43 characters from the URL-safe base64 alphabet, which has no '=', so an unpadded
// encoding is required.
const QRegularExpression kKeyShape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));

// Traces the whole life of the key: absent at first, then created in the right shape, then stored,
// then returned again unchanged, and never written to Prefs.
TEST_F(IdentityTest, DeviceKeyIsMadeOnceAndStoredOnlyInTheCredentialStore) {
  EXPECT_FALSE(runTask(CredentialStore::read("dev.key")).has_value());
  const QString first = runTask(Identity::deviceKey());
  EXPECT_TRUE(kKeyShape.match(first).hasMatch()) << first.toStdString();
  EXPECT_EQ(runTask(CredentialStore::read("dev.key")), std::optional<QString>(first));
  EXPECT_EQ(runTask(Identity::deviceKey()), first);
  EXPECT_FALSE(prefs()->contains("dev.key"));
}

TEST_F(IdentityTest, OverlappingFirstCallsShareOneKey) {
  // A host and a viewer asking at the same moment on a fresh store.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each round starts from an empty store again.
    runTask(CredentialStore::remove("dev.key"));
    // All three tasks exist before any result is taken, so they overlap on the empty store. They
    // must all come back with one key, and that key must be the stored one.
    auto host = Identity::deviceKey();
    auto viewer = Identity::deviceKey();
    auto third = Identity::deviceKey();
    const QString a = runTask(std::move(host));
    const QString b = runTask(std::move(viewer));
    const QString c = runTask(std::move(third));
    EXPECT_TRUE(kKeyShape.match(a).hasMatch()) << a.toStdString();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(runTask(CredentialStore::read("dev.key")), std::optional<QString>(a));
    EXPECT_EQ(runTask(Identity::deviceKey()), a);
  }
}

// Covers ASCII, non-BMP text, a 4096-character value and an embedded newline. Each must read back
// exactly as written.
TEST_F(IdentityTest, CredentialStoreKeepsValuesAsGiven) {
  const QString values[] = {"token-1", "ğüşiöç ĞÜŞİÖÇ 😀", QString(4096, 'x'), "line\nbreak"};
  for (const QString& v : values) {
    runTask(CredentialStore::write("host.token", v));
    EXPECT_EQ(runTask(CredentialStore::read("host.token")), std::optional<QString>(v));
  }
  runTask(CredentialStore::remove("host.token"));
  EXPECT_FALSE(runTask(CredentialStore::read("host.token")).has_value());
  // Removing a key that is already gone must not throw.
  runTask(CredentialStore::remove("host.token"));  // absent: not an error
  // Either no Prefs file was created or it has no such entry: credential-store writes never land
  // in Prefs.
  EXPECT_FALSE(QFile::exists(dir.filePath("prefs.ini")) && prefs()->contains("host.token"));
}

TEST_F(IdentityTest, DeviceKeyOutlivesTheProcess) {
  const QString mine = runTask(Identity::deviceKey());
  // Two separate processes on the same keyring must both print this process's key. The second run
  // also shows that the first probe did not replace it.
  const ProbeResult a = runProbe(ProgramEnvironment::keyring()->environment());
  const ProbeResult b = runProbe(ProgramEnvironment::keyring()->environment());
  ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
  ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();
  EXPECT_EQ(a.out, mine);
  EXPECT_EQ(b.out, mine);
}

// Eight delete-and-recreate cycles must give eight different keys, all well formed.
TEST_F(IdentityTest, DeletingTheKeyMakesNewWellFormedKeys) {
  QSet<QString> seen;
  for (int i = 0; i < 8; ++i) {
    runTask(CredentialStore::remove("dev.key"));
    const QString key = runTask(Identity::deviceKey());
    EXPECT_TRUE(kKeyShape.match(key).hasMatch()) << key.toStdString();
    EXPECT_FALSE(key.contains('='));
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 8);
}

// The proof is expected to be the lowercase hex SHA-256 of tag, host id, ':' and password. It is
// deterministic, and changing one digit of the id or the password changes it.
TEST(PasswordProof, IsTheDigestOfTagIdAndPassword) {
  const QString proof = Identity::passwordProof("123456789", "geheim");
  EXPECT_EQ(QString::fromLatin1(Identity::kProofTag).size(), 5);
  EXPECT_TRUE(QString::fromLatin1(Identity::kProofTag).endsWith(':'));
  EXPECT_EQ(proof, sha256Hex(QStringLiteral("kelo:123456789:geheim")));
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(proof).hasMatch());
  EXPECT_EQ(proof, Identity::passwordProof("123456789", "geheim"));
  EXPECT_NE(proof, Identity::passwordProof("123456788", "geheim"));
  EXPECT_NE(proof, Identity::passwordProof("123456789", "geheim2"));
}

// Standard SHA-256 values for "" and "abc". The third check shows that text is hashed as its UTF-8
// bytes.
TEST(Sha256Hex, KnownValues) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // UTF-8 bytes of the text: "ğ" is C4 9F.
  EXPECT_EQ(sha256Hex(QString::fromUtf8("ğ")),
            QString::fromLatin1(QCryptographicHash::hash("\xc4\x9f", QCryptographicHash::Sha256).toHex()));
}

TEST_F(IdentityTest, UnattendedPasswordIsBoundToTheHostId) {
  // With no password set, there is no digest and any proof is refused.
  EXPECT_FALSE(runTask(Identity::unattendedHash()).has_value());
  EXPECT_FALSE(runTask(Identity::checkPassword(Identity::passwordProof("111111111", "pw"))));

  runTask(Identity::setUnattendedPassword("111111111", QString("pw")));
  const auto hash = runTask(Identity::unattendedHash());
  ASSERT_TRUE(hash.has_value());
  // What is stored is the digest of the proof, so the proof itself is never kept.
  EXPECT_EQ(*hash, sha256Hex(Identity::passwordProof("111111111", "pw")));

  // The uppercase copy is refused, so the comparison is exact on the hex text. A bare password or
  // an empty string is refused as well.
  struct Case {
    QString proof;
    bool accepted;
  } cases[] = {
      {Identity::passwordProof("111111111", "pw"), true},
      {Identity::passwordProof("222222222", "pw"), false},
      {Identity::passwordProof("111111111", "PW"), false},
      {Identity::passwordProof("111111111", "pw").toUpper(), false},
      {"", false},
      {"pw", false},
  };
  for (const auto& c : cases) EXPECT_EQ(runTask(Identity::checkPassword(c.proof)), c.accepted) << c.proof.toStdString();
}

TEST_F(IdentityTest, EmptyOrNoPasswordRemovesTheDigest) {
  // Both a missing optional and an empty QString must clear the password. Each pass first sets a
  // password so there is something to remove.
  for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
    runTask(Identity::setUnattendedPassword("111111111", QString("pw")));
    ASSERT_TRUE(runTask(Identity::unattendedHash()).has_value());
    runTask(Identity::setUnattendedPassword("111111111", none));
    EXPECT_FALSE(runTask(Identity::unattendedHash()).has_value());
    // The entry is removed from Prefs, not stored as an empty value.
    EXPECT_FALSE(prefs()->contains("host.pwHash"));
    EXPECT_FALSE(runTask(Identity::checkPassword(Identity::passwordProof("111111111", "pw"))));
  }
}

// Trusting key-A again moves it to the end with the new name instead of adding a second entry. So
// B comes first with two entries in total.
TEST_F(IdentityTest, TrustKeepsOneEntryPerDeviceAtTheEnd) {
  EXPECT_TRUE(runTask(Identity::trusted()).isEmpty());
  runTask(Identity::trust("key-A", "Ayşe"));
  runTask(Identity::trust("key-B", "Bora"));
  runTask(Identity::trust("key-A", "Ayşe'nin Mac'i"));

  const auto list = runTask(Identity::trusted());
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].digest, sha256Hex("key-B"));
  EXPECT_EQ(list[0].name, "Bora");
  EXPECT_EQ(list[1].digest, sha256Hex("key-A"));
  EXPECT_EQ(list[1].name, "Ayşe'nin Mac'i");
  // The key itself is never stored.
  EXPECT_FALSE(prefs()->getString("host.trusted")->contains("key-A"));

  EXPECT_TRUE(runTask(Identity::isTrusted("key-A")));
  EXPECT_TRUE(runTask(Identity::isTrusted("key-B")));
  EXPECT_FALSE(runTask(Identity::isTrusted("key-C")));
  // isTrusted hashes its argument, so passing the stored digest does not match.
  EXPECT_FALSE(runTask(Identity::isTrusted(sha256Hex("key-A"))));
}

// untrust takes a digest. An unknown digest leaves the stored text byte for byte the same, and a
// plain key matches nothing.
TEST_F(IdentityTest, UntrustRemovesByDigestAndSavesEvenWhenNothingMatches) {
  runTask(Identity::trust("key-A", "A"));
  runTask(Identity::trust("key-B", "B"));
  const QString before = *prefs()->getString("host.trusted");

  runTask(Identity::untrust(sha256Hex("key-C")));
  EXPECT_EQ(*prefs()->getString("host.trusted"), before);
  runTask(Identity::untrust("key-A"));  // a key is not a digest
  EXPECT_EQ(runTask(Identity::trusted()).size(), 2);

  runTask(Identity::untrust(sha256Hex("key-A")));
  const auto list = runTask(Identity::trusted());
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].name, "B");
  EXPECT_FALSE(runTask(Identity::isTrusted("key-A")));

  // An absent list is written as an empty array.
  storeRaw("host.trusted", "[]");
  // This leaves the entry absent. untrust must still save, writing an empty JSON array.
  runTask(prefs()->remove("host.trusted"));
  runTask(Identity::untrust(sha256Hex("key-B")));
  EXPECT_EQ(prefs()->getString("host.trusted"), std::optional<QString>("[]"));
}

// Trusting "" must not make "" trusted.
TEST_F(IdentityTest, EmptyKeyIsNeverTrustedAndDoesNotReadTheStore) {
  runTask(Identity::trust("", "empty"));
  EXPECT_FALSE(runTask(Identity::isTrusted("")));
  // A broken store would make a reading call fail; the empty key does not read it.
  storeRaw("host.trusted", "{broken");
  // Stored text that cannot be parsed would make any read throw. Getting false without an
  // exception shows the empty key returns before the store is read.
  EXPECT_FALSE(runTask(Identity::isTrusted("")));
}

TEST_F(IdentityTest, MalformedTrustedListFailsEveryListOperationAndStaysAsItIs) {
  // The shapes are: not JSON, an object, a string, an array holding a number, an entry with no
  // "h", a non-string "h", a non-string "n", and a numeric "a".
  const QString cases[] = {
      "{broken",
      "{\"h\":\"x\"}",
      "\"text\"",
      "[1]",
      "[{\"n\":\"no digest\"}]",
      "[{\"h\":5}]",
      "[{\"h\":\"x\",\"n\":7}]",
      "[{\"h\":\"x\",\"a\":12}]",
  };
  for (const QString& stored : cases) {
    SCOPED_TRACE(stored.toStdString());
    storeRaw("host.trusted", stored);
    // All four list operations must throw, and none may overwrite the stored text.
    EXPECT_ANY_THROW(runTask(Identity::trusted()));
    EXPECT_ANY_THROW(runTask(Identity::trust("key", "n")));
    EXPECT_ANY_THROW(runTask(Identity::untrust("d")));
    EXPECT_ANY_THROW(runTask(Identity::isTrusted("key")));
    EXPECT_EQ(prefs()->getString("host.trusted"), std::optional<QString>(stored));
  }
}

TEST_F(IdentityTest, MissingNameAndBadTimeReadAsDefaultsAndAreWrittenBack) {
  const QString digest = sha256Hex("key-A");
  // The first entry has an "a" that is not a time and no "n". The second has null for both.
  storeRaw("host.trusted", QString("[{\"h\":\"%1\",\"a\":\"gestern\"},{\"h\":\"x\",\"n\":null,\"a\":null}]").arg(digest));
  // One millisecond of slack, so a default time equal to now still compares as not earlier.
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  const auto list = runTask(Identity::trusted());
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].name, "?");
  EXPECT_EQ(list[1].name, "?");
  EXPECT_GE(list[0].added, before);
  // A broken time or name does not affect the digest match.
  EXPECT_TRUE(runTask(Identity::isTrusted("key-A")));

  runTask(Identity::trust("key-B", "B"));
  // Saving rewrites the whole list with the defaults filled in: three entries, "?" as the name,
  // and a local ISO time with milliseconds and no zone.
  const Json saved = *parseJson(sstr(*prefs()->getString("host.trusted")));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0]["n"], "?");
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)")
                  .match(qstr(saved[0]["a"].get<std::string>()))
                  .hasMatch());
}

// The credential store failing: the error reaches the caller, the process does not
// crash, and the message says what is wrong.
TEST(CredentialStoreFailure, DeviceKeyFailsToTheCaller) {
  // A bus on which no Secret Service is registered.
  SecretService noKeyring(SecretService::Keyring::none);
  ASSERT_TRUE(noKeyring.ok()) << noKeyring.error().toStdString();
  // Starts unlocked and is then locked, so the keyring exists but refuses access.
  SecretService locked(SecretService::Keyring::unlocked);
  ASSERT_TRUE(locked.ok()) << locked.error().toStdString();
  ASSERT_TRUE(locked.lock());

  // Removes both variables from the inherited environment, so the probe finds no session bus.
  QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
  noBus.remove("DBUS_SESSION_BUS_ADDRESS");
  noBus.remove("DISPLAY");
  struct Case {
    const char* name;
    QProcessEnvironment env;
  } cases[] = {
      {"no session bus", noBus},
      {"no Secret Service on the bus", noKeyring.environment()},
      {"keyring locked", locked.environment()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult r = runProbe(c.env);
    // A normal exit with code 2 means the probe caught the exception. Stdout stays empty, and the
    // message names the store and the key.
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("credential store: \"dev.key\"")) << r.err.toStdString();
  }
}

}  // namespace
