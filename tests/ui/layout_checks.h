#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"

namespace kelo::test {

// What a user sees of a screen at one window size, checked through the real
// widgets: which controls there are, whether any two of them lie on each
// other, and whether each can be brought into view (scrolling where the
// screen scrolls) without being cut.
class LayoutCheck {
 public:
  // The controls under `root` a user sees or uses: buttons, fields, texts and
  // icons that are shown (what lies inside a control counts as the control).
  static QList<QWidget*> controls(QWidget* root) {
    QList<QWidget*> out;
    collect(root, out);
    return out;
  }

  // The part of `w` its ancestors let show, in window coordinates.
  static QRect shownRect(const QWidget* w) {
    QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget())
      r &= QRect(a->mapTo(a->window(), QPoint(0, 0)), a->size());
    return r;
  }

  static QString describe(const QWidget* w) {
    QString name = w->accessibleName();
    if (name.isEmpty()) {
      if (auto* label = qobject_cast<const ClampedLabel*>(w)) name = label->text().left(30);
      if (auto* button = qobject_cast<const QAbstractButton*>(w)) name = button->text();
    }
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + name + QLatin1Char('"');
  }

  // Pairs of controls that show on top of each other. `whole`: compare where
  // they lie whether scrolled into view or not (all in one scrolling area);
  // otherwise only what shows now.
  static QStringList overlaps(const QList<QWidget*>& controls, bool whole = false) {
    const auto rectOf = [whole](const QWidget* w) {
      return whole ? QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()) : shownRect(w);
    };
    QStringList found;
    for (qsizetype i = 0; i < controls.size(); ++i)
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        QWidget* a = controls[i];
        QWidget* b = controls[j];
        if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
        const QRect both = rectOf(a) & rectOf(b);
        if (both.width() > 1 && both.height() > 1) found << describe(a) + QStringLiteral(" / ") + describe(b);
      }
    return found;
  }

  // Brings `w` into view the way a user would (scrolling the areas that hold
  // it) and says what is wrong when it is still not wholly there, or cut.
  static QString unreachable(QWidget* w) {
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(a); scroll && scroll->widget()) {
        // The whole widget (ensureWidgetVisible shows a field's cursor only).
        const QRect r(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
        scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
      }
    QApplication::processEvents();
    const QRect full(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    const QRect shown = shownRect(w);
    // Something taller than the area it scrolls in shows a part at a time.
    int room = full.height();
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
      if (auto* scroll = qobject_cast<QAbstractScrollArea*>(a)) room = std::min(room, scroll->viewport()->height());
    if (shown.width() < full.width() || shown.height() < room)
      return describe(w) + QStringLiteral(" shows %1x%2 of %3x%4")
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(full.width())
                               .arg(full.height());
    if (auto* button = qobject_cast<Button*>(w); button && button->hasHeightForWidth()) {
      if (button->height() < button->heightForWidth(button->width()))
        return describe(w) + QStringLiteral(" is cut: %1 of %2 px high")
                                 .arg(button->height())
                                 .arg(button->heightForWidth(button->width()));
    } else if (button && button->width() < button->sizeHint().width())
      return describe(w) + QStringLiteral(" is cut: %1 of %2 px").arg(button->width()).arg(button->sizeHint().width());
    if (auto* label = qobject_cast<ClampedLabel*>(w); label && label->height() < label->heightForWidth(label->width()))
      return describe(w) + QStringLiteral(" is cut: %1 of %2 px high")
                               .arg(label->height())
                               .arg(label->heightForWidth(label->width()));
    return {};
  }

  // Every control that cannot be reached whole.
  static QStringList unreachable(const QList<QWidget*>& controls) {
    QStringList found;
    for (QWidget* w : controls)
      if (QString why = unreachable(w); !why.isEmpty()) found << why;
    return found;
  }

 private:
  // A control, or anything else drawn on its own (an icon, a QR code, a divider).
  static bool isControl(QWidget* w) {
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<ClampedLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
        qobject_cast<QPlainTextEdit*>(w) || qobject_cast<IconLabel*>(w) || qobject_cast<QLabel*>(w))
      return true;
    if (qobject_cast<QAbstractScrollArea*>(w)) return false;
    for (QObject* child : w->children())
      if (auto* c = qobject_cast<QWidget*>(child); c && c->isVisible() && !c->isWindow()) return false;
    return true;
  }

  static void collect(QWidget* w, QList<QWidget*>& out) {
    // What a scrolling area shows lies in its viewport; the rest of it is its scroll bars.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();
    for (QObject* child : w->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || !widget->isVisible() || widget->isWindow() || qobject_cast<QScrollBar*>(widget)) continue;
      if (isControl(widget))
        out << widget;
      else
        collect(widget, out);
    }
  }
};

}  // namespace kelo::test
