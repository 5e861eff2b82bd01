/*
 * Moves file writing onto one detached thread per writer, fed through a job queue in a Shared
 * block that the writer and the thread both hold by shared_ptr. open(), write(), close() and
 * discard() only append jobs under the mutex, and push() starts the thread on the first job. run()
 * takes jobs in order and keeps the open files and byte counts to itself. It raises signals
 * through tell(), which checks under the mutex that the owner is still there. The destructor only
 * sets stop and clears owner, so the thread drains the queue and ends.
 */
#include "app/core/files/file_writer.h"

#include <atomic>
#include <thread>

namespace kelo {

namespace {

// Counts writing threads across all writers, including those whose owner is gone; run() decrements
// it as its last step.
std::atomic<int> liveThreads{0};

}  // namespace

FileWriter::FileWriter(BeforeWrite beforeWrite, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->beforeWrite = std::move(beforeWrite);
  shared_->owner = this;
}

FileWriter::~FileWriter() {
  {
    // Once this returns no signal is raised any more; the thread, which may
    // be held by a hung disk, is not waited for.
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->owner = nullptr;
  }
  // Wakes the thread even when the queue is empty, so its wait sees stop and the loop can end.
  shared_->wake.notify_all();
}

quint64 FileWriter::open(IncomingFile file) {
  quint64 id = 0;
  {
    std::lock_guard lock(shared_->mutex);
    // Ids start at 1 and are taken under the mutex; the open job is queued before the id is
    // returned, so any later job for it follows the open.
    id = shared_->nextId++;
  }
  Job job{Kind::open, id, {}, std::nullopt};
  job.file.emplace(std::move(file));
  push(std::move(job));
  return id;
}

bool FileWriter::write(quint64 id, QByteArray bytes) {
  if (bytes.isEmpty()) return true;
  {
    std::lock_guard lock(shared_->mutex);
    // Example: with 63 MiB queued, a 2 MiB chunk would make 65 MiB, over kMaxQueuedBytes, so a
    // discard is queued instead; it carries no bytes and adds nothing to queued.
    if (shared_->queued + bytes.size() > kMaxQueuedBytes) {
      shared_->jobs.push_back(Job{Kind::discard, id, {}, std::nullopt});
      shared_->wake.notify_one();
      return false;
    }
  }
  push(Job{Kind::write, id, std::move(bytes), std::nullopt});
  return true;
}

void FileWriter::close(quint64 id) { push(Job{Kind::close, id, {}, std::nullopt}); }

void FileWriter::discard(quint64 id) { push(Job{Kind::discard, id, {}, std::nullopt}); }

qint64 FileWriter::queuedBytes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queued;
}

int FileWriter::rememberedFailures() const {
  std::lock_guard lock(shared_->mutex);
  return int(shared_->failures.size());
}

int FileWriter::runningThreads() { return liveThreads.load(); }

void FileWriter::push(Job job) {
  {
    std::lock_guard lock(shared_->mutex);
    // Only write payloads count; run() subtracts the same size once the job is handled, so
    // queuedBytes() includes the chunk being written.
    shared_->queued += job.bytes.size();
    shared_->jobs.push_back(std::move(job));
    // running is never reset, so a writer starts at most one thread; the lambda's copy of shared_
    // keeps Shared alive after the writer is destroyed.
    if (!shared_->running) {
      shared_->running = true;
      ++liveThreads;
      std::thread([shared = shared_] { run(shared); }).detach();
    }
  }
  shared_->wake.notify_one();
}

void FileWriter::run(std::shared_ptr<Shared> shared) {
  // Only this thread touches these.
  std::map<quint64, IncomingFile> files;
  std::map<quint64, qint64> written;
  // Raises a signal of the owner while it is there.
  const auto tell = [&](auto&& raise) {
    std::lock_guard lock(shared->mutex);
    if (shared->owner) raise(*shared->owner);
  };
  for (;;) {
    Job job{Kind::open, 0, {}, std::nullopt};
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
      // The queue can be empty here only when stop is set; a stop with jobs left still lets every
      // queued job run first.
      if (shared->jobs.empty()) break;  // stopping, and everything is done
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
    }
    const qint64 bytes = job.bytes.size();
    switch (job.kind) {
      case Kind::open:
        files.emplace(job.id, std::move(*job.file));
        break;
      case Kind::write: {
        auto it = files.find(job.id);
        if (it == files.end()) break;  // failed or finished before: dropped
        if (shared->beforeWrite) shared->beforeWrite();
        if (!it->second.add(job.bytes)) {
          const QString reason = it->second.errorString();
          it->second.discard();
          files.erase(it);
          written.erase(job.id);
          {
            std::lock_guard lock(shared->mutex);
            // A peer can make many files fail: only the latest reasons are kept.
            if (int(shared->failures.size()) >= kMaxRememberedFailures) shared->failures.erase(shared->failures.begin());
            // The reason waits here for a close(), which reports it in closed(); a discard()
            // forgets it.
            shared->failures[job.id] = reason;
          }
          tell([&](FileWriter& w) { Q_EMIT w.failed(job.id, reason); });
          break;
        }
        qint64& count = written[job.id];
        const qint64 before = count;
        count += bytes;
        // Example: with 900 KiB written, a 300 KiB chunk makes 1200 KiB, moving from 0 to 1 in
        // whole MiB, so wrote() reports 1200 KiB; a chunk crossing several multiples still raises
        // one signal.
        if (count / kReportEveryBytes != before / kReportEveryBytes) {
          const qint64 now = count;
          tell([&](FileWriter& w) { Q_EMIT w.wrote(job.id, now); });
        }
        break;
      }
      case Kind::close: {
        auto it = files.find(job.id);
        if (it == files.end()) {
          QString reason = QStringLiteral("the file is not open");
          {
            std::lock_guard lock(shared->mutex);
            if (auto failure = shared->failures.find(job.id); failure != shared->failures.end()) {
              reason = failure->second;
              shared->failures.erase(failure);
            }
          }
          // A close of a failed file reports the kept reason; one for an id never opened reports
          // the fixed text.
          tell([&](FileWriter& w) { Q_EMIT w.closed(job.id, QString(), reason); });
          break;
        }
        // Taken out of the map first, so the id is forgotten whether or not close() succeeds.
        IncomingFile file = std::move(it->second);
        files.erase(it);
        written.erase(job.id);
        if (file.close()) {
          tell([&](FileWriter& w) { Q_EMIT w.closed(job.id, file.path(), QString()); });
        } else {
          // Some file systems report a failed write-back only here: what is on disk is not the file.
          const QString reason = file.errorString();
          file.discard();
          tell([&](FileWriter& w) { Q_EMIT w.closed(job.id, QString(), reason); });
        }
        break;
      }
      case Kind::discard: {
        // Also serves refused writes and failed files: with no open file it only drops the kept
        // reason.
        written.erase(job.id);
        if (auto it = files.find(job.id); it != files.end()) {
          it->second.discard();
          files.erase(it);
        }
        std::lock_guard lock(shared->mutex);
        shared->failures.erase(job.id);
        break;
      }
    }
    // Runs even for writes dropped at the missing-file check, so their bytes are released too.
    if (bytes > 0) {
      std::lock_guard lock(shared->mutex);
      shared->queued -= bytes;
    }
  }
  // Files still open when the writer goes are closed and kept, as a session end keeps a partial file.
  files.clear();
  --liveThreads;
}

}  // namespace kelo
