#include "app/core/file_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <coroutine>
#include <limits>

#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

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

// The control messages of a transfer, keys in their wire order.
namespace ctl {

Json fileStart(const QString& name, qint64 size) {
  Json m = Json::object();
  m["t"] = "fs";
  m["name"] = sstr(name);
  m["size"] = size;
  return m;
}

Json fileEnd() { return Json{{"t", "fe"}}; }

Json fileOk(const FileProgress& file) {
  Json m = Json::object();
  m["t"] = "fok";
  m["name"] = sstr(file.name);
  m["got"] = file.got;
  m["size"] = file.size;
  return m;
}

QString announcedName(const Json& m) {
  auto it = m.find("name");
  return it != m.end() && it->is_string() ? qstr(it->get<std::string>()) : QStringLiteral("dosya");
}

// Any JSON number, made a whole number (fractions cut off, clamped to the range).
qint64 announcedSize(const Json& m) {
  auto it = m.find("size");
  if (it == m.end()) return 0;
  if (it->is_number_unsigned()) return qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_number_float()) {
    const double v = std::trunc(it->get<double>());
    constexpr double kMax = 9.2e18;  // inside qint64, so the conversion is defined
    return qint64(std::clamp(v, -kMax, kMax));
  }
  return 0;
}

}  // namespace ctl

class SendFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

FileTransfer::FileTransfer(ControlSender sendCtl, QObject* parent)
    : FileTransfer(std::move(sendCtl), Options{}, parent) {}

FileTransfer::FileTransfer(ControlSender sendCtl, Options options, QObject* parent)
    : QObject(parent), sendCtl_(std::move(sendCtl)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = SessionClock::standard();
  finishTimer_ = options_.clock->makeTimer([this] { finishIncoming(true); });
  lastNotify_.start();
}

FileTransfer::~FileTransfer() = default;

void FileTransfer::setChannel(std::shared_ptr<rtc::DataChannel> channel) { channel_ = std::move(channel); }

std::optional<FileProgress> FileTransfer::outgoing() const {
  return outgoing_ ? std::optional<FileProgress>(*outgoing_) : std::nullopt;
}

std::optional<FileProgress> FileTransfer::incoming() const {
  return incoming_ ? std::optional<FileProgress>(*incoming_) : std::nullopt;
}

bool FileTransfer::notifyDue(QElapsedTimer& last) {
  if (last.elapsed() <= kNotifyEvery.count()) return false;
  last.restart();
  return true;
}

// ---- sending ----

QCoro::Task<bool> FileTransfer::send(QString name, qint64 size, ByteStream stream) {
  const std::shared_ptr<rtc::DataChannel> channel = channel_;
  if (!channel || channel->readyState() != rtc::DataChannelState::open) co_return false;
  QPointer<FileTransfer> self(this);
  auto progress = std::make_shared<FileProgress>();
  progress->name = name;
  progress->size = size;
  outgoing_ = progress;
  Q_EMIT changed();
  sendCtl_(ctl::fileStart(name, size));

  // The transfer is still this one's to carry on: it exists and the channel
  // it started on is still its open "file" channel.
  auto stillOurs = [&] {
    return self && channel_ == channel && channel->readyState() == rtc::DataChannelState::open;
  };
  // Waits until at most `limit` bytes are queued in the channel.
  auto queuedAtMost = [&](qint64 limit, std::chrono::milliseconds poll) -> QCoro::Task<> {
    while (stillOurs() && channel->bufferedAmount() > limit) {
      channel->setBufferedAmountLowThreshold(limit);
      // Whatever may have changed the queue: its low-water event, a state
      // change, the channel's end, or at the latest `poll`.
      co_await SignalOrGone(channel.get(), &rtc::DataChannel::bufferedAmountLow, &rtc::DataChannel::stateChanged)
          .orAfter(poll);
    }
    if (!stillOurs()) throw SendFailed("the file channel closed");
  };

  // Gives "fs" a head start on the bytes, which travel on another channel.
  co_await QCoro::sleepFor(kAnnounceLead);
  if (!self) co_return false;

  QElapsedTimer lastNotify;
  lastNotify.start();
  std::optional<QString> error;
  try {
    if (!stillOurs()) throw SendFailed("the file channel closed");
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      const QByteArray block = *it;
      // Slices never span two blocks, and small blocks are not merged.
      for (qsizetype offset = 0; offset < block.size(); offset += kSliceBytes) {
        co_await queuedAtMost(kPauseAboveBytes, kPausePoll);
        const QByteArray slice = block.size() <= kSliceBytes ? block : block.mid(offset, kSliceBytes);
        if (!channel->sendBinary(slice)) throw SendFailed("the file channel refused a block");
        progress->got += slice.size();
        if (notifyDue(lastNotify)) Q_EMIT changed();
      }
    }
    // "fe" goes out only once every byte has left the channel's queue.
    co_await queuedAtMost(0, kDrainPoll);
    sendCtl_(ctl::fileEnd());
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!self) co_return false;
  if (error) {
    progress->error = error;
    qCInfo(lcFiles).noquote() << "sending" << name << "failed:" << *error;
  }
  Q_EMIT changed();
  co_return !error;
}

