// FileTransfer at its edges: what a hostile or merely broken peer sends, and
// sources and disks that fail part-way. Each case would crash, grow without
// bound, stall, or tell the user something false if the transfer took the
// peer's word for it.
#include <sys/resource.h>

#include <csignal>
#include <limits>

#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "app/core/files/file_transfer.h"
#include "tests/core/receive_failures.h"
#include "app/core/files/outgoing_files.h"
#include "base/async.h"
#include "tests/core/file_messages.h"
#include "tests/core/held_disk.h"
#include "tests/core/joined_transfers.h"
#include "tests/core/scratch_folders.h"
#include "tests/support/fake_data_channel.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using rtc::DataChannelState;
using test::FakeDataChannel;
using test::JoinedTransfers;
using test::runTask;
using test::ScratchFolders;
using test::waitUntil;
using ByteStream = FileTransfer::ByteStream;
using namespace test::files;

constexpr qint64 kSlice = FileTransfer::kSliceBytes;

// `total` bytes in 1 MiB blocks, made as they are read.
ByteStream zeros(qint64 total) {
  for (qint64 done = 0; done < total; done += 1 << 20) co_yield QByteArray(qMin<qint64>(1 << 20, total - done), '\0');
}

// One FileTransfer on a clock the test moves, with what it sends and tells recorded.
struct Peer {
  explicit Peer(FileTransfer::Options options = {}) : files(record(), withDefaults(std::move(options))) {
    QObject::connect(&files, &FileTransfer::received, [this](const FileProgress& f) { published << f; });
    QObject::connect(&files, &FileTransfer::receiveFailed, [this](const QString& name, ReceiveFailure f) { failures << failed(name, f); });
    channel->recordSent = false;
    channel->setState(DataChannelState::open);
    files.setChannel(channel);
  }
  FileTransfer::ControlSender record() {
    return [this](const Json& m) { ctlOut << m; };
  }
  FileTransfer::Options withDefaults(FileTransfer::Options o) {
    if (o.folders.temp.isEmpty()) o.folders = scratch.folders();
    if (!o.clock) o.clock = clock;
    return o;
  }
  bool control(const Json& m) { return runTask(files.onControl(m)); }
  QList<Json> of(const char* type) const {
    QList<Json> out;
    for (const Json& m : ctlOut)
      if (m.value("t", "") == type) out << m;
    return out;
  }
  int failedAnswers() const {
    int n = 0;
    for (const Json& m : ctlOut) n += isFailure(m);
    return n;
  }

  ScratchFolders scratch;
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>(QStringLiteral("file"));
  QList<Json> ctlOut;
  QList<FileProgress> published;
  QStringList failures;
  FileTransfer files;
};

// ---- a peer's counts are never recursed over ----

