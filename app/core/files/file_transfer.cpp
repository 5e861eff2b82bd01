#include "app/core/files/file_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <coroutine>
#include <limits>

#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/protocol/control_messages.h"
#include "app/core/files/outgoing_files.h"
#include "base/async.h"
#include "base/signal_or_gone.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcFiles, "kelo.core.files")

namespace {

using namespace std::chrono_literals;

// While paused, the sender looks at the channel at least this often, also
// when its low-water event does not come (a channel may count bytes that
// are not yet in the transport, and a closed connection reports nothing).
constexpr auto kPausePoll = 5ms;
constexpr auto kDrainPoll = 20ms;

// The sender stops: the channel closed under it.
class ChannelClosed : public std::runtime_error {
 public:
  ChannelClosed() : std::runtime_error("the file channel closed") {}
};
// The stream holds other than the announced size.
class SizeChanged : public std::runtime_error {
 public:
  SizeChanged() : std::runtime_error("the file changed its size") {}
};
// The receiver said it cannot save the file.
class Refused : public std::runtime_error {
 public:
  Refused() : std::runtime_error("the receiver could not save the file") {}
};
// The receiver paces the sender and has stopped telling how far it got.
class Stalled : public std::runtime_error {
 public:
  Stalled() : std::runtime_error("the receiver stopped reporting progress") {}
};

// What one announcement may cost while it waits: its name, as held.
qint64 nameBytes(const QString& name) { return qint64(name.size()) * qint64(sizeof(QChar)); }

constexpr qint64 kMinuteMs = 60 * 1000;

}  // namespace

struct FileTransfer::Receive {
  std::shared_ptr<FileProgress> progress;
  bool started = false;
  bool endSeen = false;
  std::optional<qint64> sent;   // from its "fe", when the sender counted
  std::optional<quint64> file;  // its number at the writer while it is open
  bool failed = false;
  // The sender gave up on it ("fx"): what arrives is not the whole file.
  bool abandoned = false;
  // Which "fs" of the session announced it; its answers and reports carry it.
  qint64 n = 0;
  // Once closed: confirm with "fok", and publish on received().
  bool confirm = true;
  bool publish = true;

  // Every announced byte came (a file of unknown size is whole at its "fe").
  bool whole() const { return !abandoned && (progress->size == 0 || progress->got >= progress->size); }

  // How many bytes of the stream are this file's, when that is known.
  std::optional<qint64> quota() const {
    if (progress->size > 0) return sent ? std::min(progress->size, *sent) : progress->size;
    return sent;
  }
};

FileTransfer::FileTransfer(ControlSender sendCtl, QObject* parent)
    : FileTransfer(std::move(sendCtl), Options{}, parent) {}

FileTransfer::FileTransfer(ControlSender sendCtl, Options options, QObject* parent)
    : QObject(parent), sendCtl_(std::move(sendCtl)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = SessionClock::standard();
  finishTimer_ = options_.clock->makeTimer([this] { finishShortFile(); });
  confirmTimer_ = options_.clock->makeTimer([this] { onConfirmTimeout(); });
  lastNotify_.start();
}

FileTransfer::~FileTransfer() = default;

OutgoingFiles& FileTransfer::queue() {
  if (!queue_) queue_ = std::make_unique<OutgoingFiles>(*this);
  return *queue_;
}

FileWriter& FileTransfer::writer() {
  if (!writer_) {
    writer_ = std::make_unique<FileWriter>(options_.beforeWrite);
    QObject::connect(writer_.get(), &FileWriter::failed, this, &FileTransfer::onWriteFailed, Qt::QueuedConnection);
    QObject::connect(writer_.get(), &FileWriter::closed, this, &FileTransfer::onWriterClosed, Qt::QueuedConnection);
    QObject::connect(writer_.get(), &FileWriter::wrote, this, &FileTransfer::onWriterWrote, Qt::QueuedConnection);
  }
  return *writer_;
}

void FileTransfer::setChannel(std::shared_ptr<rtc::DataChannel> channel) { channel_ = std::move(channel); }

