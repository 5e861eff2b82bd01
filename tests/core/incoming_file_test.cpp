// The incoming-file sink: where received files land and under which name. A
// name comes from the peer, so nothing in it may reach outside the folder or
// write through anything that is already there.
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/core/files/incoming_file.h"
#include "tests/core/private_mounts.h"
#include "tests/core/scratch_folders.h"
#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

using test::ScratchFolders;

// Opens, writes and closes a received file; returns its name inside the folder.
QString receive(const ScratchFolders& scratch, const QString& name, const QByteArray& bytes = "data") {
  // Each step must succeed. The file must sit directly in the downloads folder and hold exactly
  // the bytes sent. Only the file name is returned, so cases compare names.
  IncomingFile file = openIncomingFile(name, scratch.folders());
  EXPECT_TRUE(file.add(bytes));
  EXPECT_TRUE(file.close());
  const QFileInfo info(file.path());
  EXPECT_EQ(info.absolutePath(), scratch.downloadsFolder()) << "the file stays inside the folder";
  EXPECT_EQ(ScratchFolders::contents(file.path()), bytes);
  return info.fileName();
}

// A case's description as a test name.
template <typename Info>
std::string caseName(const Info& info) {
  // Test-parameter names may contain only letters, digits and '_', so each other byte becomes '_'.
  // For example, "non-ASCII kept" becomes "non_ASCII_kept". The cast keeps negative chars out of
  // isalnum.
  std::string name = info.param.what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// sent is the name the peer gives; saved is the name the file must get.
struct NameCase {
  const char* what;
  QString sent;
  QString saved;
};

class SafeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNames, StayInsideTheFolder) {
  ScratchFolders scratch;
  EXPECT_EQ(receive(scratch, GetParam().sent), GetParam().saved);
  // The scratch root must still hold only Downloads, so nothing escaped beside it.
  EXPECT_EQ(ScratchFolders::entries(scratch.root.path()), QStringList{QStringLiteral("Downloads")})
      << "nothing lands beside the folder";
}

