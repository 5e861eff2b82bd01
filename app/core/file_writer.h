#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "app/core/incoming_file.h"

namespace kelo {

// Writes received files on a thread of its own, so that a slow downloads
// folder (a USB stick, a network home) never holds the event loop while a
// file arrives. Session code stays on the event loop: this is the one place
// outside the WebRTC layer that owns a thread, and it shares nothing with the
// caller but its job queue.
//
// Jobs run in the order they are queued. A file is handed over open and then
// only named by the number open() gave it. The first write that fails removes
// the file and reports failed(); later jobs for it are dropped. close()
// reports closed() once every byte before it is written. wrote() tells how far
// a file's writing has got, every kReportEveryBytes. The signals arrive on the
// owner's thread, in job order. Destroying the writer finishes the jobs
// already queued (files are closed and kept) before it returns.
class FileWriter : public QObject {
  Q_OBJECT
 public:
  // At most this much is queued; write() waits for the thread beyond it, so
  // that a disk slower than the network cannot fill the memory. A sender that
  // paces itself by wrote() (see FileTransfer) never comes near it; only one
  // that does not (an older version) can make the event loop wait here.
  static constexpr qint64 kMaxQueuedBytes = 64 * 1024 * 1024;
  static constexpr qint64 kReportEveryBytes = 1024 * 1024;

  // Tests: called on the writing thread before each write.
  using BeforeWrite = std::function<void()>;

  explicit FileWriter(BeforeWrite beforeWrite = {}, QObject* parent = nullptr);
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  quint64 open(IncomingFile file);
  void write(quint64 id, QByteArray bytes);
  // Closes the file; it stays on disk. closed() follows.
  void close(quint64 id);
  // Closes the file and removes it: what it holds is known to be incomplete.
  void discard(quint64 id);
  qint64 queuedBytes() const;

 Q_SIGNALS:
  // A write failed: the file is removed. reason is the system's text.
  void failed(quint64 id, const QString& reason);
  // The file is closed: its path, or an empty path and the reason it failed.
  void closed(quint64 id, const QString& path, const QString& error);
  // This many bytes of the file are written (raised every kReportEveryBytes).
  void wrote(quint64 id, qint64 bytes);

 private:
  enum class Kind { open, write, close, discard };
  struct Job {
    Kind kind;
    quint64 id;
    QByteArray bytes;
    std::optional<IncomingFile> file;
  };
  void push(Job job);
  void run();

  BeforeWrite beforeWrite_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the thread: a job came, or stop
  std::condition_variable drained_;  // write(): room in the queue again
  std::deque<Job> jobs_;
  qint64 queued_ = 0;
  bool stop_ = false;
  quint64 nextId_ = 1;
  std::thread thread_;
  // Only the writing thread touches these.
  std::map<quint64, IncomingFile> files_;
  std::map<quint64, QString> failures_;
  std::map<quint64, qint64> written_;
};

}  // namespace kelo