std::optional<FileProgress> FileTransfer::outgoing() const {
  return outgoing_ ? std::optional<FileProgress>(*outgoing_) : std::nullopt;
}

std::optional<FileProgress> FileTransfer::incoming() const {
  return incoming_ ? std::optional<FileProgress>(*incoming_) : std::nullopt;
}

int FileTransfer::waitingFiles() const { return receives_.empty() ? 0 : int(receives_.size()) - 1; }

bool FileTransfer::notifyDue(QElapsedTimer& last) {
  if (last.elapsed() <= kNotifyEvery.count()) return false;
  last.restart();
  return true;
}

// ---- sending ----

QCoro::Task<bool> FileTransfer::send(QString name, qint64 size, ByteStream stream) {
  const std::shared_ptr<rtc::DataChannel> channel = channel_;
  if (!channel || channel->readyState() != rtc::DataChannelState::open) co_return false;
  // Two files on the stream at once would mix their bytes and their "fe".
  if (sending_) {
    qCInfo(lcFiles).noquote() << "not sending" << name << "while" << sending_->name << "is still going";
    co_return false;
  }
  QPointer<FileTransfer> self(this);
  auto progress = std::make_shared<FileProgress>();
  progress->name = name;
  progress->size = std::max<qint64>(0, size);
  size = progress->size;
  outgoing_ = progress;
  sending_ = progress;
  // The receiver counts the announcements as they come on the ordered "ctl": this one's number there.
  outgoingOrdinal_ = ++announcedOut_;
  earlyAnswer_.reset();
  sentWritten_.reset();
  lastProgressMs_ = options_.clock->nowMs();
  confirmTimer_->stop();
  // However the send ends, it no longer holds the stream.
  struct Release {
    QPointer<FileTransfer> self;
    std::shared_ptr<FileProgress> progress;
    ~Release() {
      if (self && self->sending_ == progress) self->sending_.reset();
    }
  } release{self, progress};
  // The receiver said meanwhile that it cannot save the file.
  auto refused = [&] { return self && sending_ == progress && earlyAnswer_ == false; };
  // The receiver's disk is far behind: the bytes wait here until it catches up.
  auto aheadOfDisk = [&] {
    return self && sending_ == progress && sentWritten_ && progress->got - *sentWritten_ >= kAheadOfDiskBytes;
  };
  // A receiver that paces the sender and then says nothing more would hold it for good.
  auto stalled = [&] { return options_.clock->nowMs() - lastProgressMs_ >= qint64(options_.progressWait.count()); };
  Q_EMIT changed();
  sendCtl_(control::FileStart{name, size}.toJson());

  // The transfer is still this one's to carry on: it exists and the channel
  // it started on is still its open "file" channel.
  auto stillOurs = [&] {
    return self && channel_ == channel && channel->readyState() == rtc::DataChannelState::open;
  };
  // Waits until at most `limit` bytes are queued in the channel.
  auto queuedAtMost = [&](qint64 limit, std::chrono::milliseconds poll) -> QCoro::Task<> {
    while (stillOurs() && channel->bufferedAmount() > limit) {
      channel->setBufferedAmountLowThreshold(limit);
      co_await SignalOrGone(channel.get(), &rtc::DataChannel::bufferedAmountLow, &rtc::DataChannel::stateChanged)
          .orAfter(poll);
    }
    if (!stillOurs()) throw ChannelClosed();
  };

  // Gives "fs" a head start on the bytes, which travel on another channel.
  co_await QCoro::sleepFor(kAnnounceLead);
  if (!self) co_return false;

  QElapsedTimer lastNotify;
  lastNotify.start();
  std::optional<FileFailure> failure;
  bool endCanGo = true;
  // The file did not go out as picked: the receiver must not keep what came.
  bool gaveUp = false;
  try {
    if (!stillOurs()) throw ChannelClosed();
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      const QByteArray block = *it;
      // Slices never span two blocks, and small blocks are not merged.
      for (qsizetype offset = 0; offset < block.size();) {
        co_await queuedAtMost(kPauseAboveBytes, kPausePoll);
        while (stillOurs() && !refused() && aheadOfDisk()) {
          if (stalled()) throw Stalled();
          co_await QCoro::sleepFor(kPausePoll);
        }
        if (!stillOurs()) throw ChannelClosed();
        if (refused()) throw Refused();
        // The receiver takes exactly the announced size from the stream: a
        // file that grew since it was picked must not spill into the next one.
        if (size > 0 && progress->got >= size) throw SizeChanged();
        qint64 length = std::min<qint64>(kSliceBytes, block.size() - offset);
        if (size > 0) length = std::min(length, size - progress->got);
        const QByteArray slice = length == block.size() ? block : block.mid(offset, length);
        if (!channel->sendBinary(slice)) throw ChannelClosed();
        offset += slice.size();
        progress->got += slice.size();
        if (notifyDue(lastNotify)) Q_EMIT changed();
      }
    }
    if (size > 0 && progress->got < size) throw SizeChanged();
  } catch (const ChannelClosed&) {
    failure = FileFailure::channelClosed;
    endCanGo = false;
  } catch (const SizeChanged&) {
    failure = FileFailure::sizeChanged;
    gaveUp = true;
  } catch (const Refused&) {
    // The receiver's answer, applied below, says why.
  } catch (const Stalled&) {
    qCInfo(lcFiles).noquote() << "no progress from the receiver for" << name << "after" << progress->got << "bytes";
    failure = FileFailure::stalled;
    gaveUp = true;
  } catch (const std::exception& e) {
    qCInfo(lcFiles).noquote() << "reading" << name << "failed:" << e.what();
    failure = FileFailure::unreadable;
    gaveUp = true;
  }
  if (!self) co_return false;
  if (endCanGo) {
    try {
      // "fe" goes out only once every byte has left the channel's queue.
      co_await queuedAtMost(0, kDrainPoll);
      // It counts what went out, so that the receiver ends this file exactly
      // there. A file that did not go out as picked ends with "fx", which the
      // receiver never keeps; an older one ignores it and never confirms the part.
      if (gaveUp)
        sendCtl_(control::FileFailed{progress->got}.toJson());
      else
        sendCtl_(control::FileEnd{progress->got}.toJson());
    } catch (const ChannelClosed&) {
      if (!failure) failure = FileFailure::channelClosed;
    }
    if (!self) co_return false;
  }
  // The answer that came while the file was going counts now that its "fe" is out.
  const std::optional<bool> answer = sending_ == progress ? earlyAnswer_ : std::nullopt;
  if (sending_ == progress) {
    sending_.reset();
    earlyAnswer_.reset();
    sentWritten_.reset();
  }
  if (failure && !progress->failed())
    progress->failure = failure;
  else if (answer && !progress->failed() && !progress->done)
    settleAnswer(*progress, *answer);
  if (progress->failure) {
    qCInfo(lcFiles).noquote() << "sending" << name << "failed:" << describe(*progress->failure);
  } else if (!progress->done && outgoing_ == progress) {
    // Waits for the answer from the last sign of progress: a report of the
    // receiver's disk ("fw") starts the wait again.
    confirmTimer_->start(options_.confirmWait);
  }
  Q_EMIT changed();
  co_return !progress->failed();
}