// A running file, then a long run of empty files that are complete the moment
// they are announced, then the byte that completes the running one: each
// file after it is finished in turn, however many the peer sent.
TEST(AnnouncementsBehindARunningFile, ManyCompleteOnesAreFinishedWithoutRecursion) {
  struct Case {
    const char* what;
    int empties;
    int maxWaiting;  // 0: the default
    int filesPerMinute;
  };
  const QList<Case> cases = {
      {"as a peer sends them", 105000, 0, FileTransfer::kFilesPerMinute},
      {"all of them waiting", 105000, 200000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileTransfer::Options options;
    if (c.maxWaiting) options.maxWaitingFiles = c.maxWaiting;
    options.filesPerMinute = c.filesPerMinute;
    Peer peer(options);
    ASSERT_TRUE(peer.control(fs("first", 1)));
    ASSERT_TRUE(peer.control(kFe));
    for (int i = 0; i < c.empties; ++i) {
      peer.control(fs("e", 0));
      peer.control(kFe);
    }
    peer.files.onChunk("x");  // the first file completes: the rest follow in turn
    EXPECT_EQ(peer.files.waitingFiles(), 0);
    EXPECT_EQ(peer.files.pendingBytes(), 0);
    if (c.filesPerMinute > 0) {
      ASSERT_TRUE(waitUntil([&] { return !peer.published.isEmpty() && peer.published[0].name == QLatin1String("first"); }));
    }
  }
}

// ---- what waits is bounded ----

// A file announced with a size that never arrives holds every later file
// behind it; the announcements behind it are bounded in number and in the
// bytes of their names, and those beyond are refused at once.
TEST(AnnouncementsBehindARunningFile, AreBoundedInNumberAndInNameBytes) {
  struct Case {
    const char* what;
    int announcements;
    qsizetype nameLength;
    int mostWaiting;
  };
  const QList<Case> cases = {
      {"many short names", 2000, 8, FileTransfer::kMaxWaitingFiles},
      {"long names", 200, 60000, int(FileTransfer::kMaxWaitingNameBytes / (60000 * 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer;
    ASSERT_TRUE(peer.control(fs("huge", qint64(1e12))));
    ASSERT_TRUE(peer.control(fe(qint64(1e12))));
    peer.files.onChunk("start");
    for (int i = 0; i < c.announcements; ++i) {
      peer.control(fs(std::string(size_t(c.nameLength), char('a' + i % 26)), 1));
      peer.control(fe(1));
    }
    EXPECT_LE(peer.files.waitingFiles(), c.mostWaiting);
    EXPECT_GE(peer.files.waitingFiles(), c.mostWaiting - 1);
    EXPECT_EQ(peer.failedAnswers(), c.announcements - peer.files.waitingFiles()) << "the rest are refused at once";
    EXPECT_EQ(peer.failures, QStringList{failed({}, ReceiveFailure::tooManyWaiting)}) << "told once";
  }
}

// The limit of files a minute counts files as they are announced, not when
// their turn comes: those past it are refused while the first still runs.
TEST(AnnouncementsBehindARunningFile, CountTowardsTheLimitAsTheyArrive) {
  FileTransfer::Options options;
  options.filesPerMinute = 3;
  Peer peer(options);
  ASSERT_TRUE(peer.control(fs("running", 100)));
  ASSERT_TRUE(peer.control(fe(100)));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(peer.control(fs("later", 1)));
    ASSERT_TRUE(peer.control(fe(1)));
  }
  EXPECT_EQ(peer.failedAnswers(), 3) << "three of the six announced are past the limit";
  EXPECT_EQ(peer.failures, QStringList{failed({}, ReceiveFailure::tooManyPerMinute)});
}

// ---- a file that came short is never taken for the whole one ----

// However a file ends short of its announced size, the receiver neither keeps,
// confirms nor publishes it, and tells its user; a file of unknown size still
// ends at its "fe".
TEST(AFileThatEndsShort, IsRemovedAndTheUserIsTold) {
  struct Case {
    const char* what;
    qint64 size;
    QByteArray bytes;
    Json end;
    bool kept;
  };
  const QList<Case> cases = {
      {"a counted end short of the size", 4 << 20, QByteArray(1 << 20, 'a'), fe(1 << 20), false},
      {"the sender gave up", 4 << 20, QByteArray(1 << 20, 'b'), fx(1 << 20), false},
      {"the sender gave up on a file of unknown size", 0, "abc", fx(3), false},
      {"a whole file", 6, "abcdef", fe(6), true},
      {"a file of unknown size", 0, "abc", fe(3), true},
      {"a file of unknown size from an older sender", 0, "abc", kFe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer;
    ASSERT_TRUE(peer.control(fs("rapor.bin", c.size)));
    peer.files.onChunk(c.bytes);
    ASSERT_TRUE(peer.control(c.end));
    // A marker file after it: once it is published, all before it is settled.
    ASSERT_TRUE(peer.control(fs("marker", 1)));
    peer.files.onChunk("m");
    ASSERT_TRUE(waitUntil([&] { return !peer.published.isEmpty() && peer.published.last().name == QLatin1String("marker"); }));
    const QString path = peer.scratch.downloadsFolder() + QStringLiteral("/rapor.bin");
    EXPECT_EQ(QFileInfo::exists(path), c.kept);
    EXPECT_EQ(peer.published.size(), c.kept ? 2 : 1);
    EXPECT_EQ(peer.of("fok").size(), c.kept ? 2 : 1) << "only what is kept is confirmed";
    EXPECT_EQ(peer.failures,
              c.kept ? QStringList() : QStringList{failed(QStringLiteral("rapor.bin"), ReceiveFailure::incomplete)});
    if (c.kept) {
      EXPECT_EQ(ScratchFolders::contents(path), c.bytes);
    }
  }
}

// Sender and receiver together: a source that fails part-way (a stick pulled
// out) is never reported as received, and the next file arrives whole.
TEST(ASourceThatFailsPartWay, IsNeverShownAsReceived) {
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  QStringList failures;
  QObject::connect(pair.viewer.files.get(), &FileTransfer::receiveFailed, [&](const QString& name, ReceiveFailure f) { failures << failed(name, f); });
  const QByteArray part(1 << 20, 'p');
  EXPECT_FALSE(runTask(pair.host.files->sendConfirmed(QStringLiteral("film.mp4"), 4 << 20, failingAfter({part}))));
  EXPECT_EQ(pair.host.files->outgoing()->failure, FileFailure::unreadable);
  ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
  EXPECT_EQ(failures, QStringList{failed(QStringLiteral("film.mp4"), ReceiveFailure::incomplete)});

  EXPECT_TRUE(runTask(pair.host.files->sendConfirmed(QStringLiteral("sonra.txt"), 3, blocksOf({"abc"}))));
  ASSERT_TRUE(waitUntil([&] { return !pair.viewer.published.isEmpty(); }));
  ASSERT_EQ(pair.viewer.published.size(), 1);
  EXPECT_EQ(pair.viewer.published[0].name, QStringLiteral("sonra.txt"));
  EXPECT_EQ(ScratchFolders::entries(scratch.downloadsFolder()), QStringList{QStringLiteral("sonra.txt")});
}

// ---- answers belong to their own file ----

// The wait for the answer runs from the last sign of progress: a receiver
// whose disk is still writing the file reports so, and the file waits.
TEST(TheWaitForTheAnswer, RunsFromTheLastReportOfProgress) {
  FileTransfer::Options options;
  options.confirmWait = 1000ms;
  Peer peer(options);
  ASSERT_TRUE(runTask(peer.files.send(QStringLiteral("a.bin"), 3, blocksOf({"abc"}))));
  peer.clock->advance(900ms);
  ASSERT_TRUE(peer.control(fw("a.bin", 1, 1)));
  peer.clock->advance(900ms);
  EXPECT_FALSE(peer.files.outgoing()->failure) << "the disk reported progress 900 ms ago";
  ASSERT_TRUE(peer.control(fw("a.bin", 3, 1)));
  peer.clock->advance(900ms);
  ASSERT_TRUE(peer.control(fok("a.bin", 3, 3, 1)));
  EXPECT_TRUE(peer.files.outgoing()->done);

  ASSERT_TRUE(runTask(peer.files.send(QStringLiteral("b.bin"), 3, blocksOf({"abc"}))));
  peer.clock->advance(1000ms);
  EXPECT_EQ(peer.files.outgoing()->failure, FileFailure::notConfirmed) << "no sign at all";
}

// Two files of one name, one after the other: the first one's answer, late,
// is not taken for the second one.
TEST(TheWaitForTheAnswer, NeverTakesAnotherFilesAnswer) {
  struct Case {
    const char* what;
    Json lateAnswer;  // the first file's
    Json ownAnswer;   // the second file's
  };
  const QList<Case> cases = {
      {"a confirmation", fok("IMG_0001.jpg", 3, 3, 1), fok("IMG_0001.jpg", 3, 3, 2)},
      {"a refusal",
       Json{{"t", "fok"}, {"name", "IMG_0001.jpg"}, {"got", 0}, {"size", 3}, {"err", "EIO"}, {"n", 1}},
       fok("IMG_0001.jpg", 3, 3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileTransfer::Options options;
    options.confirmWait = 1000ms;
    Peer peer(options);
    ASSERT_TRUE(runTask(peer.files.send(QStringLiteral("IMG_0001.jpg"), 3, blocksOf({"abc"}))));
    peer.clock->advance(1000ms);
    ASSERT_EQ(peer.files.outgoing()->failure, FileFailure::notConfirmed);
    ASSERT_TRUE(runTask(peer.files.send(QStringLiteral("IMG_0001.jpg"), 3, blocksOf({"xyz"}))));
    ASSERT_TRUE(peer.control(c.lateAnswer));
    EXPECT_FALSE(peer.files.outgoing()->done) << "the first file's answer";
    EXPECT_FALSE(peer.files.outgoing()->failure) << "the first file's answer";
    ASSERT_TRUE(peer.control(c.ownAnswer));
    EXPECT_TRUE(peer.files.outgoing()->done);
  }
}

// ---- a receiver that stops reporting ----

// A receiver says once how far its disk got and then nothing more: the paced
// sender gives the file up after the bounded wait, tells the receiver, and
// the next file goes. Reports that cannot be true (more written than sent,
// not a count at all) are refused, not taken as the most.
TEST(APacedSender, GivesUpWhenTheReceiverStopsReporting) {
  struct Case {
    const char* what;
    QList<Json> reports;  // after the first file's bytes began
  };
  const QList<Case> cases = {
      {"silence after one report", {fw("big.bin", 0, 1)}},
      {"more than was sent", {fw("big.bin", 0, 1), fw("big.bin", 1e300, 1)}},
      {"the most a count can be",
       {fw("big.bin", 0, 1), fw("big.bin", std::numeric_limits<qint64>::max(), 1)}},
      {"below nothing", {fw("big.bin", 0, 1), fw("big.bin", -1, 1)}},
      {"not a number", {fw("big.bin", 0, 1), fw("big.bin", "99999999999", 1)}},
      {"the same report again", {fw("big.bin", 0, 1), fw("big.bin", 0, 1)}},
  };
  constexpr qint64 kTotal = 64 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileTransfer::Options options;
    options.progressWait = 5000ms;
    Peer peer(options);
    std::optional<bool> result;
    spawn(keep(peer.files.send(QStringLiteral("big.bin"), kTotal, zeros(kTotal)), result), QStringLiteral("send"));
    // The reports come while "fs" has its lead on the bytes.
    ASSERT_TRUE(peer.files.outgoing() && peer.files.outgoing()->got == 0);
    for (const Json& report : c.reports) ASSERT_TRUE(peer.control(report));
    ASSERT_TRUE(waitUntil([&] { return result || peer.files.outgoing()->got >= FileTransfer::kAheadOfDiskBytes; }));
    peer.clock->advance(options.progressWait);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(peer.files.outgoing()->failure, FileFailure::stalled);
    EXPECT_LE(peer.files.outgoing()->got, FileTransfer::kAheadOfDiskBytes + kSlice) << "paced throughout";
    EXPECT_EQ(peer.ctlOut.last(), fx(peer.files.outgoing()->got)) << "the receiver learns where the part ends";

    EXPECT_TRUE(runTask(peer.files.send(QStringLiteral("next.txt"), 2, blocksOf({"ok"})))) << "the next file goes";
  }
}

// ---- the disk, the writer and the end of a session ----

rlimit savedLimit{};

// A file-size limit of `bytes` for the process while it lives.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &savedLimit);
    rlimit small = savedLimit;
    small.rlim_cur = bytes;
    ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &savedLimit); }
  bool ok = false;
};

// A file that was whole when its session ended is still saved; when the disk
// then fails it, the user learns that it is not there after all.
TEST(AFileWholeAtTheSessionsEnd, ThatCannotBeWrittenIsReported) {
  test::HeldDisk disk(60s);
  FileTransfer::Options options;
  options.beforeWrite = disk.gate();
  Peer peer(options);
  FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.ok);
  const auto release = disk.releaseOnExit();
  ASSERT_TRUE(peer.control(fs("buyuk.bin", 4 * kSlice)));
  for (int i = 0; i < 4; ++i) peer.files.onChunk(QByteArray(kSlice, 'w'));
  runTask(peer.files.close());
  disk.release();
  ASSERT_TRUE(waitUntil([&] { return !peer.failures.isEmpty(); }));
  EXPECT_EQ(peer.failures, QStringList{failed(QStringLiteral("buyuk.bin"), ReceiveFailure::notSaved)});
  EXPECT_TRUE(peer.published.isEmpty());
  EXPECT_TRUE(peer.of("fok").isEmpty()) << "no answer to whoever comes next";
}

// The writer keeps the reasons of failed files only for a close that may
// still come, and never more than a bounded number of them.
TEST(TheFileWriter, KeepsABoundedNumberOfFailures) {
  ScratchFolders scratch;
  FileSizeLimit limit(1024);
  ASSERT_TRUE(limit.ok);
  FileWriter writer;
  int failed = 0;
  QObject::connect(&writer, &FileWriter::failed, &writer, [&] { ++failed; });
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const quint64 id = writer.open(openIncomingFile(QStringLiteral("f%1").arg(i), scratch.folders()));
    EXPECT_TRUE(writer.write(id, QByteArray(4096, 'f')));
  }
  ASSERT_TRUE(waitUntil([&] { return failed == kFiles; }));
  EXPECT_LE(writer.rememberedFailures(), FileWriter::kMaxRememberedFailures);
}

