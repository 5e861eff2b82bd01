#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <qcoro/qcorotask.h>

namespace kelo {

// The application's pages, one above the other: a screen pushes a page over
// itself and may wait until that page closes; a page pops itself or replaces
// itself by another. Only the top page shows. The first page (the home page)
// never leaves: popping it is declined.
//
// A page closes when it is popped, replaced, or deleted by its owner; the
// stack deletes what it pops or replaces (later, on the event loop), so a page
// may pop itself from inside its own handlers.
class PageStack : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageStack(QWidget* parent = nullptr);

  // The stack that holds `widget` (its nearest PageStack ancestor), or nullptr.
  static PageStack* of(const QWidget* widget);

  // Shows `page` above the current page; completes when the page has closed.
  // Without a stack around `from`, the page is deleted and nothing shows.
  static QCoro::Task<> push(QWidget* from, QWidget* page);
  // Removes `page` (the page that holds the widget) and shows the one below;
  // false when it is the first page or in no stack.
  static bool pop(QWidget* page);
  // Puts `replacement` in the place of `page`, which closes.
  static bool replace(QWidget* page, QWidget* replacement);

  void pushPage(QWidget* page);
  bool popPage(QWidget* page);
  bool replacePage(QWidget* page, QWidget* replacement);

 private:
  void retire(QWidget* page);
};

}  // namespace kelo