QCoro::Task<bool> FileTransfer::sendConfirmed(QString name, qint64 size, ByteStream stream) {
  co_return !(co_await sendAnswered(std::move(name), size, std::move(stream)));
}

QCoro::Task<std::optional<FileFailure>> FileTransfer::sendAnswered(QString name, qint64 size, ByteStream stream) {
  QPointer<FileTransfer> self(this);
  const std::shared_ptr<FileProgress> before = outgoing_;
  // A send starts at once: when outgoing is not its progress now, it was refused.
  QCoro::Task<bool> sending = send(std::move(name), size, std::move(stream));
  const std::shared_ptr<FileProgress> progress = outgoing_;
  const bool sent = co_await std::move(sending);
  if (!self) co_return FileFailure::channelClosed;
  if (!progress || progress == before) co_return FileFailure::notSent;
  while (sent && self && outgoing_ == progress && !progress->done && !progress->failed())
    co_await SignalOrGone(this, &FileTransfer::changed);
  if (progress->done && !progress->failed()) co_return std::nullopt;
  // Still unanswered when the session ended.
  co_return progress->failure.value_or(FileFailure::channelClosed);
}

void FileTransfer::settleAnswer(FileProgress& progress, bool saved) {
  if (saved)
    progress.done = true;
  else
    progress.failure = FileFailure::notSaved;
  Q_EMIT answered(progress);
}

