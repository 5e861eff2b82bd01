/*
 * Sends queued files one at a time through FileTransfer from a single run() coroutine, which
 * enqueue() starts when none is running. Each file gets a number from numbered_, and finished()
 * carries it back, which is how send() finds its own result. dropWaiting() moves waiting files to
 * dropped_, reported as notSent once the running file's result is out.
 */
#include "app/core/files/outgoing_files.h"

#include <memory>

#include "base/async.h"
#include "base/signal_or_gone.h"

namespace kelo {

namespace {

// Used for a File without open, so its transfer fails with an error that names the file.
FileTransfer::ByteStream noContent(QString name) {
  throw std::runtime_error("no content for " + name.toStdString());
  co_yield QByteArray();
}

}  // namespace

OutgoingFiles::OutgoingFiles(FileTransfer& transfer, QObject* parent) : QObject(parent), transfer_(&transfer) {}

quint64 OutgoingFiles::enqueue(QList<File> files) {
  // Example: after three files, enqueueing two numbers them 4 and 5 and returns 4.
  const quint64 first = numbered_ + 1;
  for (File& f : files) waiting_.push_back(Waiting{std::move(f), ++numbered_});
  Q_EMIT changed();
  // running_ keeps a second run() from starting while one is still sending.
  if (!running_ && !waiting_.empty()) spawn(run(), QStringLiteral("sending files"));
  return first;
}

QCoro::Task<std::optional<FileFailure>> OutgoingFiles::send(File file) {
  QPointer<OutgoingFiles> self(this);
  // Listens before the file is enqueued: its result may come in the same turn.
  auto result = std::make_shared<std::optional<Result>>();
  auto listener = std::make_unique<QObject>();
  // enqueue() gives this single file exactly numbered_ + 1.
  const quint64 number = numbered_ + 1;
  connect(this, &OutgoingFiles::finished, listener.get(), [result, number](const Result& r) {
    if (r.number == number) *result = r;
  });
  enqueue({std::move(file)});
  while (self && !*result) co_await SignalOrGone(this, &OutgoingFiles::finished);
  if (!*result) co_return FileFailure::channelClosed;
  co_return (*result)->failure;
}

void OutgoingFiles::dropWaiting() {
  for (Waiting& w : waiting_) dropped_.push_back(std::move(w));
  waiting_.clear();
  // Results come in the files' order: those dropped behind a running file after its own.
  if (!running_) reportDropped();
}

void OutgoingFiles::reportDropped() {
  // Taken out before emitting, so a handler that drops more files during the loop adds them to a
  // fresh list.
  const std::deque<Waiting> dropped = std::exchange(dropped_, {});
  for (const Waiting& w : dropped) Q_EMIT finished(Result{w.file.name, FileFailure::notSent, w.number});
  if (!dropped.empty()) Q_EMIT changed();
}

QCoro::Task<> OutgoingFiles::run() {
  QPointer<OutgoingFiles> self(this);
  running_ = true;
  while (self && transfer_ && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    Q_EMIT changed();
    File& file = next.file;
    FileTransfer::ByteStream stream = file.open ? file.open() : noContent(file.name);
    const std::optional<FileFailure> failure =
        co_await transfer_->sendAnswered(file.name, file.size, std::move(stream));
    // The queue was destroyed during the send: no member may be touched.
    if (!self) co_return;
    Q_EMIT finished(Result{file.name, failure, next.number});
  }
  if (!self) co_return;
  running_ = false;
  reportDropped();
  Q_EMIT changed();
}

}  // namespace kelo