// A disk that hangs: the transfer goes away (its session window closes)
// without waiting for it; the writing thread ends once the disk lets it.
TEST(AHungDisk, DoesNotHoldTheTransfersEnd) {
  test::HeldDisk disk(60s);
  auto clock = std::make_shared<test::ManualClock>();
  ScratchFolders scratch;
  {
    FileTransfer::Options options;
    options.folders = scratch.folders();
    options.beforeWrite = disk.gate();
    options.clock = clock;
    FileTransfer files([](const Json&) {}, options);
    ASSERT_TRUE(runTask(files.onControl(fs("asili.bin", 8 << 20))));
    for (int i = 0; i < 32; ++i) files.onChunk(QByteArray(kSlice, 'h'));
  }
  EXPECT_TRUE(disk.held()) << "the transfer's end waited for the disk";
  disk.release();
  ASSERT_TRUE(waitUntil([] { return FileWriter::runningThreads() == 0; }));
  EXPECT_EQ(QFileInfo(scratch.downloadsFolder() + QStringLiteral("/asili.bin")).size(), 32 * kSlice)
      << "what was queued is still written";
}

// A sender that does not pace itself (an older version) onto a disk that takes
// nothing: past the writer's bound the file fails, and neither the event loop
// nor the memory waits for the disk, so the messages of the WebRTC layer keep
// being taken off its queue.
TEST(AnUnpacedSenderOntoAHungDisk, FailsTheFileInsteadOfHoldingTheEventLoop) {
  test::HeldDisk disk(60s);
  FileTransfer::Options options;
  options.beforeWrite = disk.gate();
  Peer peer(options);
  const auto release = disk.releaseOnExit();
  constexpr qint64 kTotal = FileWriter::kMaxQueuedBytes + (16 << 20);
  ASSERT_TRUE(peer.control(fs("eski.bin", kTotal)));
  const QByteArray block(kSlice, 'o');
  for (qint64 sent = 0; sent < kTotal; sent += kSlice) peer.files.onChunk(block);
  EXPECT_TRUE(disk.held()) << "a chunk waited for the disk";
  EXPECT_LE(peer.files.unwrittenBytes(), FileWriter::kMaxQueuedBytes);
  EXPECT_EQ(peer.failures, QStringList{failed(QStringLiteral("eski.bin"), ReceiveFailure::notSaved)});
  EXPECT_EQ(peer.failedAnswers(), 1);
  disk.release();
  // The writer drops what was queued and then removes the file, on its own thread.
  const QString path = peer.scratch.downloadsFolder() + QStringLiteral("/eski.bin");
  EXPECT_TRUE(waitUntil([&] { return peer.files.unwrittenBytes() == 0 && !QFileInfo::exists(path); }))
      << "the failed file is not kept";
}