void FileTransfer::onConfirmTimeout() {
  if (!outgoing_ || outgoing_->done || outgoing_->failed()) return;
  qCInfo(lcFiles).noquote() << "no confirmation for" << outgoing_->name;
  outgoing_->failure = FileFailure::notConfirmed;
  Q_EMIT changed();
}

// ---- receiving ----

void FileTransfer::holdPending(const QByteArray& bytes) {
  // The limit is checked before adding, so the total may pass it by one block.
  if (pendingBytes_ >= kPendingLimitBytes) return;
  pending_.append(bytes);
  pendingBytes_ += bytes.size();
}

void FileTransfer::clearPending() {
  pending_.clear();
  pendingBytes_ = 0;
}

void FileTransfer::onChunk(const QByteArray& bytes) {
  if (receives_.empty()) {
    holdPending(bytes);
    return;
  }
  feed(bytes);
  if (receives_.empty()) {
    Q_EMIT changed();
    return;
  }
  const Receive& front = *receives_.front();
  // A file that an older sender ended without a count is finished with what
  // arrived only once its bytes stop coming.
  if (front.endSeen && !front.sent && finishTimer_->isActive()) armFinishTimer();
  if (notifyDue(lastNotify_)) Q_EMIT changed();
}

// Gives the bytes to the announced files in order, each its share of the stream.
void FileTransfer::feed(const QByteArray& bytes) {
  qsizetype offset = 0;
  while (offset < bytes.size()) {
    if (receives_.empty()) {
      holdPending(offset == 0 ? bytes : bytes.mid(offset));
      return;
    }
    const std::shared_ptr<Receive> r = receives_.front();
    qint64 take = bytes.size() - offset;
    if (const auto quota = r->quota()) take = std::min(take, std::max<qint64>(0, *quota - r->progress->got));
    if (take > 0) {
      // A failed receive still counts its bytes, and drops them, so that it
      // ends where its file ends and what follows belongs to the next file.
      if (r->file && !writer().write(*r->file, take == bytes.size() ? bytes : bytes.mid(offset, take))) {
        // The disk has fallen far behind a sender that does not wait for it:
        // the file fails rather than the window waiting or the memory growing.
        r->file.reset();  // the writer has dropped it
        failReceive(*r, QStringLiteral("the disk is too slow: %1 bytes wait for it").arg(writer().queuedBytes()),
                    ReceiveFailure::notSaved);
      }
      r->progress->got += take;
      offset += take;
    }
    if (complete(*r))
      finishFront(true);
    else if (take == 0)
      return;  // cannot happen: a file with no room left is complete
  }
}

bool FileTransfer::complete(const Receive& r) const {
  if (const auto quota = r.quota()) return r.progress->got >= *quota;
  return r.endSeen;  // size 0 from a sender that does not count: it ends on "fe"
}

bool FileTransfer::allowNewFile() {
  const qint64 now = options_.clock->nowMs();
  while (!created_.empty() && now - created_.front() >= kMinuteMs) created_.pop_front();
  if (int(created_.size()) >= options_.filesPerMinute) return false;
  created_.push_back(now);
  return true;
}

bool FileTransfer::refusalNoticeDue() {
  const qint64 now = options_.clock->nowMs();
  const bool tell = refusedNoticeAt_ < 0 || now - refusedNoticeAt_ >= kMinuteMs;
  if (tell) refusedNoticeAt_ = now;
  return tell;
}