// ---- receiving ----

void FileTransfer::holdPending(const QByteArray& bytes) {
  pending_.append(bytes);
  pendingBytes_ += bytes.size();
}

void FileTransfer::clearPending() {
  pending_.clear();
  pendingBytes_ = 0;
}

void FileTransfer::onChunk(const QByteArray& bytes) {
  if (!receiving_) {
    // Held for the next "fs"; the limit is checked before adding, so the total
    // may pass it by one block.
    if (pendingBytes_ < kPendingLimitBytes) holdPending(bytes);
    return;
  }
  // Kept for this call: a listener of changed() may close the transfer.
  const std::shared_ptr<FileProgress> progress = incoming_;
  if (incomingFile_)
    writeIncoming(bytes);
  else if (!progress->error)
    holdPending(bytes);
  // A failed receive still counts its bytes, and drops them, so that it ends
  // where its file ends and what follows belongs to the next file.
  progress->got += bytes.size();
  if (progress->size >= 1 && progress->got >= progress->size)
    maybeFinish();
  else if (notifyDue(lastNotify_))
    Q_EMIT changed();
}

bool FileTransfer::writeIncoming(const QByteArray& bytes) {
  if (incomingFile_->add(bytes)) return true;
  failIncoming(incomingFile_->errorString());
  return false;
}

void FileTransfer::failIncoming(QString reason) {
  qCWarning(lcFiles).noquote() << "receiving" << incoming_->name << "failed:" << reason;
  if (incomingFile_) {
    incomingFile_->discard();
    incomingFile_.reset();
  }
  clearPending();
  incoming_->error = reason;
  Q_EMIT changed();
}

QCoro::Task<bool> FileTransfer::onControl(Json message) {
  if (!message.is_object()) co_return false;
  auto type = message.find("t");
  if (type == message.end() || !type->is_string()) co_return false;
  const std::string t = type->get<std::string>();

  if (t == "fs") {
    QList<QByteArray> carried = pending_;
    const qint64 carriedBytes = pendingBytes_;
    finishIncoming(false);
    incoming_ = std::make_shared<FileProgress>();
    incoming_->name = ctl::announcedName(message);
    incoming_->size = ctl::announcedSize(message);
    incoming_->incoming = true;
    receiving_ = true;
    pending_ = std::move(carried);
    pendingBytes_ = carriedBytes;
    incoming_->got = carriedBytes;
    endSeen_ = false;
    // Creating the file does not wait, so no other message can come between
    // the announcement and the open file.
    try {
      incomingFile_.emplace(openIncomingFile(incoming_->name, options_.folders));
    } catch (const IncomingFileError& e) {
      failIncoming(QString::fromStdString(e.what()));
      maybeFinish();
      throw;
    }
    const QList<QByteArray> early = std::exchange(pending_, {});
    pendingBytes_ = 0;
    for (const QByteArray& block : early)
      if (!writeIncoming(block)) break;
    Q_EMIT changed();
    maybeFinish();
    co_return true;
  }
  if (t == "fe") {
    endSeen_ = true;
    maybeFinish();
    cancelFinishTimer();
    if (receiving_) armFinishTimer();
    co_return true;
  }
  if (t == "fok") {
    if (outgoing_) outgoing_->done = true;
    Q_EMIT changed();
    co_return true;
  }
  co_return false;
}

void FileTransfer::maybeFinish() {
  // Still being created: nothing to finish yet.
  if (!receiving_ || !incoming_ || (!incomingFile_ && !incoming_->error)) return;
  const bool complete = (incoming_->size > 0 && incoming_->got >= incoming_->size) ||
                        (incoming_->size == 0 && endSeen_);
  if (complete) finishIncoming(true);
}

void FileTransfer::finishIncoming(bool notify) {
  cancelFinishTimer();
  clearPending();
  if (!receiving_) return;
  receiving_ = false;
  if (!incomingFile_) return;  // a failed receive: nothing to save or confirm
  if (!incomingFile_->close()) {
    failIncoming(incomingFile_->errorString());
    return;
  }
  incoming_->path = incomingFile_->path();
  incomingFile_.reset();
  incoming_->done = true;
  if (notify) {
    sendCtl_(ctl::fileOk(*incoming_));
    // Published on a later turn, as a broadcast stream delivers.
    QMetaObject::invokeMethod(
        this, [this, saved = *incoming_] { Q_EMIT received(saved); }, Qt::QueuedConnection);
  }
  Q_EMIT changed();
}

void FileTransfer::armFinishTimer() { finishTimer_->start(options_.finishDelay); }

void FileTransfer::cancelFinishTimer() { finishTimer_->stop(); }

QCoro::Task<> FileTransfer::close() {
  cancelFinishTimer();
  clearPending();
  // The partly received file stays on disk, unconfirmed and unpublished.
  incomingFile_.reset();
  receiving_ = false;
  endSeen_ = false;
  channel_.reset();
  outgoing_.reset();
  incoming_.reset();
  Q_EMIT changed();
  co_return;
}

}  // namespace kelo