// ---- one queue of outgoing files per session ----

// Files given to the queue while others go wait their turn, each once the
// last one is answered; each has its own result, and a failed one does not
// stop the next. Three files of one name arrive as three whole files.
TEST(TheOutgoingQueue, SendsEachFileOnceTheLastIsAnsweredAndReportsEach) {
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  OutgoingFiles& queue = pair.host.files->queue();
  QList<OutgoingFiles::Result> results;
  QObject::connect(&queue, &OutgoingFiles::finished, [&](const OutgoingFiles::Result& r) { results << r; });
  const auto file = [](const char* name, qint64 size, QByteArray bytes, bool fails = false) {
    return OutgoingFiles::File{QString::fromUtf8(name), size, [bytes, fails] {
                                 return fails ? failingAfter({bytes}) : blocksOf({bytes});
                               }};
  };
  queue.enqueue({file("IMG_0001.jpg", 3, "one"), file("IMG_0001.jpg", 3, "two")});
  EXPECT_TRUE(queue.busy());
  queue.enqueue({file("kesik.bin", 10, "part", true), file("IMG_0001.jpg", 5, "three")});
  ASSERT_TRUE(waitUntil([&] { return results.size() == 4; }));
  EXPECT_FALSE(queue.busy());
  const QList<std::optional<FileFailure>> failures{results[0].failure, results[1].failure, results[2].failure,
                                                   results[3].failure};
  EXPECT_EQ(failures, (QList<std::optional<FileFailure>>{std::nullopt, std::nullopt, FileFailure::unreadable,
                                                          std::nullopt}));
  EXPECT_EQ(results[2].name, QStringLiteral("kesik.bin"));
  ASSERT_EQ(pair.viewer.published.size(), 3);
  QByteArrayList got;
  for (const FileProgress& f : pair.viewer.published) got << ScratchFolders::contents(*f.path);
  EXPECT_EQ(got, (QByteArrayList{"one", "two", "three"}));
  EXPECT_FALSE(QFileInfo::exists(scratch.downloadsFolder() + QStringLiteral("/kesik.bin")));
}

