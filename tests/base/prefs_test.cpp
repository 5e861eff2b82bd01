/*
 * Tests Prefs against a real file in a fresh temporary directory. Values must read back after the
 * file is reread, credential keys must never be written, and an unwritable or malformed file must
 * surface as StoreError without being overwritten. Prefs::useFile points the store at a path and
 * is called again so that a fresh instance rereads it. The fixture resets it to an empty path
 * afterwards, so no later test sees this file.
 */
#include "base/prefs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/qt_test_main.h"

using namespace kelo;
using kelo::test::runTask;

namespace {

struct PrefsTest : ::testing::Test {
  QTemporaryDir dir;
  QString path;
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("prefs.ini");
    Prefs::useFile(path);
  }
  void TearDown() override { Prefs::useFile({}); }
  // Prefs::instance() is a task; runTask drives it to completion and yields the instance for the
  // current file.
  Prefs* prefs() { return runTask(Prefs::instance()); }
};

TEST_F(PrefsTest, TextSurvivesTheFileAsWritten) {
  // The values cover an empty string, commas, quotes, leading and trailing spaces, escapes, an
  // @-prefix, a word that looks boolean and a character outside the BMP. Each one must come back
  // exactly as stored.
  const QString cases[] = {
      "",
      "plain",
      R"([{"h":"ab","n":"Ayşe, \"Mac\"; ğüşiöç","a":"2026-03-01T14:05:09.120"}])",
      "a,b,c",
      "@ByteArray(x)",
      "  spaces around  ",
      "line\nbreak\ttab\\backslash",
      "true",
      "😀",
  };
  for (const QString& value : cases) {
    runTask(prefs()->setString("recents.v1", value));
    // A new instance rereads the file as a restarted program would.
    Prefs::useFile(path);
    EXPECT_EQ(prefs()->getString("recents.v1"), std::optional<QString>(value)) << value.toStdString();
  }
}

TEST_F(PrefsTest, BooleansAbsenceAndRemoval) {
  EXPECT_FALSE(prefs()->getBool("perm.asked").has_value());
  EXPECT_FALSE(prefs()->contains("perm.asked"));
  runTask(prefs()->setBool("perm.asked", true));
  Prefs::useFile(path);
  EXPECT_EQ(prefs()->getBool("perm.asked"), std::optional<bool>(true));
  runTask(prefs()->setBool("perm.asked", false));
  EXPECT_EQ(prefs()->getBool("perm.asked"), std::optional<bool>(false));
  runTask(prefs()->remove("perm.asked"));
  EXPECT_FALSE(prefs()->contains("perm.asked"));
  // Removing a key that was never set does not throw.
  runTask(prefs()->remove("never.there"));

  runTask(prefs()->setString("host.id", "123456789"));
  // A stored text that is not a boolean is an error, not a nullopt.
  EXPECT_THROW(prefs()->getBool("host.id"), StoreError);
}

TEST_F(PrefsTest, CredentialsAreRefused) {
  for (const char* key : {"dev.key", "host.token", "acct.token"}) {
    EXPECT_THROW(runTask(prefs()->setString(key, "secret")), StoreError) << key;
    EXPECT_FALSE(prefs()->contains(key));
  }
  QFile f(path);
  // Passes both when the file was never created and when it holds no trace of the refused value.
  EXPECT_FALSE(f.exists() && f.open(QIODevice::ReadOnly) && f.readAll().contains("secret"));
}

TEST_F(PrefsTest, UnwritableLocationFailsTheWrite) {
  // A regular file where the directory should be: not even root can write there.
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Prefs::useFile(dir.filePath("blocker/prefs.ini"));
  EXPECT_THROW(runTask(prefs()->setString("host.id", "1")), StoreError);
  EXPECT_THROW(runTask(prefs()->setBool("perm.asked", true)), StoreError);
}

TEST_F(PrefsTest, BrokenFileFailsReadsAndWritesAndIsLeftAlone) {
  // The section header lacks its ']'.
  const QByteArray broken("[General\nhost.id=123456789\n");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(broken);
  f.close();
  EXPECT_THROW(prefs()->getString("host.id"), StoreError);
  EXPECT_THROW(prefs()->getBool("perm.asked"), StoreError);
  EXPECT_THROW(runTask(prefs()->setString("host.id", "1")), StoreError);
  EXPECT_THROW(runTask(prefs()->remove("host.id")), StoreError);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The broken file is still byte for byte what the test wrote.
  EXPECT_EQ(f.readAll(), broken);
  f.close();

  // Repaired by hand: usable again.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("[General]\nhost.id=123456789\n");
  f.close();
  // There is no useFile between the repair and this read: the same instance picks up the repaired
  // contents.
  EXPECT_EQ(prefs()->getString("host.id"), std::optional<QString>("123456789"));
  runTask(prefs()->setString("host.id", "987654321"));
  EXPECT_EQ(prefs()->getString("host.id"), std::optional<QString>("987654321"));
}

}  // namespace
