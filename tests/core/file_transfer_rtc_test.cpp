// Files between two real peer connections on loopback: "ctl" and "file" are
// separate SCTP streams there, and "ctl" overtakes "file", which no in-memory
// channel shows by itself.

#include <QRandomGenerator>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/protocol/control_messages.h"
#include "app/core/files/file_transfer.h"
#include "app/ui/send_item.h"
#include "base/async.h"
#include "tests/core/held_disk.h"
#include "tests/core/scratch_folders.h"
#include "tests/support/peer_pair.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using test::PeerPair;
using test::runTask;
using test::ScratchFolders;
using test::waitUntil;

// One side of the session: its "ctl" and "file" channels and its transfer,
// wired as the sessions wire them.
struct Side {
  std::shared_ptr<rtc::DataChannel> ctl;
  std::shared_ptr<rtc::DataChannel> file;
  std::unique_ptr<FileTransfer> files;
  QList<FileProgress> published;

  // beforeWrite: called on the writing thread before each write (a disk the test holds).
  void wire(const IncomingFolders& folders, std::function<void()> beforeWrite = {}) {
    FileTransfer::Options options;
    options.folders = folders;
    options.beforeWrite = std::move(beforeWrite);
    files = std::make_unique<FileTransfer>(
        [this](const Json& m) {
          if (ctl->readyState() == rtc::DataChannelState::open) ctl->sendText(control::encode(m));
        },
        options);
    files->setChannel(file);
    FileTransfer* transfer = files.get();
    QObject::connect(file.get(), &rtc::DataChannel::binaryMessage, transfer, &FileTransfer::onChunk);
    QObject::connect(ctl.get(), &rtc::DataChannel::textMessage, transfer, [transfer](const QString& text) {
      if (auto m = control::parse(text)) spawn(transfer->onControl(*m), QStringLiteral("file control"));
    });
    QObject::connect(transfer, &FileTransfer::received, [this](const FileProgress& f) { published << f; });
  }
};

QByteArray randomBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (char& c : bytes) c = char(random.generate());
  return bytes;
}

struct Way {
  const char* what;
  bool waitForEachAnswer;  // as the host's card sends picked files
};

class FilesOverARealConnection : public ::testing::TestWithParam<Way> {};

// Opens the host's "ctl" and "file" channels and takes the viewer's ends.
void openChannels(PeerPair& pair, Side& host, Side& viewer) {
  for (const char* label : {"ctl", "file"}) {
    rtc::DataChannelInit init;
    init.ordered = true;
    init.protocol = QStringLiteral("sctp");
    (QLatin1String(label) == QLatin1String("ctl") ? host.ctl : host.file) =
        runTask(pair.host->createDataChannel(QString::fromLatin1(label), init));
  }
  pair.negotiate();
  ASSERT_TRUE(pair.waitConnected());
  ASSERT_TRUE(waitUntil([&] {
    if (pair.viewerChannels.size() != 2) return false;
    for (const auto& c : pair.viewerChannels)
      if (c->readyState() != rtc::DataChannelState::open) return false;
    return host.ctl->readyState() == rtc::DataChannelState::open &&
           host.file->readyState() == rtc::DataChannelState::open;
  }));
  for (const auto& c : pair.viewerChannels) (c->label() == QLatin1String("ctl") ? viewer.ctl : viewer.file) = c;
}