// Gives the queue two one-byte files, "a" and "b"; their results go to `results`.
void enqueueTwo(FileTransfer& files, QList<OutgoingFiles::Result>& results) {
  QObject::connect(&files.queue(), &OutgoingFiles::finished, [&](const OutgoingFiles::Result& r) { results << r; });
  files.queue().enqueue({OutgoingFiles::File{QStringLiteral("a"), 1, [] { return blocksOf({"a"}); }},
                         OutgoingFiles::File{QStringLiteral("b"), 1, [] { return blocksOf({"b"}); }}});
}

// A receiver that stops answering: the file ends with its failure within the
// bound, and the next one goes.
TEST(TheOutgoingQueue, GoesOnAfterAFileThatIsNotAnswered) {
  FileTransfer::Options options;
  options.confirmWait = 1000ms;
  Peer peer(options);
  QList<OutgoingFiles::Result> results;
  enqueueTwo(peer.files, results);
  ASSERT_TRUE(waitUntil([&] { return peer.of("fe").size() == 1; }));
  peer.clock->advance(1000ms);
  ASSERT_TRUE(waitUntil([&] { return peer.of("fe").size() == 2; }));
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results[0].failure, FileFailure::notConfirmed);
  ASSERT_TRUE(peer.control(fok("b", 1, 1, 2)));
  ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(results[1].failure, std::nullopt);
}

