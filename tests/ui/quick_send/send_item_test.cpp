// The files the quick-send page sends: from a path, from memory, from a drop
// and from the file picker.
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/ui/send_item.h"
#include "tests/support/event_loop.h"
#include "tests/support/qt_printers.h"

namespace kelo::test {
namespace {

// Drains an async byte stream into a list. begin and each increment are awaited, so the blocks are
// collected in order until end. An exception thrown by the stream leaves the task.
QCoro::Task<QList<QByteArray>> blocksOf(FileTransfer::ByteStream stream) {
  QList<QByteArray> out;
  for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) out << *it;
  co_return out;
}

// runTask drives the task to its end and returns the blocks of one new open of the item.
QList<QByteArray> read(const SendItem& item) { return runTask(blocksOf(item.open())); }

class SendItemTest : public ::testing::Test {
 protected:
  // Clears the picker after each test so a picker set by one test cannot reach the next.
  void TearDown() override { SendItem::setPicker({}); }

  // Writes into the temporary directory, which goes away with the fixture. A failed open fails the
  // test, but the path is returned anyway.
  QString write(const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(SendItemTest, AFileIsReadAgainOnEveryOpenInBlocksOfOneMessage) {
  QByteArray content(200000, Qt::Uninitialized);
  // Byte i holds i*7 cut to a char, so neighbouring bytes differ and a block that is repeated or
  // out of order breaks the equality.
  for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7);
  const SendItem item = SendItem::fromPath(write(QStringLiteral("veri.bin"), content));
  EXPECT_EQ(item.name, QStringLiteral("veri.bin"));
  EXPECT_EQ(item.size, 200000);
  // Two rounds check that each open starts again from the first byte and does not carry on where
  // the last read stopped.
  for (int round = 0; round < 2; ++round) {
    const QList<QByteArray> blocks = read(item);
    QByteArray all;
    for (const QByteArray& b : blocks) {
      // No block may be larger than FileTransfer::kSliceBytes, so 200000 bytes arrive in at least
      // ceil(200000 / kSliceBytes) blocks.
      EXPECT_LE(b.size(), FileTransfer::kSliceBytes);
      all += b;
    }
    EXPECT_EQ(all, content);
  }
}

TEST_F(SendItemTest, AnEmptyFileGivesNoBlocks) {
  const SendItem item = SendItem::fromPath(write(QStringLiteral("boş"), {}));
  EXPECT_EQ(item.size, 0);
  EXPECT_TRUE(read(item).isEmpty());
}

TEST_F(SendItemTest, AFileThatIsGoneWhenItsTurnComesFailsItsStream) {
  const QString path = write(QStringLiteral("gidecek.txt"), "abc");
  const SendItem item = SendItem::fromPath(path);
  // The size was already taken when the item was made; only the read, after the file is removed,
  // must throw.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_THROW(read(item), std::exception);
}

TEST_F(SendItemTest, BytesInMemory) {
  const SendItem item = SendItem::fromBytes(QStringLiteral("not.txt"), "merhaba");
  EXPECT_EQ(item.name, QStringLiteral("not.txt"));
  EXPECT_EQ(item.size, 7);
  EXPECT_EQ(read(item), QList<QByteArray>{"merhaba"});
  EXPECT_EQ(read(item), QList<QByteArray>{"merhaba"});
  // Empty bytes give no blocks at all, not one empty block.
  EXPECT_TRUE(read(SendItem::fromBytes(QStringLiteral("boş"), {})).isEmpty());
}

TEST_F(SendItemTest, ADropGivesItsLocalFilesInOrder) {
  const QString b = write(QStringLiteral("b.txt"), "bb");
  const QString a = write(QStringLiteral("a.txt"), "a");
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("klasör")));
  QMimeData drop;
  // Only local files pass: the https URL and the folder are dropped. The drop's own order, b
  // before a, is kept and not sorted by name.
  drop.setUrls({QUrl::fromLocalFile(b), QUrl(QStringLiteral("https://example.com/c.txt")),
                QUrl::fromLocalFile(dir.filePath(QStringLiteral("klasör"))), QUrl::fromLocalFile(a)});
  const QList<SendItem> items = SendItem::fromDrop(drop);
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].name, QStringLiteral("b.txt"));
  EXPECT_EQ(items[0].size, 2);
  EXPECT_EQ(items[1].name, QStringLiteral("a.txt"));
  EXPECT_EQ(read(items[1]), QList<QByteArray>{"a"});
}

TEST_F(SendItemTest, ThePickerIsAskedWithItsTitleAndGivesItemsInItsOrder) {
  const QString one = write(QStringLiteral("bir.txt"), "1");
  const QString two = write(QStringLiteral("iki.txt"), "22");
  QString askedTitle;
  // The picker records the title it is given and returns the paths in the reverse of the order
  // they were written.
  SendItem::setPicker([&](QWidget*, QString title) -> QCoro::Task<QStringList> {
    askedTitle = title;
    co_return QStringList{two, one};
  });
  const QList<SendItem> items = runTask(SendItem::pick(nullptr));
  EXPECT_EQ(askedTitle, QStringLiteral("Gönderilecek dosyalar"));
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].name, QStringLiteral("iki.txt"));
  EXPECT_EQ(items[0].size, 2);
  EXPECT_EQ(items[1].name, QStringLiteral("bir.txt"));

  // A picker that returns no paths gives no items.
  SendItem::setPicker([](QWidget*, QString) -> QCoro::Task<QStringList> { co_return QStringList{}; });
  EXPECT_TRUE(runTask(SendItem::pick(nullptr)).isEmpty());
}

}  // namespace
}  // namespace kelo::test