// The front receive's turn has come: its file is created.
void FileTransfer::startFront() {
  Receive& r = *receives_.front();
  if (r.started) return;
  r.started = true;
  incoming_ = r.progress;
  if (!r.failed) {
    try {
      // Creating the file does not wait, so no other message can come between
      // the turn of the file and its open file.
      r.file = writer().open(openIncomingFile(r.progress->name, options_.folders));
      // Tells the sender that this side paces it by what its disk has taken.
      sendCtl_(control::FileWritten{r.progress->name, 0, r.n}.toJson());
    } catch (const IncomingFileError& e) {
      failReceive(r, QString::fromStdString(e.what()), ReceiveFailure::notSaved);
    }
  }
  Q_EMIT changed();
}

void FileTransfer::failReceive(Receive& r, const QString& reason, ReceiveFailure failure, bool tell) {
  if (r.failed) return;
  r.failed = true;
  if (tell) qCWarning(lcFiles).noquote() << "receiving" << r.progress->name << "failed:" << reason;
  if (r.file) {
    writer().discard(*r.file);
    r.file.reset();
  }
  r.progress->receiveFailure = failure;
  // The sender learns it at once; an older one reads the "got" of 0 as a short file.
  sendCtl_(control::FileOk{r.progress->name, 0, r.progress->size, reason, r.n}.toJson());
  if (tell) Q_EMIT receiveFailed(r.progress->name, failure);
  Q_EMIT changed();
}

void FileTransfer::finishFront(bool confirm) {
  closeFront(confirm);
  // The next announced files take the stream from here: each one that is
  // already complete (an empty file whose "fe" came) is finished in turn. A
  // loop, not a call per file: the peer decides how many there are.
  while (!receives_.empty()) {
    startFront();
    const std::shared_ptr<Receive> next = receives_.front();
    if (!complete(*next)) {
      if (next->endSeen && !next->sent) armFinishTimer();
      return;
    }
    closeFront(true);
  }
}

void FileTransfer::closeFront(bool confirm) {
  cancelFinishTimer();
  const std::shared_ptr<Receive> r = receives_.front();
  receives_.pop_front();
  queuedNameBytes_ -= nameBytes(r->progress->name);
  if (!r->file) return;  // failed, or never opened
  const quint64 id = *std::exchange(r->file, std::nullopt);
  if (!r->whole()) {
    // Shorter than announced, or given up by its sender: never kept, confirmed or published.
    writer().discard(id);
    qCWarning(lcFiles).noquote() << "received" << r->progress->got << "of" << r->progress->size << "bytes of"
                                 << r->progress->name << (r->abandoned ? "before its sender gave up" : "");
    r->failed = true;
    r->progress->receiveFailure = ReceiveFailure::incomplete;
    Q_EMIT receiveFailed(r->progress->name, ReceiveFailure::incomplete);
    Q_EMIT changed();
    return;
  }
  r->confirm = confirm;
  r->publish = confirm;
  closing_[id] = r;
  writer().close(id);
}

void FileTransfer::onWriteFailed(quint64 id, const QString& reason) {
  for (const std::shared_ptr<Receive>& r : receives_) {
    if (r->file == id) {
      r->file.reset();  // the writer has removed it
      writer().discard(id);  // and forgets it
      failReceive(*r, reason, ReceiveFailure::notSaved);
      return;
    }
  }
  // A file that is closing learns it from closed().
}

void FileTransfer::onWriterWrote(quint64 id, qint64 bytes) {
  for (const std::shared_ptr<Receive>& r : receives_) {
    if (r->file == id) {
      sendCtl_(control::FileWritten{r->progress->name, bytes, r->n}.toJson());
      return;
    }
  }
}

