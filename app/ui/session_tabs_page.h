#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/ui/session_tabs.h"
#include "app/ui/viewer/viewer_page.h"

class QAbstractButton;
class QHBoxLayout;
class QStackedWidget;

namespace kelo {

class IconButton;
class StripScrollArea;

// The full-window page of the session tabs: a strip of tabs (while there is
// one) above the viewer page of the active tab. The viewer pages of the other
// tabs stay alive, so their sessions stay connected; they are not shown and
// take no keyboard focus. The home page pushes this page (PageStack::push)
// after SessionTabs::open() while SessionTabs::pageOpen() is false.
//
// Closing the last tab leaves the page; leaving the page by any means closes
// every tab, and each viewer page hangs up its session.
class SessionTabsPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStripHeight = 34;
  static constexpr int kMaxLabelWidth = 160;

  // `deviceName` is sent with each tab's connection request.
  explicit SessionTabsPage(QString deviceName, ViewerPage::Environment environment = {}, QWidget* parent = nullptr);
  ~SessionTabsPage() override;

  QWidget* strip() const { return strip_; }
  // The scrolling row of the tabs inside the strip.
  StripScrollArea* tabsRow() const { return tabsScroll_; }
  // The tabs of the strip, in list order.
  QList<QAbstractButton*> tabButtons() const;
  // A tab's close button.
  static IconButton* closeButtonOf(QAbstractButton* tab);
  IconButton* addButton() const { return add_; }
  // The viewer pages, in list order, and the one shown.
  QList<ViewerPage*> pages() const;
  ViewerPage* currentPage() const;

  // "Yeni sekmede bağlan": asks for an ID (or a recent) and opens its tab.
  QCoro::Task<> newTab();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Tab;
  void changed();
  void rebuild();
  ViewerPage* makePage(const SessionTabs::Entry& entry);
  // Gives the keyboard to the shown page once the switch has settled.
  void focusCurrentPage();

  QString deviceName_;
  ViewerPage::Environment env_;
  QWidget* strip_;
  StripScrollArea* tabsScroll_;
  QHBoxLayout* tabsRow_;
  IconButton* add_;
  QStackedWidget* stack_;
  QList<Tab*> tabs_;
  QHash<quint64, QPointer<ViewerPage>> pages_;  // by the entries' keys
  bool rebuildPending_ = false;
};

}  // namespace kelo
