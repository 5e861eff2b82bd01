#pragma once

#include <chrono>
#include <deque>
#include <map>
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

#include "app/core/protocol/control_messages.h"
#include "app/core/files/file_progress.h"
#include "app/core/files/file_writer.h"
#include "app/core/files/incoming_file.h"
#include "app/core/clock/session_clock.h"
#include "base/json.h"
#include "rtc/data_channel.h"

namespace kelo {

class OutgoingFiles;

// Files in both directions of one peer session, one at a time each way. The
// bytes travel as binary messages on the session's "file" channel; on "ctl"
// the sender announces a file with "fs" and ends it with "fe", and the receiver
// confirms with "fok" once the file is saved, or says in "fok" that it could
// not save it.
//
// "file" is one ordered stream of bytes, while "ctl" is another that may run
// ahead of it: the receiver gives each announced file exactly its announced
// size of the stream, in the order the files were announced. An "fs" that
// comes while the running file is still short waits behind it. A file of size
// 0 (unknown) ends on its "fe"; an "fe" that counts the bytes sent ("sent")
// ends the file where that count says; "fx" (the sender gave the file up)
// ends it there too, and what came is not kept. Bytes that come while no file
// runs are held and become the start of the next one. What waits behind the
// running file is bounded (kMaxWaitingFiles, kMaxWaitingNameBytes), and each
// announcement counts towards kFilesPerMinute when it comes. Both sides number
// the "fs" of a session alike; "fok" and "fw" carry that number.
//
// The owner (host or viewer session) hands in its control sender, sets the
// "file" channel once it exists, routes every binary message of that channel
// to onChunk() and the control messages "fs", "fe" and "fok" to onControl(),
// and calls close() when the peer session ends; the same transfer then serves
// the next session. Received files are written by a FileWriter on a thread
// of its own.
//
// The receiver tells the sender how far its disk has got ("fw": when a file
// starts, then every FileWriter::kReportEveryBytes written); a sender that
// has heard one for its file stays at most kAheadOfDiskBytes ahead of it. So
// a slow disk slows the sender (its bytes wait where they are, not in this
// side's memory) and the event loop never waits for the disk. A sender that
// sends no "fw" (an older version) is not held back; its file fails once the
// writer's queue is full. A paced sender that hears no "fw" that moves for
// progressWait gives the file up.
//
// Sender:   idle -> sending -> sent, waiting for "fok" (send() returned true)
//           -> done; or failed (failure set: the channel closed, the
//           file could not be read or changed its size, the receiver could not
//           save it or stopped reporting, or no "fok" came within confirmWait
//           of the "fe" or of the last "fw"). done and failure are set only
//           once the send has finished, its "fe" out: a "fok" that comes while
//           the file is still going is kept until then (a failing one stops
//           the bytes), and a confirmation that comes before the file's last
//           byte went out is not this file's (an earlier file's late answer)
//           and is ignored. So a caller that starts the next file once the
//           last one is done or failed never has two files on the stream at
//           once; send() refuses while another send is running. A new send()
//           replaces outgoing once the last send has finished (sendConfirmed()
//           does both steps).
// Receiver: idle -> announced ("fs"; it may wait behind the running file)
//           -> writing -> closing (the writer finishes the file)
//           -> finished (done, path set, "fok" sent, received() published)
//           | finished silently (a newer "fs" came before this one's "fe":
//             its sender gave up; kept, no "fok", when it may be whole)
//           | incomplete (shorter than announced, or "fx": removed, no "fok",
//             receiveFailed() raised)
//           | failed (the file could not be created or written, or the peer
//             sent too many files: receiveFailure set, nothing kept, a "fok" with
//             "err" sent, receiveFailed() raised; its remaining bytes are
//             dropped)
//           | abandoned (close(); the partial file is kept).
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
  // The sender pauses while this much has gone beyond what the receiver's
  // disk has taken, once the receiver has said how far it has got ("fw").
  static constexpr qint64 kAheadOfDiskBytes = 16 * 1024 * 1024;
  // Bytes held while no file is announced; a block is dropped once this much is held.
  static constexpr qint64 kPendingLimitBytes = 32 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kAnnounceLead{50};
  static constexpr std::chrono::milliseconds kNotifyEvery{150};
  static constexpr std::chrono::milliseconds kFinishDelay{5000};
  static constexpr std::chrono::milliseconds kConfirmWait{30000};
  // Files one peer may have this side create in a minute, counted as they are
  // announced; more are refused.
  static constexpr int kFilesPerMinute = 600;
  // Announced files that may wait behind the running one, and the bytes their
  // names may hold; an announcement beyond either is refused.
  static constexpr int kMaxWaitingFiles = 64;
  static constexpr qint64 kMaxWaitingNameBytes = 1024 * 1024;
  // How long a sender that the receiver paces waits for word of its progress
  // ("fw") before it gives the file up.
  static constexpr std::chrono::milliseconds kProgressWait{30000};

