/*
 * Holds the process-wide list of shared tab entries, the active index and a key counter that only
 * grows, and emits changed() after each edit that the tabs page has to show.
 */
#include "app/ui/session_tabs.h"

namespace kelo {

SessionTabs& SessionTabs::instance() {
  // Made on first use and never destroyed.
  static auto* tabs = new SessionTabs;
  return *tabs;
}

void SessionTabs::open(const QString& id, std::optional<QString> password) {
  for (qsizetype i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i]->id == id) {
      // An existing tab only becomes active; the password passed in is dropped.
      active_ = int(i);
      Q_EMIT changed();
      return;
    }
  }
  auto entry = std::make_shared<TabEntry>();
  entry->id = id;
  entry->password = std::move(password);
  entry->key = nextKey_++;
  // The new tab's index is the list's size before the append.
  active_ = int(tabs_.size());
  tabs_.append(std::move(entry));
  Q_EMIT changed();
}

void SessionTabs::select(int index) {
  active_ = index;
  Q_EMIT changed();
}

qsizetype SessionTabs::indexOf(const TabEntry* entry) const {
  for (qsizetype i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].get() == entry) return i;
  return -1;
}

void SessionTabs::close(const TabEntry* entry) {
  const qsizetype at = indexOf(entry);
  if (at < 0) return;
  tabs_.removeAt(at);
  // Example: with three tabs and the last one active, closing it leaves two and the active index
  // drops from 2 to 1; closing the only tab gives -1, which the next line raises to 0.
  if (active_ >= tabs_.size()) active_ = int(tabs_.size()) - 1;
  if (active_ < 0) active_ = 0;
  Q_EMIT changed();
}

void SessionTabs::restart(const TabEntry* entry, std::optional<QDateTime> deadline) {
  const qsizetype at = indexOf(entry);
  if (at < 0) return;
  tabs_[at]->bootDeadline = std::move(deadline);
  // A key that has not been used before makes the tabs page's rebuild drop the old viewer page and
  // build a new one in the same place.
  tabs_[at]->key = nextKey_++;
  Q_EMIT changed();
}

void SessionTabs::setPageOpen(bool open) { pageOpen_ = open; }

void SessionTabs::clearWithoutNotifying() {
  tabs_.clear();
  active_ = 0;
}

}  // namespace kelo
