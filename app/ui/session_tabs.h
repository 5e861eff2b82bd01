#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "app/ui/viewer/side_chat.h"

namespace kelo {

// One open tab: an outgoing session to one host.
struct TabEntry {
  QString id;                         // the host's nine digits
  std::optional<QString> password;    // the unattended-access password the tab was opened with
  std::optional<QDateTime> bootDeadline;  // until when a restarting host is awaited (set by restart())
  quint64 key = 0;                    // the identity of the tab's viewer page: a new key makes a new page
  std::optional<QString> hostName;    // the host's name once the tab's session reported it
  SideChat sideChat;                  // the chat the restarted page left, for the tab's next page
};

// The one process-wide list of open session tabs and the index of the active
// one. The home page opens tabs and shows the tabs page while pageOpen() is
// false; the tabs page shows one viewer page per entry and closes when the
// last tab closes. changed() follows open, select, close and restart.
//
// Entries are shared so that a page can hold on to its own entry: close() and
// restart() find an entry by identity, open() by ID.
class SessionTabs : public QObject {
  Q_OBJECT
 public:
  using Entry = std::shared_ptr<TabEntry>;

  static SessionTabs& instance();

  const QList<Entry>& tabs() const { return tabs_; }
  int active() const { return active_; }
  // A tabs page is shown.
  bool pageOpen() const { return pageOpen_; }

  // Makes the tab of `id` active, or appends a new tab for it and makes that
  // active. An existing tab keeps its own password and its running session.
  // `id` must be nine digits.
  void open(const QString& id, std::optional<QString> password = std::nullopt);
  // Makes the tab at `index` active (notifies even when it already was).
  void select(int index);
  // Removes the entry; nothing (and no notification) when it is not in the
  // list. The active index stays unless it falls off the end.
  void close(const TabEntry* entry);
  // Gives the entry a new key and the deadline, so that its tab gets a fresh
  // viewer page (and session) in the same place.
  void restart(const TabEntry* entry, std::optional<QDateTime> deadline);

  // The tabs page's part: it is shown, or it went away (then every tab closes,
  // without a notification).
  void setPageOpen(bool open);
  void clearWithoutNotifying();

 Q_SIGNALS:
  void changed();

 private:
  SessionTabs() = default;
  qsizetype indexOf(const TabEntry* entry) const;

  QList<Entry> tabs_;
  int active_ = 0;
  bool pageOpen_ = false;
  quint64 nextKey_ = 1;
};

}  // namespace kelo