void FileTransfer::onWriterClosed(quint64 id, const QString& path, const QString& error) {
  auto it = closing_.find(id);
  if (it == closing_.end()) return;
  const std::shared_ptr<Receive> r = it->second;
  closing_.erase(it);
  if (error.isEmpty()) {
    r->progress->path = path;
    r->progress->done = true;
    if (r->confirm)
      sendCtl_(control::FileOk{r->progress->name, r->progress->got, r->progress->size, std::nullopt, r->n}.toJson());
    if (r->publish) {
      // Published on a later turn, as a broadcast stream delivers.
      QMetaObject::invokeMethod(
          this, [this, saved = *r->progress] { Q_EMIT received(saved); }, Qt::QueuedConnection);
    }
  } else {
    qCWarning(lcFiles).noquote() << "receiving" << r->progress->name << "failed:" << error;
    r->progress->receiveFailure = ReceiveFailure::notSaved;
    if (r->confirm) sendCtl_(control::FileOk{r->progress->name, 0, r->progress->size, error, r->n}.toJson());
    // A file that was whole (also one whose session has ended meanwhile) was
    // going to be published: the user learns that it is not there after all.
    if (r->publish) Q_EMIT receiveFailed(r->progress->name, ReceiveFailure::notSaved);
  }
  Q_EMIT changed();
}

void FileTransfer::onAnnounced(const control::FileStart& start) {
  const qint64 n = ++announcedIn_;
  if (lastAnnounced_ && !lastAnnounced_->endSeen) {
    // A newer file came before the last one's "fe": its sender gave up on it
    // (an older version sends no "fe" then). What arrived is kept, unconfirmed,
    // when it may be whole.
    if (!receives_.empty() && receives_.front() == lastAnnounced_)
      finishFront(false);
    else
      if (std::erase(receives_, lastAnnounced_) > 0) queuedNameBytes_ -= nameBytes(lastAnnounced_->progress->name);
  }
  auto r = std::make_shared<Receive>();
  r->n = n;
  r->progress = std::make_shared<FileProgress>();
  r->progress->name = start.name;
  r->progress->size = start.size;
  r->progress->incoming = true;
  lastAnnounced_ = r;

  // What waits behind the running file is bounded, in files and in the bytes
  // of their names: a file that never completes must not make the rest pile up.
  const qint64 waitingNames = queuedNameBytes_ + nameBytes(start.name);
  if (!receives_.empty() && (int(receives_.size()) > options_.maxWaitingFiles || waitingNames > kMaxWaitingNameBytes)) {
    // Answered and forgotten; its "fe" finds it and changes nothing.
    // The user and the log hear of it once a minute: the peer decides how often it happens.
    r->started = true;
    const bool tell = refusalNoticeDue();
    failReceive(*r, QStringLiteral("too many files waiting"), ReceiveFailure::tooManyWaiting, tell);
    return;
  }
  // The limit in a minute counts each file when it is announced.
  if (!allowNewFile()) {
    const bool tell = refusalNoticeDue();
    failReceive(*r, QStringLiteral("too many files in a minute"), ReceiveFailure::tooManyPerMinute, tell);
  }
  receives_.push_back(r);
  queuedNameBytes_ += nameBytes(r->progress->name);
  if (receives_.size() == 1) {
    // Nothing runs: this file starts now, with the bytes that came first.
    startFront();
    const QList<QByteArray> early = std::exchange(pending_, {});
    pendingBytes_ = 0;
    for (const QByteArray& block : early) feed(block);
    Q_EMIT changed();
  }
}

void FileTransfer::onEnded(std::optional<qint64> sent, bool gaveUp) {
  const std::shared_ptr<Receive> r = lastAnnounced_;
  if (!r || r->endSeen) return;
  r->endSeen = true;
  r->sent = sent;
  r->abandoned = gaveUp;
  if (!receives_.empty() && receives_.front() == r) {
    if (complete(*r))
      finishFront(true);
    else if (!r->sent)
      armFinishTimer();  // an older sender: the rest may never come
  }
}

bool FileTransfer::answersOutgoing(const QString& name, std::optional<qint64> n) const {
  // The number of its "fs" names the file for sure; an older receiver names it only by its name.
  if (n) return *n == outgoingOrdinal_;
  return name == qstr(sstr(outgoing_->name));
}

