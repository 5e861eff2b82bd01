#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/core/recents/recent_session.h"

namespace kelo {

// The computers this installation connected to as a viewer, kept as one JSON
// array under "recents.v1" in the per-user key-value store. There is no copy in
// memory: every operation reads the whole list, changes it and writes it back.
// Operations run one after another in call order, so two overlapping calls (the
// viewer page may record a host twice in quick succession) never lose each
// other's change. Errors are not caught: a failing store, or a stored value that
// cannot be read (RecentsFormatError), fails the operation; nothing is repaired.
//
// The list is ordered favourites first, each group most recently used first, and
// holds at most 50 entries.
class RecentsStore {
 public:
  RecentsStore() = delete;

  static constexpr int kMaxEntries = 50;
  static inline const QString kKey = QStringLiteral("recents.v1");

  // Where the list is kept: one text entry per key. The default is the per-user
  // key-value store (QSettings of the application).
  class Storage {
   public:
    virtual ~Storage() = default;
    // The text stored under key; nullopt when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString text) = 0;
  };
  // Replaces the storage; nullptr restores the default.
  static void setStorage(std::shared_ptr<Storage> storage);

  // The stored entries, favourites first, then by last use, newest first.
  static QCoro::Task<QList<RecentSession>> load();
  // Stores the first 50 entries of list, in list order.
  static QCoro::Task<> save(QList<RecentSession> list);
  // Records a use of id now. A new entry goes before the first non-favourite; a
  // known one takes the new name and, when macs is given and not empty, the new
  // MAC list. The favourite flag never changes here.
  static QCoro::Task<> touch(QString id, QString name, std::optional<QStringList> macs = std::nullopt);
  // Removes every entry of id.
  static QCoro::Task<> remove(QString id);
  // Flips the favourite flag of every entry of id.
  static QCoro::Task<> toggleFavorite(QString id);

 private:
  static QCoro::Task<QList<RecentSession>> read();
  static QCoro::Task<> write(const QList<RecentSession>& list);
};

}  // namespace kelo
