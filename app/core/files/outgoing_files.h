#pragma once

#include <deque>
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/core/files/file_failure.h"
#include "app/core/files/file_transfer.h"

namespace kelo {

// The files one session sends, in the order they were given: one at a time,
// each once the receiver has answered on the last one (saved, refused, or no
// answer in time), so that two files are never on the stream at once. Screens
// only add files and show the results; a failed file does not stop the next.
// The end of the session (FileTransfer::close()) drops the files still
// waiting, each reported as notSent.
class OutgoingFiles : public QObject {
  Q_OBJECT
 public:
  struct File {
    QString name;
    qint64 size = 0;  // 0: unknown
    // Opens the content when the file's turn comes.
    std::function<FileTransfer::ByteStream()> open;
  };
  struct Result {
    QString name;
    std::optional<FileFailure> failure;  // none: the receiver saved it
    quint64 number = 0;  // the number enqueue() gave the file
  };

  explicit OutgoingFiles(FileTransfer& transfer, QObject* parent = nullptr);

  // Numbers the files, in order, from the number returned (results carry it).
  quint64 enqueue(QList<File> files);
  // Enqueues one file and waits for its result: none when the receiver saved
  // it. channelClosed when the queue goes first.
  QCoro::Task<std::optional<FileFailure>> send(File file);
  // Drops the files still waiting (each reported notSent, after the result of
  // the one going, which goes on).
  void dropWaiting();
  int waiting() const { return int(waiting_.size()); }
  // A file is going or waits for its answer.
  bool busy() const { return running_; }

 Q_SIGNALS:
  // One per file, in order.
  void finished(const kelo::OutgoingFiles::Result& result);
  void changed();

 private:
  QCoro::Task<> run();
  void reportDropped();

  QPointer<FileTransfer> transfer_;
  struct Waiting {
    File file;
    quint64 number = 0;
  };
  std::deque<Waiting> waiting_;
  std::deque<Waiting> dropped_;  // reported once the running file's result is out
  quint64 numbered_ = 0;  // files enqueued so far
  bool running_ = false;
};

}  // namespace kelo