QCoro::Task<bool> FileTransfer::onControl(Json message) {
  if (!message.is_object()) co_return false;
  const QString type = control::typeOf(message);

  if (type == QLatin1String(control::FileStart::kType)) {
    const auto start = control::FileStart::read(message);
    if (!start) co_return false;
    onAnnounced(*start);
    co_return true;
  }
  if (type == QLatin1String(control::FileEnd::kType)) {
    if (const auto end = control::FileEnd::read(message)) onEnded(end->sent, false);
    co_return true;
  }
  if (type == QLatin1String(control::FileFailed::kType)) {
    if (const auto failed = control::FileFailed::read(message)) onEnded(failed->sent, true);
    co_return true;
  }
  if (type == QLatin1String(control::FileWritten::kType)) {
    const auto written = control::FileWritten::read(message);
    if (!written || !outgoing_ || !answersOutgoing(written->name, written->n)) co_return true;
    // No disk has written more than was sent to it: such a count is refused, not taken as the most.
    if (written->got > outgoing_->got) {
      qCInfo(lcFiles).noquote() << "ignored a report of" << written->got << "bytes written of" << outgoing_->got << "sent";
      co_return true;
    }
    if (sending_ == outgoing_) {
      // Counts only grow; a report that does not move is no progress.
      if (!sentWritten_ || written->got > *sentWritten_) lastProgressMs_ = options_.clock->nowMs();
      sentWritten_ = std::max(sentWritten_.value_or(0), written->got);
    } else if (confirmTimer_->isActive()) {
      confirmTimer_->start(options_.confirmWait);
    }
    co_return true;
  }
  if (type == QLatin1String(control::FileOk::kType)) {
    const auto ok = control::FileOk::read(message);
    // Only the answer for the file being sent counts.
    if (ok && outgoing_ && !outgoing_->done && !outgoing_->failed() && answersOutgoing(ok->name, ok->n)) {
      const bool saved = !ok->err && !(outgoing_->size > 0 && ok->got && *ok->got < outgoing_->size);
      if (!saved)
        qCInfo(lcFiles).noquote() << "the peer could not save" << ok->name << ":" << ok->err.value_or(QStringLiteral("short"));
      if (sending_ == outgoing_) {
        // The file is still going. A confirmation before its last byte went
        // out cannot be for these bytes: an earlier file of the same name
        // answered late. Any other answer waits for the "fe".
        const bool allOut = outgoing_->size > 0 && outgoing_->got >= outgoing_->size;
        if (!saved || allOut)
          earlyAnswer_ = saved && earlyAnswer_ != false;
        else
          qCInfo(lcFiles).noquote() << "ignored a confirmation for" << ok->name << "that came before its bytes";
      } else {
        confirmTimer_->stop();
        settleAnswer(*outgoing_, saved);
      }
    }
    Q_EMIT changed();
    co_return true;
  }
  co_return false;
}

void FileTransfer::armFinishTimer() { finishTimer_->start(options_.finishDelay); }

void FileTransfer::cancelFinishTimer() { finishTimer_->stop(); }

void FileTransfer::finishShortFile() {
  // The running file, ended by an "fe" without a count, stays short: it ends
  // with what arrived, and is kept only when that may be all of it.
  if (!receives_.empty() && receives_.front()->endSeen) finishFront(true);
}

QCoro::Task<> FileTransfer::close() {
  // Files still waiting to go do not go to whoever is at the other end next.
  if (queue_) queue_->dropWaiting();
  cancelFinishTimer();
  confirmTimer_->stop();
  clearPending();
  // The partly received file stays on disk, unconfirmed and unpublished.
  for (const std::shared_ptr<Receive>& r : receives_) {
    if (!r->file) continue;
    r->confirm = false;
    r->publish = false;
    closing_[*r->file] = r;
    writer().close(*r->file);
    r->file.reset();
  }
  // Files that were complete are still saved and published, but no "fok"
  // goes to whoever is at the other end next.
  for (auto& [id, r] : closing_) r->confirm = false;
  receives_.clear();
  queuedNameBytes_ = 0;
  lastAnnounced_.reset();
  created_.clear();
  refusedNoticeAt_ = -1;
  announcedIn_ = 0;
  announcedOut_ = 0;
  outgoingOrdinal_ = 0;
  channel_.reset();
  outgoing_.reset();
  sending_.reset();
  earlyAnswer_.reset();
  sentWritten_.reset();
  incoming_.reset();
  Q_EMIT changed();
  co_return;
}

}  // namespace kelo
