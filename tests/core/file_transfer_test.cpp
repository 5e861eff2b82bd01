// FileTransfer on both sides: the sender's slicing, flow control and failures
// on an in-memory "file" channel; the receiver's ordering rules driven message
// by message; and two transfers joined by in-memory "ctl" and "file" channels.
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <limits>

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "app/core/files/file_transfer.h"
#include "tests/core/receive_failures.h"
#include "base/async.h"
#include "tests/core/file_messages.h"
#include "tests/core/held_disk.h"
#include "tests/core/joined_transfers.h"
#include "tests/core/private_mounts.h"
#include "tests/core/scratch_folders.h"
#include "tests/support/fake_data_channel.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using rtc::DataChannelState;
using test::FakeDataChannel;
using test::JoinedTransfers;
using test::MeteredChannel;
using test::runTask;
using test::ScratchFolders;
using test::waitUntil;
using ByteStream = FileTransfer::ByteStream;
using namespace test::files;

constexpr qint64 kSlice = FileTransfer::kSliceBytes;

// `total` bytes of noise in blocks of `blockSize`, made as they are read; the
// same seed gives the same bytes.
ByteStream noise(qint64 total, qint64 blockSize, quint32 seed) {
  QRandomGenerator random(seed);
  for (qint64 done = 0; done < total; done += blockSize) {
    QByteArray block(qMin(blockSize, total - done), Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (qsizetype i = block.size() / 4 * 4; i < block.size(); ++i) block[i] = char(random.generate());
    co_yield block;
  }
}

QByteArray noiseBytes(qint64 total, qint64 blockSize, quint32 seed) {
  return runTask([](qint64 t, qint64 b, quint32 s) -> QCoro::Task<QByteArray> {
    QByteArray all;
    auto stream = noise(t, b, s);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) all += *it;
    co_return all;
  }(total, blockSize, seed));
}

QList<qsizetype> sizes(const QList<QByteArray>& messages) {
  QList<qsizetype> out;
  for (const QByteArray& m : messages) out << m.size();
  return out;
}

// ---- sending, on a lone channel that records what is sent ----

class Sending : public ::testing::Test {
 protected:
  Sending() : files([this](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }) {
    channel->recordSent = true;
    channel->setState(DataChannelState::open);
    files.setChannel(channel);
  }
  QList<Json> controlTypes() const {
    QList<Json> types;
    for (const Json& m : ctlOut) types << m["t"];
    return types;
  }

  std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>(QStringLiteral("file"));
  QList<Json> ctlOut;
  FileTransfer files;
};

