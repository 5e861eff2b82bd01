/*
 * Runs a queue of file jobs on one worker thread that the first queued job starts. Callers queue
 * open, write, close and discard under mutex_, and run() takes them off in order; only run()
 * touches files_, failures_ and written_. queued_ counts the bytes of pending writes: write()
 * blocks on drained_ while it is at the limit, and run() lowers it after each job. The destructor
 * sets stop_ and joins only once the queue is empty.
 */
#include "app/core/file_writer.h"

namespace kelo {

FileWriter::FileWriter(BeforeWrite beforeWrite, QObject* parent)
    : QObject(parent), beforeWrite_(std::move(beforeWrite)) {}

FileWriter::~FileWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

quint64 FileWriter::open(IncomingFile file) {
  quint64 id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
  }
  Job job{Kind::open, id, {}, std::nullopt};
  job.file.emplace(std::move(file));
  push(std::move(job));
  return id;
}

void FileWriter::write(quint64 id, QByteArray bytes) {
  if (bytes.isEmpty()) return;
  {
    std::unique_lock lock(mutex_);
    // Blocks the caller until the writing thread drains below the limit. The check runs before
    // this write is added, so queued_ can pass kMaxQueuedBytes by the size of one write.
    drained_.wait(lock, [&] { return queued_ < kMaxQueuedBytes; });
  }
  push(Job{Kind::write, id, std::move(bytes), std::nullopt});
}

void FileWriter::close(quint64 id) { push(Job{Kind::close, id, {}, std::nullopt}); }

void FileWriter::discard(quint64 id) { push(Job{Kind::discard, id, {}, std::nullopt}); }

qint64 FileWriter::queuedBytes() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

void FileWriter::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    queued_ += job.bytes.size();
    jobs_.push_back(std::move(job));
    // The thread starts with the first job, so a writer that never gets a job never owns a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void FileWriter::run() {
  for (;;) {
    Job job{Kind::open, 0, {}, std::nullopt};
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) break;  // stopping, and everything is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const qint64 bytes = job.bytes.size();
    switch (job.kind) {
      case Kind::open:
        files_.emplace(job.id, std::move(*job.file));
        break;
      case Kind::write: {
        auto it = files_.find(job.id);
        if (it == files_.end()) break;  // failed or finished before: dropped
        if (beforeWrite_) beforeWrite_();
        if (!it->second.add(job.bytes)) {
          const QString reason = it->second.errorString();
          it->second.discard();
          files_.erase(it);
          written_.erase(job.id);
          // Kept so that the later close() for this id reports this reason instead of the generic
          // one.
          failures_[job.id] = reason;
          Q_EMIT failed(job.id, reason);
          break;
        }
        qint64& written = written_[job.id];
        const qint64 before = written;
        written += bytes;
        // Reports only when a kReportEveryBytes boundary is crossed. For example, going from 900
        // KiB to 1100 KiB gives quotients 0 and 1, so wrote fires once.
        if (written / kReportEveryBytes != before / kReportEveryBytes) Q_EMIT wrote(job.id, written);
        break;
      }
      case Kind::close: {
        auto it = files_.find(job.id);
        if (it == files_.end()) {
          auto failure = failures_.find(job.id);
          const QString reason = failure != failures_.end() ? failure->second : QStringLiteral("the file is not open");
          if (failure != failures_.end()) failures_.erase(failure);
          Q_EMIT closed(job.id, QString(), reason);
          break;
        }
        IncomingFile file = std::move(it->second);
        files_.erase(it);
        written_.erase(job.id);
        if (file.close()) {
          Q_EMIT closed(job.id, file.path(), QString());
        } else {
          // Some file systems report a failed write-back only here: what is on disk is not the file.
          const QString reason = file.errorString();
          file.discard();
          Q_EMIT closed(job.id, QString(), reason);
        }
        break;
      }
      case Kind::discard:
        written_.erase(job.id);
        if (auto it = files_.find(job.id); it != files_.end()) {
          it->second.discard();
          files_.erase(it);
        }
        failures_.erase(job.id);
        break;
    }
    // Only write jobs carry bytes, so open, close and discard leave queued_ unchanged.
    if (bytes > 0) {
      {
        std::lock_guard lock(mutex_);
        queued_ -= bytes;
      }
      drained_.notify_all();
    }
  }
  // Files still open when the writer goes are closed and kept, as a session end keeps a partial file.
  files_.clear();
}

}  // namespace kelo
