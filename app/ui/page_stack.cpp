/*
 * Keeps the application's pages on a QStackedWidget: static helpers find the enclosing PageStack
 * from any widget and forward to pushPage, popPage and replacePage. Pages that leave go through
 * retire(), and push() stays suspended until its page is destroyed.
 */
#include "app/ui/page_stack.h"

#include <memory>

#include "base/signal_or_gone.h"

namespace kelo {

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {}

PageStack* PageStack::of(const QWidget* widget) {
  // The search starts at the parent, so a PageStack passed in is not taken as its own stack.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* stack = qobject_cast<PageStack*>(w)) return stack;
  return nullptr;
}

namespace {
// The page of `stack` that holds `widget` (the widget itself when it is one).
QWidget* pageOf(PageStack* stack, QWidget* widget) {
  QWidget* w = widget;
  while (w && w->parentWidget() != stack) w = w->parentWidget();
  return w && stack->indexOf(w) >= 0 ? w : nullptr;
}
}  // namespace

QCoro::Task<> PageStack::push(QWidget* from, QWidget* page) {
  PageStack* stack = of(from);
  if (!stack) {
    delete page;
    co_return;
  }
  stack->pushPage(page);
  co_await SignalOrGone(page, &QObject::destroyed);
}

bool PageStack::pop(QWidget* page) {
  PageStack* stack = of(page);
  return stack && stack->popPage(page);
}

bool PageStack::replace(QWidget* page, QWidget* replacement) {
  PageStack* stack = of(page);
  if (!stack) {
    delete replacement;
    return false;
  }
  return stack->replacePage(page, replacement);
}

void PageStack::pushPage(QWidget* page) {
  addWidget(page);
  setCurrentWidget(page);
  page->setFocus();
}

bool PageStack::popPage(QWidget* page) {
  QWidget* p = pageOf(this, page);
  // Index 0 is the first page, which is never popped.
  if (!p || indexOf(p) == 0) return false;
  retire(p);
  if (count() > 0) setCurrentIndex(count() - 1);
  return true;
}

bool PageStack::replacePage(QWidget* page, QWidget* replacement) {
  QWidget* p = pageOf(this, page);
  if (!p) {
    delete replacement;
    return false;
  }
  const int at = indexOf(p);
  const bool wasCurrent = currentWidget() == p;
  // Inserting at the old index before retiring keeps the order of the pages below.
  insertWidget(at, replacement);
  retire(p);
  if (wasCurrent) setCurrentWidget(replacement);
  return true;
}

void PageStack::retire(QWidget* page) {
  removeWidget(page);
  // Hiding takes the page off screen at once; deleteLater waits for the event loop, so a page can
  // retire itself from its own handler.
  page->hide();
  page->deleteLater();
}

}  // namespace kelo