TEST_F(Sending, CutsBlocksIntoSlicesThatNeverSpanTwoBlocks) {
  struct Case {
    QList<qsizetype> blocks;
    QList<qsizetype> messages;
  };
  const QList<Case> cases = {
      {{200000}, {kSlice, kSlice, kSlice, 3392}},
      {{10, kSlice + 1, 3}, {10, kSlice, 1, 3}},
      {{kSlice, kSlice}, {kSlice, kSlice}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    channel->sent.clear();
    ctlOut.clear();
    QList<QByteArray> blocks;
    QByteArray whole;
    for (qsizetype n : c.blocks) {
      blocks << QByteArray(n, char('a' + blocks.size()));
      whole += blocks.last();
    }
    ASSERT_TRUE(runTask(files.send(QStringLiteral("r.bin"), whole.size(), blocksOf(blocks))));
    EXPECT_EQ(sizes(channel->sentBinaries()), c.messages);
    EXPECT_EQ(channel->sentBinaries().join(), whole);
    ASSERT_EQ(ctlOut.size(), 2);
    EXPECT_EQ(ctlOut[0], fs("r.bin", whole.size()));
    EXPECT_EQ(ctlOut[1], fe(whole.size())) << "\"fe\" counts what went out";
    EXPECT_EQ(files.outgoing()->got, whole.size());
    EXPECT_FALSE(files.outgoing()->done) << "done only when the receiver confirms";
    EXPECT_FALSE(files.outgoing()->failure);
  }
}

TEST_F(Sending, IsDoneOnlyWhenConfirmed) {
  EXPECT_TRUE(runTask(files.onControl(fok("x", 1, 1)))) << "a confirmation without a send is harmless";
  ASSERT_TRUE(runTask(files.send(QStringLiteral("a"), 3, blocksOf({"abc"}))));
  EXPECT_FALSE(files.outgoing()->done);
  EXPECT_TRUE(runTask(files.onControl(fok("a", 3, 3))));
  EXPECT_TRUE(files.outgoing()->done);
  EXPECT_FALSE(files.incoming()) << "confirming a send says nothing about receiving";
}

TEST_F(Sending, RefusesAtOnceWithoutAnOpenChannel) {
  ASSERT_TRUE(runTask(files.send(QStringLiteral("first"), 1, blocksOf({"1"}))));
  for (DataChannelState state : {DataChannelState::connecting, DataChannelState::closing, DataChannelState::closed}) {
    channel->setState(state);
    EXPECT_FALSE(runTask(files.send(QStringLiteral("second"), 1, blocksOf({"2"}))));
  }
  files.setChannel(nullptr);
  EXPECT_FALSE(runTask(files.send(QStringLiteral("second"), 1, blocksOf({"2"}))));
  EXPECT_EQ(files.outgoing()->name, QStringLiteral("first")) << "outgoing stays as it was";
  EXPECT_EQ(controlTypes(), (QList<Json>{"fs", "fe"}));
}

// A send that stops short still says where its file ends in the stream, so
// that the receiver does not take the next file's bytes for the rest of it,
// and says it gave the file up ("fx", not "fe"), so that the part is never
// taken for the whole file.
TEST_F(Sending, AStreamErrorEndsTheFileWhereItsBytesStopped) {
  EXPECT_FALSE(runTask(files.send(QStringLiteral("a"), 10, failingAfter({"abcde"}))));
  EXPECT_EQ(files.outgoing()->failure, FileFailure::unreadable);
  EXPECT_EQ(files.outgoing()->got, 5);
  EXPECT_EQ(ctlOut, (QList<Json>{fs("a", 10), fx(5)}));
  EXPECT_EQ(channel->sentBinaries(), QList<QByteArray>{"abcde"});
}

// The size read when the file was picked is what the receiver takes from the
// stream: a file that grew or shrank since then never spills into the next one.
TEST_F(Sending, AFileWhoseSizeChangedSendsNoMoreThanAnnouncedAndFails) {
  struct Case {
    const char* what;
    qint64 announced;
    QList<QByteArray> blocks;
    QList<QByteArray> sent;
    bool fails;
  };
  const QList<Case> cases = {
      {"grew within a block", 4, {"abcdef"}, {"abcd"}, true},
      {"grew by a block", 3, {"abc", "def"}, {"abc"}, true},
      {"shrank", 9, {"abc"}, {"abc"}, true},
      {"as announced", 6, {"abc", "def"}, {"abc", "def"}, false},
      {"unknown size", 0, {"abc", "def"}, {"abc", "def"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->sent.clear();
    ctlOut.clear();
    EXPECT_EQ(runTask(files.send(QStringLiteral("f"), c.announced, blocksOf(c.blocks))), !c.fails);
    EXPECT_EQ(channel->sentBinaries(), c.sent);
    qint64 sent = 0;
    for (const QByteArray& b : c.sent) sent += b.size();
    EXPECT_EQ(ctlOut, (QList<Json>{fs("f", c.announced), c.fails ? fx(sent) : fe(sent)}));
    EXPECT_EQ(files.outgoing()->failure, c.fails ? std::optional(FileFailure::sizeChanged) : std::nullopt);
  }
}

TEST_F(Sending, AnAnswerThatDoesNotComeFailsTheFileAndTheNextOneGoes) {
  FileTransfer::Options options;
  options.confirmWait = std::chrono::milliseconds(20);
  FileTransfer quick([this](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }, options);
  quick.setChannel(channel);
  EXPECT_FALSE(runTask(quick.sendConfirmed(QStringLiteral("a"), 1, blocksOf({"1"}))));
  EXPECT_EQ(quick.outgoing()->failure, FileFailure::notConfirmed);
  EXPECT_FALSE(quick.outgoing()->done);
  // A late answer for it changes nothing.
  EXPECT_TRUE(runTask(quick.onControl(fok("a", 1, 1))));
  EXPECT_FALSE(quick.outgoing()->done);

  std::optional<bool> confirmed;
  spawn(keep(quick.sendConfirmed(QStringLiteral("b"), 1, blocksOf({"2"})), confirmed), QStringLiteral("send"));
  ASSERT_TRUE(waitUntil([&] { return ctlOut.size() == 4; }));
  EXPECT_TRUE(runTask(quick.onControl(fok("other", 1, 1)))) << "an answer for another file";
  EXPECT_FALSE(quick.outgoing()->done);
  EXPECT_TRUE(runTask(quick.onControl(fok("b", 1, 1))));
  ASSERT_TRUE(waitUntil([&] { return confirmed.has_value(); }));
  EXPECT_TRUE(*confirmed);
  EXPECT_TRUE(quick.outgoing()->done);
}

TEST_F(Sending, TheReceiversAnswerDecides) {
  struct Case {
    const char* what;
    Json answer;
    bool done;
  };
  const QList<Case> cases = {
      {"saved", fok("a", 3, 3), true},
      {"saved, from a peer that does not count", Json{{"t", "fok"}, {"name", "a"}}, true},
      {"could not save", Json{{"t", "fok"}, {"name", "a"}, {"got", 0}, {"size", 3}, {"err", "No space left on device"}}, false},
      {"short, from an older peer", fok("a", 2, 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(runTask(files.send(QStringLiteral("a"), 3, blocksOf({"abc"}))));
    EXPECT_TRUE(runTask(files.onControl(c.answer)));
    EXPECT_EQ(files.outgoing()->done, c.done);
    EXPECT_EQ(files.outgoing()->failure, c.done ? std::nullopt : std::optional(FileFailure::notSaved));
  }
}

// An answer that comes while the file is still going: it counts only once the
// file's "fe" is out, so that the next file never starts under it; a
// confirmation that comes before the file's last byte went out is an earlier
// file's late answer and is not taken for this one.
TEST(SendingWhileAnAnswerComes, TheFileEndsOnlyAfterItsFe) {
  struct Case {
    const char* what;
    Json answer;
    bool holdBytes;  // the far end takes nothing yet: "fe" waits for the queue to drain
    // After the send: saved, its bytes (all or none), and whether a later answer still counts.
    bool done;
    bool allBytes;
    bool laterAnswerCounts;
  };
  const QList<Case> cases = {
      {"confirmation before any byte", fok("a", 200000, 200000), false, false, true, true},
      {"confirmation without a count before any byte", Json{{"t", "fok"}, {"name", "a"}}, false, false, true, true},
      {"refusal before any byte", Json{{"t", "fok"}, {"name", "a"}, {"got", 0}, {"size", 200000}, {"err", "EIO"}}, false,
       false, false, false},
      {"confirmation after the last byte, before fe", fok("a", 200000, 200000), true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto near = std::make_shared<FakeDataChannel>(QStringLiteral("file"));
    FakeDataChannel far(QStringLiteral("file"));
    FakeDataChannel::join(*near, far);
    near->setState(DataChannelState::open);
    far.setState(DataChannelState::open);
    qint64 arrived = 0;
    QObject::connect(&far, &rtc::DataChannel::binaryMessage, [&](const QByteArray& b) { arrived += b.size(); });
    near->holdDelivery(c.holdBytes);
    QList<Json> ctlOut;
    FileTransfer files([&](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; });
    QList<FileProgress> answers;
    QObject::connect(&files, &FileTransfer::answered, [&](const FileProgress& f) { answers << f; });
    files.setChannel(near);

    std::optional<bool> result;
    spawn(keep(files.send(QStringLiteral("a"), 200000, noise(200000, kSlice, 3)), result), QStringLiteral("send"));
    if (c.holdBytes) {
      ASSERT_TRUE(waitUntil([&] { return files.outgoing()->got == 200000; }));
    }
    // The answer comes while the send still runs: in its lead before the
    // first byte, or while "fe" waits for the bytes to leave.
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(runTask(files.onControl(c.answer)));
    EXPECT_FALSE(files.outgoing()->done) << "not done while the file is still going";
    EXPECT_FALSE(files.outgoing()->failure);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_FALSE(runTask(files.send(QStringLiteral("b"), 1, blocksOf({"b"})))) << "no second file under the first";
    EXPECT_EQ(files.outgoing()->name, QStringLiteral("a"));
    near->holdDelivery(false);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, c.done || c.laterAnswerCounts);
    EXPECT_EQ(arrived, c.allBytes || c.laterAnswerCounts ? 200000 : 0);
    EXPECT_EQ(ctlOut.size(), 2);
    EXPECT_EQ(ctlOut.value(1), fe(arrived));
    EXPECT_EQ(files.outgoing()->done, c.done);
    EXPECT_EQ(answers.size(), c.laterAnswerCounts ? 0 : 1);
    if (c.laterAnswerCounts) {
      EXPECT_FALSE(files.outgoing()->failure);
      EXPECT_TRUE(runTask(files.onControl(fok("a", 200000, 200000))));
      EXPECT_TRUE(files.outgoing()->done) << "the answer after the file's end counts";
      EXPECT_EQ(answers.size(), 1);
    } else if (!c.done) {
      EXPECT_EQ(files.outgoing()->failure, FileFailure::notSaved);
    }
  }
}

// ---- sending while the far end stops taking bytes and the channel goes ----

struct ChannelLoss {
  const char* what;
  std::function<void(FakeDataChannel& near, FileTransfer& files)> lose;
};

class SendingWhileTheChannelGoes : public ::testing::TestWithParam<ChannelLoss> {};

TEST_P(SendingWhileTheChannelGoes, FailsWithoutFe) {
  auto near = std::make_shared<MeteredChannel>(QStringLiteral("file"));
  FakeDataChannel far(QStringLiteral("file"));
  FakeDataChannel::join(*near, far);
  near->recordSent = false;
  near->setState(DataChannelState::open);
  far.setState(DataChannelState::open);
  near->holdDelivery(true);  // the far end takes nothing: the sender must pause
  QList<Json> ctlOut;
  FileTransfer files([&](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; });
  files.setChannel(near);

  std::optional<bool> result;
  spawn(keep(files.send(QStringLiteral("big"), 64 << 20, noise(64 << 20, 1 << 20, 1)), result), QStringLiteral("send"));
  ASSERT_TRUE(waitUntil([&] { return near->bufferedAmount() > FileTransfer::kPauseAboveBytes; }));
  const qint64 pausedAt = files.outgoing()->got;
  QCoreApplication::processEvents();
  EXPECT_EQ(files.outgoing()->got, pausedAt) << "paused while the queue is full";

  GetParam().lose(*near, files);
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_EQ(ctlOut, QList<Json>{fs("big", 64 << 20)}) << "no \"fe\"";
  EXPECT_LE(near->mostQueued, FileTransfer::kPauseAboveBytes + kSlice);
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfer, SendingWhileTheChannelGoes,
    ::testing::Values(
        ChannelLoss{"closed", [](FakeDataChannel& near, FileTransfer&) { near.close(); }},
        // The connection went away: the state turns closed without any event.
        ChannelLoss{"released", [](FakeDataChannel& near, FileTransfer&) { near.release(); }},
        ChannelLoss{"sessionEnded", [](FakeDataChannel&, FileTransfer& files) { runTask(files.close()); }}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- receiving, message by message ----

class Receiving : public ::testing::Test {
 protected:
  Receiving() : files([this](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }, options()) {
    QObject::connect(&files, &FileTransfer::received, [this](const FileProgress& f) { published << f; });
    QObject::connect(&files, &FileTransfer::receiveFailed, [this](const QString& name, ReceiveFailure f) { failures << failed(name, f); });
  }
  // The running file is saved: written and closed by the writer.
  bool incomingDone() { return waitUntil([&] { return files.incoming() && files.incoming()->done; }); }
  FileTransfer::Options options() const {
    FileTransfer::Options o;
    o.folders = scratch.folders();
    o.clock = clock;
    return o;
  }
  bool control(const Json& m) { return runTask(files.onControl(m)); }
  QList<Json> failedAnswers() const {
    QList<Json> out;
    for (const Json& m : ctlOut)
      if (isFailure(m)) out << m;
    return out;
  }
  void chunk(const QByteArray& bytes) { files.onChunk(bytes); }
  QByteArray saved(const QString& name) const {
    return ScratchFolders::contents(scratch.downloadsFolder() + QLatin1Char('/') + name);
  }
  QList<Json> confirmations() const {
    QList<Json> out;
    for (const Json& m : ctlOut)
      if (m["t"] == "fok") out << m;
    return out;
  }
  // Receives a small file as a marker: once it is published, everything
  // published before it has been delivered too.
  void receiveMarker() {
    ASSERT_TRUE(control(fs("marker", 1)));
    chunk("m");
    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty() && published.last().name == QLatin1String("marker"); }));
    published.removeLast();
  }

  ScratchFolders scratch;
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();  // the finish timer's
  QList<Json> ctlOut;
  QList<FileProgress> published;
  QStringList failures;
  FileTransfer files;
};

TEST_F(Receiving, AKnownSizeFinishesAtItsLastByteEvenBeforeFe) {
  ASSERT_TRUE(control(fs("a.txt", 1000)));
  chunk(QByteArray(600, 'x'));
  EXPECT_FALSE(files.incoming()->done);
  EXPECT_EQ(files.incoming()->got, 600);
  chunk(QByteArray(400, 'y'));
  ASSERT_TRUE(incomingDone());
  EXPECT_EQ(files.incoming()->path, scratch.downloadsFolder() + QStringLiteral("/a.txt"));
  EXPECT_EQ(saved(QStringLiteral("a.txt")), QByteArray(600, 'x') + QByteArray(400, 'y'));
  EXPECT_EQ(confirmations(), QList<Json>{fok("a.txt", 1000, 1000, 1)});
  ASSERT_TRUE(waitUntil([&] { return published.size() == 1; }));
  EXPECT_EQ(published[0].name, QStringLiteral("a.txt"));
  EXPECT_TRUE(published[0].incoming);
  EXPECT_EQ(published[0].path, files.incoming()->path);
  ASSERT_TRUE(control(kFe));
  EXPECT_FALSE(files.finishTimerArmed()) << "nothing left to finish";
  EXPECT_EQ(confirmations().size(), 1);
}

TEST_F(Receiving, SizeZeroFinishesOnFe) {
  ASSERT_TRUE(control(fs("empty", 0)));
  EXPECT_FALSE(files.incoming()->done);
  chunk("abc");
  EXPECT_FALSE(files.incoming()->done);
  ASSERT_TRUE(control(kFe));
  ASSERT_TRUE(incomingDone());
  EXPECT_EQ(saved(QStringLiteral("empty")), "abc");
  EXPECT_EQ(confirmations(), QList<Json>{fok("empty", 3, 0, 1)});
}

TEST_F(Receiving, BytesBeforeTheAnnouncementStartTheFileAndAreCounted) {
  chunk("abc");
  chunk("def");
  EXPECT_EQ(files.pendingBytes(), 6);
  ASSERT_TRUE(control(fs("early", 9)));
  EXPECT_EQ(files.incoming()->got, 6);
  EXPECT_EQ(files.pendingBytes(), 0);
  chunk("ghi");
  ASSERT_TRUE(incomingDone());
  EXPECT_EQ(saved(QStringLiteral("early")), "abcdefghi");
}

TEST_F(Receiving, BytesAfterAFinishedFileStartTheNextOne) {
  ASSERT_TRUE(control(fs("one", 3)));
  chunk("abc");
  ASSERT_TRUE(incomingDone());
  chunk("xyz");
  ASSERT_TRUE(control(fs("two", 4)));
  chunk("!");
  ASSERT_TRUE(waitUntil([&] { return confirmations().size() == 2; }));
  EXPECT_EQ(saved(QStringLiteral("two")), "xyz!");
  EXPECT_EQ(confirmations(), (QList<Json>{fok("one", 3, 3, 1), fok("two", 4, 4, 2)}));
}

// An older sender whose send broke off sends no "fe": its next "fs" ends the
// file that was running. The part of it is not the file: it is removed, and
// the user here is told; a file of unknown size may be whole and is kept.
TEST_F(Receiving, ASecondAnnouncementBeforeTheFirstOnesEndFinishesTheFirstSilently) {
  ASSERT_TRUE(control(fs("first", 10)));
  chunk("12345");
  ASSERT_TRUE(control(fs("unknown", 0)));
  chunk("678");
  ASSERT_TRUE(control(fs("second", 2)));
  EXPECT_EQ(files.incoming()->name, QStringLiteral("second"));
  EXPECT_EQ(files.incoming()->got, 0);
  chunk("ok");
  ASSERT_TRUE(incomingDone());
  EXPECT_FALSE(QFileInfo::exists(scratch.downloadsFolder() + QStringLiteral("/first"))) << "the part is removed";
  EXPECT_EQ(failures, QStringList{failed(QStringLiteral("first"), ReceiveFailure::incomplete)});
  ASSERT_TRUE(waitUntil([&] { return saved(QStringLiteral("unknown")) == "678"; })) << "kept on disk";
  EXPECT_EQ(confirmations(), QList<Json>{fok("second", 2, 2, 3)}) << "no \"fok\" for the first two";
  ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
  receiveMarker();
  ASSERT_EQ(published.size(), 1);
  EXPECT_EQ(published[0].name, QStringLiteral("second"));
}

// An older sender ends a file that shrank after it was picked with an "fe"
// that does not count: once its bytes stop coming the file is over, short,
// and is neither kept, confirmed nor published.
TEST_F(Receiving, AShortFileIsEndedByTheTimerArmedByFeAndNotKept) {
  ASSERT_TRUE(control(fs("short", 100)));
  chunk(QByteArray(40, 's'));
  EXPECT_FALSE(files.finishTimerArmed());
  ASSERT_TRUE(control(kFe));
  EXPECT_TRUE(files.finishTimerArmed());
  EXPECT_FALSE(files.incoming()->receiveFailure) << "bytes may still be on their way";
  chunk(QByteArray(10, 't'));
  clock->advance(FileTransfer::kFinishDelay);
  EXPECT_EQ(files.incoming()->receiveFailure, ReceiveFailure::incomplete);
  EXPECT_FALSE(files.incoming()->done);
  EXPECT_EQ(failures, QStringList{failed(QStringLiteral("short"), ReceiveFailure::incomplete)});
  EXPECT_TRUE(confirmations().isEmpty());
  receiveMarker();
  EXPECT_TRUE(published.isEmpty());
  EXPECT_EQ(ScratchFolders::entries(scratch.downloadsFolder()), QStringList{QStringLiteral("marker")});
}

TEST(ReceivingWithARealTimer, EndsAShortFileAfterTheDelay) {
  ScratchFolders scratch;
  QList<Json> ctlOut;
  QStringList failures;
  FileTransfer::Options options;
  options.folders = scratch.folders();
  options.finishDelay = std::chrono::milliseconds(10);
  FileTransfer files([&](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }, options);
  QObject::connect(&files, &FileTransfer::receiveFailed, [&](const QString& name, ReceiveFailure f) { failures << failed(name, f); });
  ASSERT_TRUE(runTask(files.onControl(fs("short", 100))));
  files.onChunk("abc");
  // "fe" as an older sender writes it: a count would say where the file ends.
  ASSERT_TRUE(runTask(files.onControl(kFe)));
  EXPECT_TRUE(files.finishTimerArmed());
  ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
  EXPECT_EQ(failures, QStringList{failed(QStringLiteral("short"), ReceiveFailure::incomplete)});
  EXPECT_TRUE(ctlOut.isEmpty()) << "not confirmed";
}

TEST_F(Receiving, HeldBytesAreCappedWhileNoFileIsAnnounced) {
  const QByteArray block(kSlice, 'p');
  const int fitting = int(FileTransfer::kPendingLimitBytes / kSlice);
  chunk("x");  // one byte over a whole number of blocks: the check comes before adding
  for (int i = 0; i < fitting; ++i) chunk(block);
  const qint64 held = 1 + fitting * kSlice;
  EXPECT_EQ(files.pendingBytes(), held) << "the limit may be passed by one block";
  chunk(block);
  chunk("y");
  EXPECT_EQ(files.pendingBytes(), held) << "dropped once the limit is reached";

  ASSERT_TRUE(control(fs("held", 0)));
  EXPECT_EQ(files.incoming()->got, held);
  ASSERT_TRUE(control(kFe));
  ASSERT_TRUE(incomingDone());
  EXPECT_EQ(QFileInfo(scratch.downloadsFolder() + QStringLiteral("/held")).size(), held);
}

TEST_F(Receiving, AnnouncementsAreReadLeniently) {
  struct Case {
    Json fs;
    QString name;
    qint64 size;
  };
  const QList<Case> cases = {
      {Json{{"t", "fs"}}, QStringLiteral("dosya"), 0},
      {Json{{"t", "fs"}, {"name", 7}, {"size", "12"}}, QStringLiteral("dosya"), 0},
      {Json{{"t", "fs"}, {"name", "x"}, {"size", 12.9}}, QStringLiteral("x"), 12},
      {Json{{"t", "fs"}, {"name", "y"}, {"size", 1e300}}, QStringLiteral("y"), std::numeric_limits<qint64>::max()},
      {Json{{"t", "fs"}, {"name", "z"}, {"size", -4}}, QStringLiteral("z"), 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(control(c.fs));
    EXPECT_EQ(files.incoming()->name, c.name);
    EXPECT_EQ(files.incoming()->size, c.size);
  }
  EXPECT_FALSE(control(Json{{"t", "chat"}, {"s", "hi"}}));
  EXPECT_FALSE(control(Json::array({"fs"})));
  EXPECT_FALSE(control(Json{{"name", "x"}}));
}

TEST_F(Receiving, CloseKeepsThePartialFileUnconfirmed) {
  ASSERT_TRUE(control(fs("part", 10)));
  chunk("1234");
  ASSERT_TRUE(control(kFe));
  runTask(files.close());
  EXPECT_FALSE(files.incoming());
  EXPECT_FALSE(files.outgoing());
  EXPECT_FALSE(files.channel());
  EXPECT_FALSE(files.finishTimerArmed());
  ASSERT_TRUE(waitUntil([&] { return saved(QStringLiteral("part")) == "1234"; }));
  EXPECT_TRUE(confirmations().isEmpty());
  chunk("next");
  EXPECT_EQ(files.pendingBytes(), 4) << "held for the next session's file";
  receiveMarker();
  EXPECT_TRUE(published.isEmpty());
}

// A file that cannot be created: nothing is written, the receiving user is
// told, the sender is answered with a failure, and its bytes do not become
// the start of the next file.
TEST_F(Receiving, AnUnusableNameFailsThatFileOnly) {
  for (const std::string& name : std::vector<std::string>{"..", ".", "", std::string(300, 'n')}) {
    SCOPED_TRACE(name.substr(0, 10));
    chunk("early");
    ASSERT_TRUE(control(fs(name, 10)));
    ASSERT_TRUE(files.incoming()->receiveFailure);
    EXPECT_FALSE(files.incoming()->done);
    ASSERT_EQ(failedAnswers().size(), 1);
    EXPECT_EQ(failedAnswers()[0]["got"], 0);
    EXPECT_EQ(failedAnswers()[0]["size"], 10);
    EXPECT_EQ(failures, QStringList{failed(QString::fromStdString(name), ReceiveFailure::notSaved)});
    chunk("late");
    EXPECT_EQ(files.pendingBytes(), 0) << "bytes of the failed file are not kept";
    ASSERT_TRUE(control(kFe));
    clock->advance(FileTransfer::kFinishDelay);
    EXPECT_EQ(ctlOut.size(), 1) << "answered once";

    ASSERT_TRUE(control(fs("next", 4)));
    chunk("next");
    ASSERT_TRUE(incomingDone());
    EXPECT_EQ(saved(QStringLiteral("next")), "next");
    ASSERT_TRUE(QFile::remove(scratch.downloadsFolder() + QStringLiteral("/next")));
    ctlOut.clear();
    failures.clear();
  }
  EXPECT_TRUE(ScratchFolders::entries(scratch.downloadsFolder()).isEmpty());
}

// A peer cannot make this side create files without end: past the limit in a
// minute, files are refused (the sender is told), and the user is told once.
TEST(ReceivingManyFiles, PastTheLimitInAMinuteFilesAreRefusedWithOneNotice) {
  ScratchFolders scratch;
  QList<Json> ctlOut;
  QStringList failures;
  FileTransfer::Options options;
  options.folders = scratch.folders();
  options.filesPerMinute = 3;
  FileTransfer files([&](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }, options);
  QObject::connect(&files, &FileTransfer::receiveFailed, [&](const QString& name, ReceiveFailure f) { failures << failed(name, f); });
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(runTask(files.onControl(fs("same.txt", 1))));
    files.onChunk("x");
    ASSERT_TRUE(runTask(files.onControl(fe(1))));
  }
  ASSERT_TRUE(waitUntil([&] { return ctlOut.size() == 6; }));
  int saved = 0, refused = 0;
  for (const Json& m : ctlOut) (isFailure(m) ? refused : saved) += 1;
  EXPECT_EQ(saved, 3);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(ScratchFolders::entries(scratch.downloadsFolder()).size(), 3);
  EXPECT_EQ(failures, QStringList{failed({}, ReceiveFailure::tooManyPerMinute)});
}

// The disk is written by a thread of its own: a receive never waits for it.
TEST(ReceivingWrites, HappenOffTheEventLoop) {
  ScratchFolders scratch;
  QList<Json> ctlOut;
  QSemaphore diskMayWrite;
  std::atomic<bool> onMainThread{false};
  QThread* const main = QThread::currentThread();
  FileTransfer::Options options;
  options.folders = scratch.folders();
  options.beforeWrite = [&] {
    if (QThread::currentThread() == main) onMainThread = true;
    diskMayWrite.acquire();  // a disk that takes its time
  };
  FileTransfer files([&](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }, options);
  ASSERT_TRUE(runTask(files.onControl(fs("slow.bin", 6))));
  files.onChunk("abc");  // returns although the disk has not taken it
  files.onChunk("def");
  EXPECT_FALSE(onMainThread);
  EXPECT_FALSE(files.incoming()->done);
  EXPECT_TRUE(ctlOut.isEmpty()) << "confirmed only once written";
  diskMayWrite.release(2);
  ASSERT_TRUE(waitUntil([&] { return files.incoming()->done; }));
  EXPECT_EQ(ScratchFolders::contents(scratch.downloadsFolder() + QStringLiteral("/slow.bin")), "abcdef");
  EXPECT_EQ(ctlOut, QList<Json>{fok("slow.bin", 6, 6, 1)});
}

// A disk far slower than the network: the receiver tells the sender how far
// its disk has got, the sender waits within a bound ahead of it, and the event
// loop never waits for the disk. The disk here takes nothing until released;
// a watchdog releases it should the event loop never come back (as it did
// when a full write queue held it), so that the test fails instead of hanging.
TEST(ReceivingOntoASlowDisk, TheSenderWaitsAndTheEventLoopRuns) {
  ScratchFolders scratch;
  test::HeldDisk disk(std::chrono::seconds(60));
  JoinedTransfers pair(scratch.folders(), disk.gate());
  const auto releaseFirst = disk.releaseOnExit();  // before the transfers go

  constexpr qint64 kTotal = 48 << 20;
  std::optional<bool> result;
  spawn(keep(pair.host.files->sendConfirmed(QStringLiteral("yavas.bin"), kTotal, noise(kTotal, 1 << 20, 11)), result),
        QStringLiteral("send"));
  FileTransfer& sender = *pair.host.files;
  FileTransfer& receiver = *pair.viewer.files;
  // The sender comes to a stop a bounded way ahead of the disk, which has taken nothing.
  ASSERT_TRUE(waitUntil([&] { return sender.outgoing() && sender.outgoing()->got >= FileTransfer::kAheadOfDiskBytes; }));
  ASSERT_TRUE(waitUntil([&] {
    return receiver.incoming() && receiver.incoming()->got == sender.outgoing()->got && pair.host.file->bufferedAmount() == 0;
  }));
  // The event loop runs meanwhile: a timer's callback comes while the disk is still held.
  std::optional<bool> heldWhenItCame;
  QTimer::singleShot(0, [&] { heldWhenItCame = disk.held(); });
  ASSERT_TRUE(waitUntil([&] { return heldWhenItCame.has_value(); }));
  EXPECT_TRUE(*heldWhenItCame) << "the event loop waited for the disk";
  EXPECT_LE(sender.outgoing()->got, FileTransfer::kAheadOfDiskBytes + kSlice) << "the sender went on";
  EXPECT_LE(receiver.unwrittenBytes(), FileTransfer::kAheadOfDiskBytes + kSlice);
  EXPECT_FALSE(result.has_value());

  disk.release();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
  EXPECT_TRUE(*result);
  ASSERT_EQ(pair.viewer.published.size(), 1);
  EXPECT_TRUE(ScratchFolders::contents(*pair.viewer.published[0].path) == noiseBytes(kTotal, 1 << 20, 11));
}

// ---- a write error: a full disk, or a file-size limit ----

struct WriteFailure {
  const char* what;
  // Sets the failure up; returns a reason to skip, or nothing.
  std::function<std::optional<std::string>(ScratchFolders&, std::optional<test::TmpfsMount>&)> arrange;
  std::function<void()> restore;
};

rlimit savedFileSizeLimit{};

class ReceivingOntoAFailingDisk : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(ReceivingOntoAFailingDisk, EndsThatReceiveWithoutConfirmation) {
  ScratchFolders scratch;
  std::optional<test::TmpfsMount> mount;
  if (auto skip = GetParam().arrange(scratch, mount)) GTEST_SKIP() << *skip;
  struct Restore {
    std::function<void()> restore;
    ~Restore() { restore(); }
  } restore{GetParam().restore};
  QList<Json> ctlOut;
  QList<FileProgress> published;
  auto clock = std::make_shared<test::ManualClock>();  // the finish timer never runs by itself
  FileTransfer::Options options;
  options.folders = scratch.folders();
  options.clock = clock;
  FileTransfer files([&](const Json& m) { if (m.value("t", "") != "fw") ctlOut << m; }, options);
  QObject::connect(&files, &FileTransfer::received, [&](const FileProgress& f) { published << f; });

  QStringList failures;
  QObject::connect(&files, &FileTransfer::receiveFailed, [&](const QString& name, ReceiveFailure f) { failures << failed(name, f); });

  const QByteArray block(kSlice, 'd');
  ASSERT_TRUE(runTask(files.onControl(fs("big.bin", 16 * kSlice))));
  // The whole file arrives; the writer meets the failure on its own time.
  for (int blocks = 0; blocks < 16; ++blocks) files.onChunk(block);
  ASSERT_TRUE(waitUntil([&] { return files.incoming()->receiveFailure || files.incoming()->done; }));
  restore.restore();
  restore.restore = [] {};
  ASSERT_TRUE(files.incoming()->receiveFailure) << "the disk should have filled";
  EXPECT_FALSE(files.incoming()->done);
  EXPECT_FALSE(files.incoming()->path);
  EXPECT_FALSE(QFileInfo::exists(scratch.downloadsFolder() + QStringLiteral("/big.bin"))) << "the broken file is removed";
  ASSERT_EQ(ctlOut.size(), 1);
  EXPECT_TRUE(isFailure(ctlOut[0])) << "the sender learns it";
  EXPECT_EQ(ctlOut[0]["name"], "big.bin");
  EXPECT_EQ(failures, QStringList{failed(QStringLiteral("big.bin"), ReceiveFailure::notSaved)}) << "and the user here";
  ASSERT_TRUE(runTask(files.onControl(kFe)));
  EXPECT_FALSE(files.finishTimerArmed());
  EXPECT_EQ(files.pendingBytes(), 0);

  ASSERT_TRUE(runTask(files.onControl(fs("small.txt", 2))));
  files.onChunk("ok");
  ASSERT_TRUE(waitUntil([&] { return files.incoming()->done; }));
  EXPECT_EQ(ScratchFolders::contents(scratch.downloadsFolder() + QStringLiteral("/small.txt")), "ok");
  EXPECT_EQ(ctlOut.mid(1), QList<Json>{fok("small.txt", 2, 2, 2)}) << "only the file that was saved is confirmed";
  ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(published.size(), 1);
  EXPECT_EQ(published[0].name, QStringLiteral("small.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfer, ReceivingOntoAFailingDisk,
    ::testing::Values(
        WriteFailure{"fullDisk",
                     [](ScratchFolders& scratch, std::optional<test::TmpfsMount>& mount) -> std::optional<std::string> {
                       if (!QDir().mkpath(scratch.downloads())) return "cannot make the directory";
                       mount.emplace(scratch.downloads(), QStringLiteral("size=256k"));
                       if (!mount->error().isEmpty()) return mount->error().toStdString();
                       return std::nullopt;
                     },
                     [] {}},
        // Past the limit the system refuses to grow the file (EFBIG).
        WriteFailure{"fileSizeLimit",
                     [](ScratchFolders&, std::optional<test::TmpfsMount>&) -> std::optional<std::string> {
                       std::signal(SIGXFSZ, SIG_IGN);
                       ::getrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
                       rlimit small = savedFileSizeLimit;
                       small.rlim_cur = 200 * 1024;
                       if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit failed";
                       return std::nullopt;
                     },
                     [] { ::setrlimit(RLIMIT_FSIZE, &savedFileSizeLimit); }}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- two transfers joined by in-memory channels ----

class EndToEnd : public ::testing::TestWithParam<qint64> {};

TEST_P(EndToEnd, AFileArrivesByteIdenticalAndIsConfirmed) {
  const qint64 total = GetParam();
  const qint64 blockSize = 100000;  // not a multiple of a slice
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  const QByteArray expected = noiseBytes(total, blockSize, 7);

  EXPECT_TRUE(runTask(pair.host.files->send(QStringLiteral("veri.bin"), total, noise(total, blockSize, 7)), std::chrono::minutes(2)));
  ASSERT_TRUE(waitUntil([&] { return pair.host.files->outgoing()->done; }));
  ASSERT_EQ(pair.viewer.published.size(), 1);
  const FileProgress got = pair.viewer.published[0];
  EXPECT_EQ(got.got, total);
  EXPECT_EQ(got.path, scratch.downloadsFolder() + QStringLiteral("/veri.bin"));
  EXPECT_TRUE(ScratchFolders::contents(*got.path) == expected) << "the file differs from what was sent";
  EXPECT_EQ(pair.host.files->outgoing()->got, total);
  EXPECT_LE(pair.host.file->mostQueued, FileTransfer::kPauseAboveBytes + kSlice);
  if (total > 2 * FileTransfer::kPauseAboveBytes) {
    EXPECT_GT(pair.host.file->mostQueued, FileTransfer::kPauseAboveBytes) << "flow control engaged";
  }
}

INSTANTIATE_TEST_SUITE_P(FileTransfer, EndToEnd, ::testing::Values(qint64(0), qint64(200000), qint64(20) << 20),
                         [](const auto& info) { return "bytes" + std::to_string(info.param); });

TEST(FileTransferBothWays, HostAndViewerSendAtTheSameTime) {
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  std::optional<bool> hostSent, viewerSent;
  spawn(keep(pair.host.files->send(QStringLiteral("h.bin"), 3 << 20, noise(3 << 20, kSlice, 1)), hostSent),
        QStringLiteral("host send"));
  spawn(keep(pair.viewer.files->send(QStringLiteral("v.bin"), 5 << 20, noise(5 << 20, kSlice, 2)), viewerSent),
        QStringLiteral("viewer send"));
  ASSERT_TRUE(waitUntil([&] { return pair.host.files->outgoing()->done && pair.viewer.files->outgoing()->done; }));
  ASSERT_TRUE(waitUntil([&] { return hostSent && viewerSent; }));
  EXPECT_TRUE(*hostSent);
  EXPECT_TRUE(*viewerSent);
  EXPECT_TRUE(ScratchFolders::contents(scratch.downloadsFolder() + QStringLiteral("/h.bin")) == noiseBytes(3 << 20, kSlice, 1));
  EXPECT_TRUE(ScratchFolders::contents(scratch.downloadsFolder() + QStringLiteral("/v.bin")) == noiseBytes(5 << 20, kSlice, 2));
}


// ---- several files, with "ctl" running ahead of "file" ----

// On a real connection "ctl" overtakes "file": the announcements and ends of
// files sent back to back may all come before the first file's bytes. Each
// file must still get exactly its own bytes, in the order announced.
struct Batch {
  const char* what;
  QList<qint64> sizes;      // the bytes of each file
  QList<qint64> announced;  // what each "fs" says (0: unknown)
};

class FilesBackToBack : public ::testing::TestWithParam<Batch> {};

TEST_P(FilesBackToBack, EachFileGetsExactlyItsOwnBytesWhenTheAnnouncementsComeFirst) {
  const Batch& batch = GetParam();
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  pair.host.file->holdArrivals(true);
  // Sent as an older sender did, without waiting for any answer.
  for (int i = 0; i < batch.sizes.size(); ++i) {
    const QString name = QStringLiteral("dosya%1.bin").arg(i);
    ASSERT_TRUE(runTask(pair.host.files->send(name, batch.announced[i], noise(batch.sizes[i], 100000, quint32(i + 1)))));
  }
  ASSERT_TRUE(waitUntil([&] { return pair.viewer.files->waitingFiles() == int(batch.sizes.size()) - 1; }))
      << "every announcement has come, no byte yet";
  pair.host.file->holdArrivals(false);
  ASSERT_TRUE(waitUntil([&] { return pair.viewer.published.size() == batch.sizes.size(); }));
  for (int i = 0; i < batch.sizes.size(); ++i) {
    const FileProgress& got = pair.viewer.published[i];
    EXPECT_EQ(got.name, QStringLiteral("dosya%1.bin").arg(i));
    EXPECT_EQ(got.got, batch.sizes[i]);
    EXPECT_TRUE(ScratchFolders::contents(*got.path) == noiseBytes(batch.sizes[i], 100000, quint32(i + 1)))
        << got.name.toStdString() << " differs from what was sent";
  }
  EXPECT_EQ(pair.viewer.files->pendingBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfer, FilesBackToBack,
    ::testing::Values(Batch{"small", {300000, 300000, 300000}, {300000, 300000, 300000}},
                      Batch{"large", {3000000, 3000000, 3000000}, {3000000, 3000000, 3000000}},
                      Batch{"mixed", {5, 0, 700000, 1}, {5, 0, 700000, 1}},
                      Batch{"unknownSizes", {200000, 70000, 3}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

// The host's card sends picked files one after the other, each once the
// last one is confirmed: with the bytes held back, the next file waits.
TEST(FilesOneAfterTheOther, EachWaitsForTheLastOnesAnswer) {
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  QList<Json> announced;
  QObject::connect(&pair.viewer.ctl, &rtc::DataChannel::textMessage, [&](const QString& text) {
    if (auto m = parseJson(sstr(text)); m && m->value("t", "") == "fs") announced << *m;
  });
  pair.host.file->holdArrivals(true);
  std::optional<bool> results[3];
  auto sendAll = [&]() -> QCoro::Task<> {
    for (int i = 0; i < 3; ++i)
      results[i] = co_await pair.host.files->sendConfirmed(QStringLiteral("p%1").arg(i), 200000, noise(200000, kSlice, quint32(i)));
  };
  spawn(sendAll(), QStringLiteral("send all"));
  ASSERT_TRUE(waitUntil([&] { return pair.host.file->heldArrivals() > 0 && pair.host.files->outgoing()->got == 200000; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(announced.size(), 1) << "the second file waits for the first one's answer";
  pair.host.file->holdArrivals(false);
  ASSERT_TRUE(waitUntil([&] { return results[2].has_value(); }));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(results[i] && *results[i]) << i;
  ASSERT_EQ(pair.viewer.published.size(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(ScratchFolders::contents(*pair.viewer.published[i].path) == noiseBytes(200000, kSlice, quint32(i)));
}

// A receive that fails is answered: the sender's file ends in an error, and
// the next file goes through whole.
TEST(FileTransferFailure, TheSenderLearnsItAndTheNextFileGoes) {
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  QStringList failures;
  QObject::connect(pair.viewer.files.get(), &FileTransfer::receiveFailed, [&](const QString& name, ReceiveFailure f) { failures << failed(name, f); });
  pair.host.file->holdArrivals(true);
  std::optional<bool> first;
  spawn(keep(pair.host.files->sendConfirmed(QStringLiteral(".."), 3 << 20, noise(3 << 20, kSlice, 5)), first),
        QStringLiteral("send"));
  ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
  EXPECT_FALSE(*first);
  EXPECT_EQ(pair.host.files->outgoing()->failure, FileFailure::notSaved);
  EXPECT_EQ(failures, QStringList{failed(QStringLiteral(".."), ReceiveFailure::notSaved)});
  pair.host.file->holdArrivals(false);

  EXPECT_TRUE(runTask(pair.host.files->sendConfirmed(QStringLiteral("sonra.bin"), 100000, noise(100000, kSlice, 6))));
  ASSERT_EQ(pair.viewer.published.size(), 1);
  EXPECT_TRUE(ScratchFolders::contents(*pair.viewer.published[0].path) == noiseBytes(100000, kSlice, 6));
}

}  // namespace
}  // namespace kelo
