#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "app/core/files/incoming_file.h"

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
// owner's thread, in job order.
//
// Nothing here ever waits for the disk on the caller's thread: a write that
// would queue more than kMaxQueuedBytes is refused instead, and destroying
// the writer returns at once. The thread then finishes the jobs already
// queued on its own (files are closed and kept, as a session end keeps a
// partial file) and ends, however long a hung disk holds it.
class FileWriter : public QObject {
  Q_OBJECT
 public:
  // At most this much is queued. A sender that paces itself by wrote() (see
  // FileTransfer) never comes near it; only one that does not (an older
  // version) can reach it, and then the file fails.
  static constexpr qint64 kMaxQueuedBytes = 64 * 1024 * 1024;
  static constexpr qint64 kReportEveryBytes = 1024 * 1024;
  // Failed files whose reason is kept for a close() that may still come.
  static constexpr int kMaxRememberedFailures = 64;

  // Tests: called on the writing thread before each write.
  using BeforeWrite = std::function<void()>;

  explicit FileWriter(BeforeWrite beforeWrite = {}, QObject* parent = nullptr);
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  quint64 open(IncomingFile file);
  // False, and the file is removed and forgotten (no failed(), no closed()),
  // when the bytes would pass kMaxQueuedBytes: the disk is that far behind.
  bool write(quint64 id, QByteArray bytes);
  // Closes the file; it stays on disk. closed() follows.
  void close(quint64 id);
  // Closes the file and removes it: what it holds is known to be incomplete.
  void discard(quint64 id);
  qint64 queuedBytes() const;

  // Diagnostics and tests: failure reasons kept, and writing threads that
  // are still running in the process (also those of writers already gone).
  int rememberedFailures() const;
  static int runningThreads();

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
  // What the thread and the owner share; the thread keeps it alive after the owner is gone.
  struct Shared {
    BeforeWrite beforeWrite;
    std::mutex mutex;
    std::condition_variable wake;  // the thread: a job came, or stop
    std::deque<Job> jobs;
    qint64 queued = 0;
    bool stop = false;
    bool running = false;
    quint64 nextId = 1;
    // Who hears the signals; null once the owner is gone.
    FileWriter* owner = nullptr;
    // Reasons of failed writes, by file, until the file's close or discard.
    std::map<quint64, QString> failures;
  };
  void push(Job job);
  static void run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace kelo