// Each unsafe character becomes exactly one '_' instead of being dropped. For example,
// "../../etc/passwd" becomes the single name ".._.._etc_passwd". A character outside the BMP
// counts as one character, giving "x_y" rather than two underscores, and the emoji is kept.
INSTANTIATE_TEST_SUITE_P(
    IncomingFile, SafeNames,
    ::testing::Values(NameCase{"plain", QStringLiteral("rapor.pdf"), QStringLiteral("rapor.pdf")},
                      NameCase{"non-ASCII kept", QStringLiteral("çiçek ğüş.png"), QStringLiteral("çiçek ğüş.png")},
                      NameCase{"slash", QStringLiteral("a/b.txt"), QStringLiteral("a_b.txt")},
                      NameCase{"parent steps", QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
                      NameCase{"absolute path", QStringLiteral("/etc/passwd"), QStringLiteral("_etc_passwd")},
                      NameCase{"colon", QStringLiteral("a:b"), QStringLiteral("a_b")},
                      NameCase{"backslashes", QStringLiteral("C:\\Users\\x.txt"), QStringLiteral("C__Users_x.txt")},
                      NameCase{"wildcards and quotes", QStringLiteral("*?\"<>|.txt"), QStringLiteral("______.txt")},
                      NameCase{"NUL", QStringLiteral("x") + QChar(0) + QStringLiteral("y"), QStringLiteral("x_y")},
                      NameCase{"control characters", QStringLiteral("a\nb\tc\x7f\x1b") + QChar(0x85),
                               QStringLiteral("a_b_c___")},
                      NameCase{"only a NUL", QString(QChar(0)), QStringLiteral("_")},
                      // Format characters would disguise the name: "\u202Egpj.sh" shows as "hs.jpg".
                      NameCase{"right-to-left override", QString(QChar(0x202E)) + QStringLiteral("gpj.sh"),
                               QStringLiteral("_gpj.sh")},
                      NameCase{"bidirectional isolates", QString(QChar(0x2067)) + QStringLiteral("a") + QChar(0x2069),
                               QStringLiteral("_a_")},
                      NameCase{"zero width", QStringLiteral("a") + QChar(0x200B) + QStringLiteral("b") + QChar(0x200D) +
                                                 QChar(0xFEFF),
                               QStringLiteral("a_b__")},
                      NameCase{"format character beyond the basic plane",
                               QStringLiteral("x") + QString::fromUcs4(U"\U000E0041") + QStringLiteral("y"),
                               QStringLiteral("x_y")},
                      NameCase{"letters beyond the basic plane stay", QString::fromUcs4(U"\U0001F600.txt"),
                               QString::fromUcs4(U"\U0001F600.txt")}),
    caseName<::testing::TestParamInfo<NameCase>>);

// kind says what already occupies existing before the receive.
struct ClashCase {
  const char* what;
  QString existing;
  enum Kind { file, directory, linkToFile, danglingLink } kind;
  QString sent;
  QStringList saved;  // successive receives of `sent`
};

class ClashingNames : public ::testing::TestWithParam<ClashCase> {};

TEST_P(ClashingNames, TakeTheNextFreeNameAndTouchNothingThere) {
  const ClashCase& c = GetParam();
  ScratchFolders scratch;
  ASSERT_TRUE(QDir().mkpath(scratch.downloadsFolder()));
  // there is the occupied path. victim lies outside the downloads folder and is the target of the
  // planted links.
  const QString there = scratch.downloadsFolder() + QLatin1Char('/') + c.existing;
  const QString victim = scratch.root.path() + QStringLiteral("/victim");
  switch (c.kind) {
    case ClashCase::file:
      ASSERT_TRUE(ScratchFolders::write(there, "old"));
      break;
    case ClashCase::directory:
      ASSERT_TRUE(QDir().mkdir(there));
      break;
    case ClashCase::linkToFile:
      ASSERT_TRUE(ScratchFolders::write(victim, "victim"));
      ASSERT_EQ(::symlink(victim.toUtf8().constData(), there.toUtf8().constData()), 0);
      break;
    case ClashCase::danglingLink:
      ASSERT_EQ(::symlink(victim.toUtf8().constData(), there.toUtf8().constData()), 0);
      break;
  }
  // Each receive in turn must take the next number, because the earlier ones are now taken.
  for (const QString& expected : c.saved) EXPECT_EQ(receive(scratch, c.sent, "new"), expected);

  switch (c.kind) {
    case ClashCase::file:
      EXPECT_EQ(ScratchFolders::contents(there), "old");
      break;
    case ClashCase::directory:
      EXPECT_TRUE(ScratchFolders::entries(there).isEmpty());
      break;
    case ClashCase::linkToFile:
      EXPECT_EQ(ScratchFolders::contents(victim), "victim") << "nothing is written through a planted link";
      break;
    case ClashCase::danglingLink:
      EXPECT_FALSE(QFileInfo::exists(victim)) << "a dangling link does not create its target";
      break;
  }
}

// The number goes before the last dot ("arsiv.tar (1).gz"), while a leading-dot name gets it at
// the end. A clash is judged after sanitising, and a dangling link counts as taken.
INSTANTIATE_TEST_SUITE_P(
    IncomingFile, ClashingNames,
    ::testing::Values(
        ClashCase{"file", QStringLiteral("rapor.pdf"), ClashCase::file, QStringLiteral("rapor.pdf"),
                  {QStringLiteral("rapor (1).pdf"), QStringLiteral("rapor (2).pdf")}},
        ClashCase{"dot file", QStringLiteral(".profile"), ClashCase::file, QStringLiteral(".profile"),
                  {QStringLiteral(".profile (1)")}},
        ClashCase{"sanitised clash", QStringLiteral("a_b.txt"), ClashCase::file, QStringLiteral("a/b.txt"),
                  {QStringLiteral("a_b (1).txt")}},
        ClashCase{"last dot splits", QStringLiteral("arsiv.tar.gz"), ClashCase::file, QStringLiteral("arsiv.tar.gz"),
                  {QStringLiteral("arsiv.tar (1).gz")}},
        ClashCase{"directory", QStringLiteral("docs"), ClashCase::directory, QStringLiteral("docs"),
                  {QStringLiteral("docs (1)")}},
        ClashCase{"link to a file", QStringLiteral("notes.txt"), ClashCase::linkToFile, QStringLiteral("notes.txt"),
                  {QStringLiteral("notes (1).txt")}},
        ClashCase{"dangling link", QStringLiteral("notes.txt"), ClashCase::danglingLink, QStringLiteral("notes.txt"),
                  {QStringLiteral("notes (1).txt")}}),
    caseName<::testing::TestParamInfo<ClashCase>>);

// Many files of one name: the next number is found without trying every
// number already taken (a peer sending thousands of "same.txt" made each
// receive try them all, one file-system call each).
TEST(IncomingFile, TheNextFreeNumberIsFoundWithoutTryingEveryTakenOne) {
  ScratchFolders scratch;
  ASSERT_TRUE(QDir().mkpath(scratch.downloadsFolder()));
  ASSERT_TRUE(ScratchFolders::write(scratch.downloadsFolder() + QStringLiteral("/same.txt"), "0"));
  // Fills "same (1).txt" through "same (300).txt" beside the plain name.
  for (int n = 1; n <= 300; ++n)
    ASSERT_TRUE(ScratchFolders::write(scratch.downloadsFolder() + QStringLiteral("/same (%1).txt").arg(n), "n"));
  for (int n = 301; n <= 303; ++n) {
    const qint64 before = incomingNameProbes();
    EXPECT_EQ(receive(scratch, QStringLiteral("same.txt"), "new"), QStringLiteral("same (%1).txt").arg(n));
    // incomingNameProbes counts name checks. Each receive may use at most three, however many
    // numbers are taken.
    EXPECT_LE(incomingNameProbes() - before, 3);
  }
}

// A peer chooses the names already in the folder: a number there as high as
// a number can be must not leave the plain name without a number to give.
TEST(IncomingFile, AHugeNumberAlreadyThereDoesNotBlockTheName) {
  struct Case {
    const char* what;
    QString there;
    QString saved;
  };
  // Numbers at or above the int range must not stop "a.txt" from getting " (1)". An ordinary 41
  // must give 42, so the next number follows the highest one present.
  const QList<Case> cases = {
      {"the highest int", QStringLiteral("a (2147483647).txt"), QStringLiteral("a (1).txt")},
      {"past the highest int", QStringLiteral("a (2147483648).txt"), QStringLiteral("a (1).txt")},
      {"the highest int64", QStringLiteral("a (9223372036854775807).txt"), QStringLiteral("a (1).txt")},
      {"an ordinary high one", QStringLiteral("a (41).txt"), QStringLiteral("a (42).txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolders scratch;
    // Nothing clashes yet, so the peer's name is kept as sent.
    ASSERT_EQ(receive(scratch, c.there, "peer"), c.there);
    ASSERT_EQ(receive(scratch, QStringLiteral("a.txt"), "one"), QStringLiteral("a.txt"));
    EXPECT_EQ(receive(scratch, QStringLiteral("a.txt"), "two"), c.saved);
    EXPECT_EQ(ScratchFolders::contents(scratch.downloadsFolder() + QLatin1Char('/') + c.saved), "two");
  }
}

TEST(IncomingFile, NamesThatCannotBeAFileFailAndLeaveNothing) {
  // Empty, ".", "..", 300 ASCII bytes and 400 UTF-8 bytes: both long ones exceed the 255-byte name
  // limit of common Linux file systems.
  const QList<QString> names = {QString(), QStringLiteral("."), QStringLiteral(".."), QString(300, QLatin1Char('a')),
                                QString(200, QChar(0x015F))};  // 400 bytes in UTF-8
  for (const QString& name : names) {
    SCOPED_TRACE(name.left(20).toStdString());
    ScratchFolders scratch;
    EXPECT_THROW(openIncomingFile(name, scratch.folders()), IncomingFileError);
    // A refused name must not leave a partial file behind.
    EXPECT_TRUE(ScratchFolders::entries(scratch.downloadsFolder()).isEmpty());
  }
}

// After discard the file is gone. Later writes report false with an error text instead of
// recreating the file.
TEST(IncomingFile, WriteErrorsAreReportedAndDiscardRemovesTheFile) {
  ScratchFolders scratch;
  IncomingFile file = openIncomingFile(QStringLiteral("x.bin"), scratch.folders());
  const QString path = file.path();
  ASSERT_TRUE(file.add("partial"));
  file.discard();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(file.add("more"));
  EXPECT_FALSE(file.errorString().isEmpty());
}

// ---- the folder ----

TEST(IncomingFolder, IsMadeInsideTheDownloadsDirectoryWithItsParents) {
  ScratchFolders scratch;
  // None of these parents exist yet. incomingFolder must create them and KeloRemote inside, and
  // must not touch the temporary fallback.
  const QString downloads = scratch.root.path() + QStringLiteral("/home/user/Downloads");
  EXPECT_EQ(incomingFolder({downloads, scratch.temp()}), downloads + QStringLiteral("/KeloRemote"));
  EXPECT_TRUE(QFileInfo(downloads + QStringLiteral("/KeloRemote")).isDir());
  EXPECT_FALSE(QFileInfo::exists(scratch.tempFolder()));
}

struct FallbackCase {
  const char* what;
  // none means no downloads path. folderIsAFile puts a file where KeloRemote belongs. readOnly
  // mounts a read-only tmpfs over Downloads.
  enum Kind { none, downloadsIsAFile, folderIsAFile, readOnly } kind;
};

class FolderFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FolderFallback, UsesTheTemporaryDirectory) {
  ScratchFolders scratch;
  IncomingFolders folders = scratch.folders();
  // Constructed only in the read-only case.
  std::optional<test::TmpfsMount> mount;
  switch (GetParam().kind) {
    case FallbackCase::none:
      folders.downloads = QString();
      break;
    case FallbackCase::downloadsIsAFile:
      ASSERT_TRUE(ScratchFolders::write(scratch.downloads(), "x"));
      break;
    case FallbackCase::folderIsAFile:
      ASSERT_TRUE(QDir().mkpath(scratch.downloads()));
      ASSERT_TRUE(ScratchFolders::write(scratch.downloadsFolder(), "x"));
      break;
    case FallbackCase::readOnly:
      ASSERT_TRUE(QDir().mkpath(scratch.downloads()));
      mount.emplace(scratch.downloads(), QStringLiteral("ro,size=64k"));
      // If the mount cannot be made, the case is skipped instead of failed.
      if (!mount->error().isEmpty()) GTEST_SKIP() << mount->error().toStdString();
      break;
  }
  EXPECT_EQ(incomingFolder(folders), scratch.tempFolder());
  IncomingFile file = openIncomingFile(QStringLiteral("a.txt"), folders);
  EXPECT_EQ(QFileInfo(file.path()).absolutePath(), scratch.tempFolder());
  struct stat info {};
  ASSERT_EQ(::stat(scratch.tempFolder().toUtf8().constData(), &info), 0);
  // The fallback folder must have mode exactly 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "others may not look into it";
}

INSTANTIATE_TEST_SUITE_P(IncomingFile, FolderFallback,
                         ::testing::Values(FallbackCase{"none", FallbackCase::none},
                                           FallbackCase{"downloadsIsAFile", FallbackCase::downloadsIsAFile},
                                           FallbackCase{"folderIsAFile", FallbackCase::folderIsAFile},
                                           FallbackCase{"readOnly", FallbackCase::readOnly}),
                         caseName<::testing::TestParamInfo<FallbackCase>>);

TEST(IncomingFolder, RefusesATemporaryFolderThatIsNotPrivatelyOurs) {
  enum Kind { link, otherOwner, file };
  // The temporary folder is planted as a link elsewhere, as a directory owned by another uid, or
  // as a plain file. Opening must throw and write nothing into elsewhere.
  for (Kind kind : {link, otherOwner, file}) {
    SCOPED_TRACE(kind);
    ScratchFolders scratch;
    ASSERT_TRUE(QDir().mkpath(scratch.temp()));
    const QString elsewhere = scratch.root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    switch (kind) {
      case link:
        ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), scratch.tempFolder().toUtf8().constData()), 0);
        break;
      case otherOwner:
        ASSERT_TRUE(QDir().mkdir(scratch.tempFolder()));
        if (::chown(scratch.tempFolder().toUtf8().constData(), 4242, 4242) != 0) GTEST_SKIP() << "chown needs root";
        break;
      case file:
        ASSERT_TRUE(ScratchFolders::write(scratch.tempFolder(), "x"));
        break;
    }
    // An empty downloads path forces the temporary-folder route.
    EXPECT_THROW(openIncomingFile(QStringLiteral("a.txt"), {QString(), scratch.temp()}), IncomingFileError);
    EXPECT_TRUE(ScratchFolders::entries(elsewhere).isEmpty());
  }
}

}  // namespace
}  // namespace kelo