// The end of the session drops what waits; nothing of it goes to whoever comes next.
TEST(TheOutgoingQueue, DropsTheWaitingFilesAtTheSessionsEnd) {
  Peer peer;
  QList<OutgoingFiles::Result> results;
  enqueueTwo(peer.files, results);
  ASSERT_TRUE(waitUntil([&] { return peer.of("fe").size() == 1; }));
  runTask(peer.files.close());
  ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(results[0].name, QStringLiteral("a"));
  EXPECT_EQ(results[0].failure, FileFailure::channelClosed);
  EXPECT_EQ(results[1].name, QStringLiteral("b")) << "after the running file's";
  EXPECT_EQ(results[1].failure, FileFailure::notSent);
  EXPECT_EQ(peer.of("fs").size(), 1);
}

// send() waits for the result of its own file, not of an earlier one of the
// same name; a file dropped at the session's end is not sent.
TEST(TheOutgoingQueue, SendWaitsForTheResultOfItsOwnFile) {
  ScratchFolders scratch;
  JoinedTransfers pair(scratch.folders());
  OutgoingFiles& queue = pair.host.files->queue();
  queue.enqueue({OutgoingFiles::File{QStringLiteral("rapor.txt"), 3, [] { return blocksOf({"one"}); }}});
  const std::optional<FileFailure> result = runTask(
      queue.send(OutgoingFiles::File{QStringLiteral("rapor.txt"), 10, [] { return failingAfter({"part"}); }}));
  EXPECT_EQ(result, FileFailure::unreadable);
  EXPECT_EQ(pair.viewer.published.size(), 1);
}

TEST(TheOutgoingQueue, SendOfAFileDroppedAtTheSessionsEndIsNotSent) {
  Peer peer;
  peer.files.queue().enqueue({OutgoingFiles::File{QStringLiteral("a"), 1, [] { return blocksOf({"a"}); }}});
  QCoro::Task<std::optional<FileFailure>> second =
      peer.files.queue().send(OutgoingFiles::File{QStringLiteral("b"), 1, [] { return blocksOf({"b"}); }});
  ASSERT_TRUE(waitUntil([&] { return peer.of("fe").size() == 1; }));
  runTask(peer.files.close());
  EXPECT_EQ(runTask(std::move(second)), FileFailure::notSent);
  EXPECT_EQ(peer.of("fs").size(), 1);
}

}  // namespace
}  // namespace kelo