TEST_P(FilesOverARealConnection, ThreeFilesBackToBackArriveByteIdenticalAndConfirmed) {
  PeerPair pair;
  Side host, viewer;
  openChannels(pair, host, viewer);
  if (HasFatalFailure()) return;

  ScratchFolders scratch;
  host.wire(scratch.folders());
  viewer.wire(scratch.folders());

  // Three picked files of a few MB, read from disk as the card reads them.
  QTemporaryDir picked;
  QList<QByteArray> contents;
  QList<SendItem> items;
  for (int i = 0; i < 3; ++i) {
    contents << randomBytes(3000000, quint32(40 + i));
    const QString path = picked.filePath(QStringLiteral("parça %1.bin").arg(i + 1));
    ASSERT_TRUE(ScratchFolders::write(path, contents.last()));
    items << SendItem::fromPath(path);
  }
  for (const SendItem& item : items) {
    if (GetParam().waitForEachAnswer)
      EXPECT_TRUE(runTask(host.files->sendConfirmed(item.name, item.size, item.open()), std::chrono::minutes(2)));
    else
      EXPECT_TRUE(runTask(host.files->send(item.name, item.size, item.open()), std::chrono::minutes(2)));
  }
  ASSERT_TRUE(waitUntil([&] { return viewer.published.size() == 3; }, std::chrono::minutes(2)));
  ASSERT_TRUE(waitUntil([&] { return host.files->outgoing()->done; })) << "the last file is confirmed";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(viewer.published[i].name, items[i].name);
    EXPECT_EQ(viewer.published[i].got, 3000000);
    EXPECT_TRUE(ScratchFolders::contents(*viewer.published[i].path) == contents[i]) << "the file differs";
  }
  pair.close();
}

INSTANTIATE_TEST_SUITE_P(FileTransfer, FilesOverARealConnection,
                         ::testing::Values(Way{"eachAfterItsAnswer", true}, Way{"withoutWaiting", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The receiver's disk takes nothing for a while: the sender stops a bounded
// way ahead of it, the receiver's event loop runs on, and once the disk moves
// the file arrives whole. A watchdog releases the disk should the event loop
// never come back, so that the test fails instead of hanging.
TEST(FilesOverARealConnectionOntoASlowDisk, TheSenderWaitsAndTheEventLoopRuns) {
  PeerPair pair;
  Side host, viewer;
  openChannels(pair, host, viewer);
  if (HasFatalFailure()) return;

  ScratchFolders scratch;
  test::HeldDisk disk(std::chrono::seconds(90));
  host.wire(scratch.folders());
  viewer.wire(scratch.folders(), disk.gate());
  const auto releaseFirst = disk.releaseOnExit();  // before the transfers go

  constexpr qsizetype kTotal = 40 << 20;
  const QByteArray content = randomBytes(kTotal, 77);
  std::optional<bool> result;
  spawn([](FileTransfer* files, QByteArray bytes, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await files->sendConfirmed(QStringLiteral("yavaş disk.bin"), bytes.size(),
                                         SendItem::fromBytes(QStringLiteral("x"), bytes).open());
  }(host.files.get(), content, &result), QStringLiteral("send"));

  const auto sent = [&] { return host.files->outgoing() ? host.files->outgoing()->got : 0; };
  ASSERT_TRUE(waitUntil([&] { return sent() >= FileTransfer::kAheadOfDiskBytes; }, std::chrono::minutes(2)));
  // Everything the sender let go arrives and waits for the disk.
  ASSERT_TRUE(waitUntil([&] { return viewer.files->incoming() && viewer.files->incoming()->got == sent(); },
                        std::chrono::minutes(2)));
  std::optional<bool> heldWhenItCame;
  QTimer::singleShot(0, [&] { heldWhenItCame = disk.held(); });
  ASSERT_TRUE(waitUntil([&] { return heldWhenItCame.has_value(); }));
  EXPECT_TRUE(*heldWhenItCame) << "the event loop waited for the disk";
  EXPECT_LE(sent(), FileTransfer::kAheadOfDiskBytes + FileTransfer::kSliceBytes) << "the sender went on";
  EXPECT_LE(viewer.files->unwrittenBytes(), FileTransfer::kAheadOfDiskBytes + FileTransfer::kSliceBytes);
  EXPECT_FALSE(result.has_value());

  disk.release();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::minutes(2)));
  EXPECT_TRUE(*result);
  ASSERT_EQ(viewer.published.size(), 1);
  EXPECT_TRUE(ScratchFolders::contents(*viewer.published[0].path) == content) << "the file differs";
  pair.close();
}

}  // namespace
}  // namespace kelo
