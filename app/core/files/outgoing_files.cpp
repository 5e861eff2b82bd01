#include "app/core/files/outgoing_files.h"

#include "base/async.h"

namespace kelo {

namespace {

FileTransfer::ByteStream noContent(QString name) {
  throw std::runtime_error("no content for " + name.toStdString());
  co_yield QByteArray();
}

}  // namespace

OutgoingFiles::OutgoingFiles(FileTransfer& transfer, QObject* parent) : QObject(parent), transfer_(&transfer) {}

void OutgoingFiles::enqueue(QList<File> files) {
  for (File& f : files) waiting_.push_back(std::move(f));
  Q_EMIT changed();
  if (!running_ && !waiting_.empty()) spawn(run(), QStringLiteral("sending files"));
}

void OutgoingFiles::dropWaiting() {
  for (File& f : waiting_) dropped_.push_back(std::move(f.name));
  waiting_.clear();
  // Results come in the files' order: those dropped behind a running file after its own.
  if (!running_) reportDropped();
}

void OutgoingFiles::reportDropped() {
  const std::deque<QString> dropped = std::exchange(dropped_, {});
  for (const QString& name : dropped) Q_EMIT finished(Result{name, FileFailure::notSent});
  if (!dropped.empty()) Q_EMIT changed();
}

QCoro::Task<> OutgoingFiles::run() {
  QPointer<OutgoingFiles> self(this);
  running_ = true;
  while (self && transfer_ && !waiting_.empty()) {
    File file = std::move(waiting_.front());
    waiting_.pop_front();
    Q_EMIT changed();
    FileTransfer::ByteStream stream = file.open ? file.open() : noContent(file.name);
    const std::optional<FileFailure> failure =
        co_await transfer_->sendAnswered(file.name, file.size, std::move(stream));
    if (!self) co_return;
    Q_EMIT finished(Result{file.name, failure});
  }
  if (!self) co_return;
  running_ = false;
  reportDropped();
  Q_EMIT changed();
}

}  // namespace kelo
