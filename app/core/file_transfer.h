#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/core/file_progress.h"
#include "app/core/incoming_file.h"
#include "app/core/session_clock.h"
#include "base/json.h"
#include "rtc/data_channel.h"

namespace kelo {

// Files in both directions of one peer session, one at a time each way. The
// bytes travel as binary messages on the session's "file" channel; on "ctl"
// the sender announces a file with "fs" and ends it with "fe", and the receiver
// confirms a saved file with "fok". Because "fs" and the bytes travel on
// different channels, bytes may come first: they are held and become the start
// of the next announced file.
//
// The owner (host or viewer session) hands in its control sender, sets the
// "file" channel once it exists, routes every binary message of that channel
// to onChunk() and the control messages "fs", "fe" and "fok" to onControl(),
// and calls close() when the peer session ends; the same transfer then serves
// the next session.
//
// Sender:   idle -> sending -> sent, waiting for "fok" (send() returned true)
//           -> done; or failed (error set). A new send() replaces outgoing in
//           any state: callers let a new file start only when the last one is
//           done or failed.
// Receiver: idle -> announced ("fs"; the file is created) -> writing
//           -> finished (done, path set, "fok" sent, received() published)
//           | finished silently (a newer "fs" came first; kept, no "fok")
//           | failed (the file could not be created or written; error set,
//             nothing kept, no "fok"; its remaining bytes are dropped)
//           | abandoned (close(); the partial file is kept).
//           A file finishes when its announced size has arrived, on "fe" when
//           its size was 0, or finishDelay after "fe" with what arrived.
class FileTransfer : public QObject {
  Q_OBJECT
 public:
  // A file's content: its blocks in order. An exception ends the send.
  using ByteStream = QCoro::AsyncGenerator<QByteArray>;
  // Sends a control message on the owner's "ctl" channel (dropped when it is not open).
  using ControlSender = std::function<void(const Json&)>;

  static constexpr qint64 kSliceBytes = rtc::DataChannel::kMaxMessageSize;
  // The sender pauses while more than this is queued in the channel.
  static constexpr qint64 kPauseAboveBytes = 4 * 1024 * 1024;
  // Bytes held while no file is announced; a block is dropped once this much is held.
  static constexpr qint64 kPendingLimitBytes = 32 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kAnnounceLead{50};
  static constexpr std::chrono::milliseconds kNotifyEvery{150};
  static constexpr std::chrono::milliseconds kFinishDelay{5000};

  struct Options {
    IncomingFolders folders;
    std::chrono::milliseconds finishDelay = kFinishDelay;
    std::shared_ptr<SessionClock> clock;  // the finish timer's; SessionClock::standard()
  };

  explicit FileTransfer(ControlSender sendCtl, QObject* parent = nullptr);
  FileTransfer(ControlSender sendCtl, Options options, QObject* parent = nullptr);
  ~FileTransfer() override;
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  void setChannel(std::shared_ptr<rtc::DataChannel> channel);
  const std::shared_ptr<rtc::DataChannel>& channel() const { return channel_; }

  // The file being or last sent, and the file being or last received.
  std::optional<FileProgress> outgoing() const;
  std::optional<FileProgress> incoming() const;

  // Sends one file: "fs", its bytes in slices of at most 64 KiB (never more
  // than kPauseAboveBytes queued in the channel, plus one slice), and "fe" once
  // the channel has passed every byte on. True when all of that went out;
  // false at once, with outgoing unchanged, when the channel is not open, and
  // false with outgoing's error set when the stream or the channel failed
  // (then no "fe" is sent and the stream is cancelled).
  QCoro::Task<bool> send(QString name, qint64 size, ByteStream stream);
  // One binary message of the "file" channel. Never waits.
  void onChunk(const QByteArray& bytes);
  // Handles "fs", "fe" and "fok"; false for any other message. For an "fs"
  // whose file cannot be created it fails with IncomingFileError, after
  // marking the receive failed.
  QCoro::Task<bool> onControl(Json message);
  // Ends all transfer state at the end of a peer session: a partly received
  // file is closed and kept, unconfirmed; channel, outgoing and incoming are cleared.
  QCoro::Task<> close();

  // Tests and diagnostics.
  qint64 pendingBytes() const { return pendingBytes_; }
  bool finishTimerArmed() const { return finishTimer_->isActive(); }

 Q_SIGNALS:
  void changed();
  // A received file, once it is saved and confirmed; delivered on a later turn.
  void received(const kelo::FileProgress& file);

 private:
  void holdPending(const QByteArray& bytes);
  void clearPending();
  bool writeIncoming(const QByteArray& bytes);
  void failIncoming(QString reason);
  void maybeFinish();
  void finishIncoming(bool notify);
  void armFinishTimer();
  void cancelFinishTimer();
  bool notifyDue(QElapsedTimer& last);

  ControlSender sendCtl_;
  Options options_;
  std::shared_ptr<rtc::DataChannel> channel_;
  std::shared_ptr<FileProgress> outgoing_;
  std::shared_ptr<FileProgress> incoming_;
  std::optional<IncomingFile> incomingFile_;
  // A receive is running: from its "fs" until it finished, failed or was closed.
  bool receiving_ = false;
  QList<QByteArray> pending_;
  qint64 pendingBytes_ = 0;
  bool endSeen_ = false;
  std::unique_ptr<SessionTimer> finishTimer_;
  QElapsedTimer lastNotify_;
};

}  // namespace kelo