  struct Options {
    IncomingFolders folders;
    std::chrono::milliseconds finishDelay = kFinishDelay;
    // How long a sent file waits for its "fok".
    std::chrono::milliseconds confirmWait = kConfirmWait;
    int filesPerMinute = kFilesPerMinute;
    int maxWaitingFiles = kMaxWaitingFiles;
    // How long a paced send waits for the receiver's next "fw".
    std::chrono::milliseconds progressWait = kProgressWait;
    // Tests: called on the writing thread before each write.
    std::function<void()> beforeWrite;
    // The finish and confirmation timers' and the creation count's; SessionClock::standard().
    std::shared_ptr<SessionClock> clock;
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
  // than kPauseAboveBytes queued in the channel, plus one slice), never more
  // than the announced size, and "fe" once the channel has passed every byte
  // on. True when all of that went out; false at once, with outgoing
  // unchanged, when the channel is not open or another file is still being
  // sent, and false with outgoing's failure
  // set when the stream failed, held other than the announced size, the
  // receiver refused the file or the channel failed (then "fe", when it can
  // still go, counts the bytes that went out, and the stream is cancelled).
  QCoro::Task<bool> send(QString name, qint64 size, ByteStream stream);
  // send(), then waits for the receiver's answer (at most confirmWait): true
  // only when the receiver confirmed that it saved the file.
  QCoro::Task<bool> sendConfirmed(QString name, qint64 size, ByteStream stream);
  // The same, with the reason when the file did not arrive (notSent: refused at once).
  QCoro::Task<std::optional<FileFailure>> sendAnswered(QString name, qint64 size, ByteStream stream);
  // Files to send one after another, each once the last one is answered.
  OutgoingFiles& queue();
  // One binary message of the "file" channel. Never waits for the disk.
  void onChunk(const QByteArray& bytes);
  // Handles "fs", "fe", "fx", "fok" and "fw"; false for any other message.
  QCoro::Task<bool> onControl(Json message);
  // Ends all transfer state at the end of a peer session: a partly received
  // file is closed and kept, unconfirmed; channel, outgoing and incoming are cleared.
  QCoro::Task<> close();

  // Tests and diagnostics.
  qint64 pendingBytes() const { return pendingBytes_; }
  // Received bytes waiting for the disk.
  qint64 unwrittenBytes() const { return writer_ ? writer_->queuedBytes() : 0; }
  // Announced files waiting behind the running one.
  int waitingFiles() const;
  bool finishTimerArmed() const { return finishTimer_->isActive(); }

 Q_SIGNALS:
  void changed();
  // A received file, once it is saved and confirmed; delivered on a later turn.
  void received(const kelo::FileProgress& file);
  // The receiver answered on a sent file: it is done, or its failure says that
  // the receiver could not save it. Raised once the file's send has finished.
  void answered(const kelo::FileProgress& file);
  // A file of the peer could not be received; the user interface words it.
  // Raised for the refusals of files beyond the limits at most once a minute.
  void receiveFailed(const QString& name, kelo::ReceiveFailure failure);

 private:
  struct Receive;
  void holdPending(const QByteArray& bytes);
  void clearPending();
  void feed(const QByteArray& bytes);
  void startFront();
  void onAnnounced(const control::FileStart& start);
  void onEnded(std::optional<qint64> sent, bool gaveUp);
  bool answersOutgoing(const QString& name, std::optional<qint64> n) const;
  bool refusalNoticeDue();
  void closeFront(bool confirm);
  // tell: the user and the log hear of it.
  void failReceive(Receive& r, const QString& reason, ReceiveFailure failure, bool tell = true);
  bool complete(const Receive& r) const;
  void finishFront(bool confirm);
  void onWriteFailed(quint64 id, const QString& reason);
  void onWriterClosed(quint64 id, const QString& path, const QString& error);
  void onWriterWrote(quint64 id, qint64 bytes);
  bool allowNewFile();
  void armFinishTimer();
  void cancelFinishTimer();
  void finishShortFile();
  void onConfirmTimeout();
  bool notifyDue(QElapsedTimer& last);
  void settleAnswer(FileProgress& progress, bool saved);
  FileWriter& writer();

  ControlSender sendCtl_;
  Options options_;
  std::shared_ptr<rtc::DataChannel> channel_;
  std::shared_ptr<FileProgress> outgoing_;
  // The file whose send() is running, and the receiver's answer on it that
  // came meanwhile (true: saved), applied once its "fe" is out.
  std::shared_ptr<FileProgress> sending_;
  std::optional<bool> earlyAnswer_;
  // Announcements sent and received in this peer session; each side numbers
  // the "fs" of the ordered "ctl" alike, so an answer names its file by number.
  qint64 announcedOut_ = 0;
  qint64 announcedIn_ = 0;
  qint64 outgoingOrdinal_ = 0;  // the number of outgoing's "fs"
  // When the running send last heard of progress (its start, or a "fw" that
  // moved), on options_.clock.
  qint64 lastProgressMs_ = 0;
  // How much of it the receiver's disk has taken, once the receiver said ("fw").
  std::optional<qint64> sentWritten_;
  std::shared_ptr<FileProgress> incoming_;
  // Announced files in order: the front one is running, the rest wait for it.
  std::deque<std::shared_ptr<Receive>> receives_;
  qint64 queuedNameBytes_ = 0;  // the bytes of their names
  // The file the next "fe" belongs to: the last one announced.
  std::shared_ptr<Receive> lastAnnounced_;
  // Files handed to the writer to close, by their number there.
  std::map<quint64, std::shared_ptr<Receive>> closing_;
  QList<QByteArray> pending_;
  qint64 pendingBytes_ = 0;
  std::unique_ptr<SessionTimer> finishTimer_;
  std::unique_ptr<SessionTimer> confirmTimer_;
  QElapsedTimer lastNotify_;
  std::deque<qint64> created_;  // when files were created, on options_.clock
  qint64 refusedNoticeAt_ = -1;
  std::unique_ptr<OutgoingFiles> queue_;  // made on first use
  std::unique_ptr<FileWriter> writer_;  // made on first use; last, so that it stops first
};

}  // namespace kelo
