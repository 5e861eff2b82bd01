/*
 * Keeps the recent-connections list as JSON text in a replaceable Storage, by default
 * PrefsStorage, behind static operations. Each public operation first awaits a Turn from one
 * process-wide OperationQueue and holds it until it returns. This keeps read-modify-write
 * sequences such as touch, remove and toggleFavorite from interleaving. read parses and sorts the
 * list, while write trims it to kMaxEntries and serializes it.
 */
#include "app/core/recents/recents_store.h"

#include "base/prefs.h"
#include "base/async.h"

#include <algorithm>
#include <coroutine>
#include <deque>

#include <QTimer>

namespace kelo {

namespace {

// The per-user key-value store of the installation.
class PrefsStorage : public RecentsStore::Storage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    Prefs* prefs = co_await Prefs::instance();
    // Returns whatever getString yields for the key; read() treats nullopt as an empty list.
    co_return prefs->getString(key);
  }

  QCoro::Task<> write(QString key, QString text) override {
    Prefs* prefs = co_await Prefs::instance();
    co_await prefs->setString(key, text);
  }
};

// setStorage writes here, including nullptr. storage() replaces a null slot with a new
// PrefsStorage on its next use.
std::shared_ptr<RecentsStore::Storage>& storageSlot() {
  static std::shared_ptr<RecentsStore::Storage> storage;
  return storage;
}

// Hands out a shared_ptr copy, so an operation keeps its storage alive even if setStorage swaps it
// during an await.
std::shared_ptr<RecentsStore::Storage> storage() {
  auto& slot = storageSlot();
  if (!slot) slot = std::make_shared<PrefsStorage>();
  return slot;
}

// Lets the store's operations run one at a time, in the order they were called.
// Awaiting turn() waits until every earlier operation has finished; the Turn it
// yields hands over to the next waiting operation when it goes out of scope.
class OperationQueue {
 public:
  // A moved-from Turn holds nullptr, so only the last owner calls next(). Copying and assignment
  // are deleted to keep a single owner.
  class Turn {
   public:
    explicit Turn(OperationQueue* queue) : queue_(queue) {}
    Turn(Turn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (queue_) queue_->next();
    }

   private:
    OperationQueue* queue_;
  };

  auto turn() {
    struct Awaiter {
      OperationQueue& queue;
      // A free queue is claimed at once and the caller proceeds without suspending. When the queue
      // is busy, the caller suspends and is appended, so waiters resume in FIFO order.
      bool await_ready() {
        if (queue.busy_) return false;
        queue.busy_ = true;
        return true;
      }
      void await_suspend(std::coroutine_handle<> waiting) { queue.waiting_.push_back(waiting); }
      // Reached both on the fast path and after next() resumes a waiter. In the second case busy_
      // is still true, passed on by next().
      Turn await_resume() { return Turn(&queue); }
    };
    return Awaiter{*this};
  }

 private:
  void next() {
    // With nobody waiting the queue becomes free, and the next turn() takes the fast path.
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    const auto waiting = waiting_.front();
    waiting_.pop_front();
    // The queue stays busy: the turn passes straight to the waiting operation.
    // It resumes from the event loop rather than from inside the finishing one.
    resumeOnNextTurn(waiting);
  }

  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
};

OperationQueue& operations() {
  static OperationQueue queue;
  return queue;
}

}  // namespace

void RecentsStore::setStorage(std::shared_ptr<Storage> storage) { storageSlot() = std::move(storage); }

// Reads without taking a turn, so callers must hold one. A missing key gives an empty list, while
// unparsable text, a non-array or a bad entry throws RecentsFormatError.
QCoro::Task<QList<RecentSession>> RecentsStore::read() {
  const auto store = storage();
  const std::optional<QString> text = co_await store->read(kKey);
  QList<RecentSession> list;
  if (!text) co_return list;
  const auto parsed = parseJson(sstr(*text));
  if (!parsed) throw RecentsFormatError("the recent connections are not valid JSON text");
  if (!parsed->is_array()) throw RecentsFormatError("the recent connections are not a JSON array");
  for (const Json& element : *parsed) list.append(RecentSession::fromJson(element));
  // Favourites sort before non-favourites, then newer lastUsed comes first. stable_sort keeps the
  // stored order for ties.
  std::stable_sort(list.begin(), list.end(), [](const RecentSession& a, const RecentSession& b) {
    if (a.favorite != b.favorite) return a.favorite;
    return a.lastUsed > b.lastUsed;
  });
  co_return list;
}

QCoro::Task<> RecentsStore::write(const QList<RecentSession>& list) {
  Json array = Json::array();
  // Only the first kMaxEntries (50) entries are written, in list order. A touch that adds a new
  // host to a full list of 50 drops whichever entry ends up 51st.
  for (qsizetype i = 0; i < std::min<qsizetype>(list.size(), kMaxEntries); ++i) array.push_back(list[i].toJson());
  const QString text = qstr(toJsonText(array));
  const auto store = storage();
  co_await store->write(kKey, text);
}

QCoro::Task<QList<RecentSession>> RecentsStore::load() {
  // Holding the turn places this load after the writes of every earlier operation.
  const auto turn = co_await operations().turn();
  co_return co_await read();
}

QCoro::Task<> RecentsStore::save(QList<RecentSession> list) {
  const auto turn = co_await operations().turn();
  co_await write(list);
}

QCoro::Task<> RecentsStore::touch(QString id, QString name, std::optional<QStringList> macs) {
  const auto turn = co_await operations().turn();
  // read() returns the list sorted, so the firstOther search below finds the boundary between
  // favourites and the rest.
  QList<RecentSession> list = co_await read();
  const QDateTime now = QDateTime::currentDateTime();
  const auto found = std::find_if(list.begin(), list.end(), [&](const RecentSession& e) { return e.id == id; });
  if (found == list.end()) {
    RecentSession entry;
    entry.id = id;
    entry.name = name;
    entry.lastUsed = now;
    entry.macs = macs.value_or(QStringList());
    // Inserting before the first non-favourite puts the new entry at the head of the
    // non-favourites, the most-recent position. If every entry is a favourite, it goes at the end.
    const auto firstOther = std::find_if(list.begin(), list.end(), [](const RecentSession& e) { return !e.favorite; });
    list.insert(firstOther, std::move(entry));
  } else {
    found->lastUsed = now;
    found->name = name;
    // A missing or empty macs keeps the stored list, so a report without MAC addresses does not
    // erase known ones.
    if (macs && !macs->isEmpty()) found->macs = *macs;
  }
  co_await write(list);
}

QCoro::Task<> RecentsStore::remove(QString id) {
  const auto turn = co_await operations().turn();
  QList<RecentSession> list = co_await read();
  // Removes every matching entry, and still writes the list back when nothing matched.
  list.removeIf([&](const RecentSession& e) { return e.id == id; });
  co_await write(list);
}

QCoro::Task<> RecentsStore::toggleFavorite(QString id) {
  const auto turn = co_await operations().turn();
  QList<RecentSession> list = co_await read();
  for (RecentSession& entry : list) {
    // The list is written without re-sorting; the next read() sorts it again.
    if (entry.id == id) entry.favorite = !entry.favorite;
  }
  co_await write(list);
}

}  // namespace kelo
