#include "app/ui/widgets/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMenu>
#include <QVariant>

namespace kelo {

namespace {

const char* const kRoleProperty = "accessibleRole";
const char* const kMenuButtonProperty = "accessibleMenuButton";

// A button with menus of its own: Qt lists the open menu at the top of the
// tree of no window (popups are left out), so it is listed here.
class MenuButtonAccessible : public QAccessibleWidget {
 public:
  explicit MenuButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }

  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      if (!button()->accessibleName().isEmpty()) return button()->accessibleName();
      if (!button()->text().isEmpty()) return button()->text();
      return button()->toolTip();
    }
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.hasPopup = true;
    s.expanded = !openMenus().isEmpty();
    s.collapsed = !s.expanded;
    if (button()->isDown()) s.pressed = true;
    if (button()->isCheckable()) {
      s.checkable = true;
      s.checked = button()->isChecked();
    }
    return s;
  }

  int childCount() const override { return QAccessibleWidget::childCount() + int(openMenus().size()); }

  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    QMenu* menu = openMenus().value(index - own);
    return menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child && child->object()) {
      const qsizetype at = openMenus().indexOf(qobject_cast<QMenu*>(child->object()));
      if (at >= 0) return QAccessibleWidget::childCount() + int(at);
    }
    return QAccessibleWidget::indexOfChild(child);
  }

  QStringList actionNames() const override {
    return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (!button()->isEnabled()) return;
    if (action == pressAction() || action == showMenuAction())
      button()->click();
    else
      QAccessibleWidget::doAction(action);
  }

 private:
  QList<QMenu*> openMenus() const {
    QList<QMenu*> out;
    for (QMenu* menu : widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
      if (menu->isVisible()) out << menu;
    return out;
  }
};

QAccessibleInterface* chosenRole(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Only for the class the widget is, not again for each class it derives from.
  if (!widget || className != QLatin1String(object->metaObject()->className())) return nullptr;
  if (widget->property(kMenuButtonProperty).toBool())
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new MenuButtonAccessible(button);
  const QVariant role = widget->property(kRoleProperty);
  if (role.isValid()) return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
  return nullptr;
}

// Qt makes a widget's interface early (setting a name already does) and keeps
// it: one made before the widget had its role goes, and the next reader gets
// one with the role.
void forgetInterface(QWidget* widget) {
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void installFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(chosenRole);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
  installFactory();
  widget->setProperty(kRoleProperty, static_cast<int>(role));
  forgetInterface(widget);
}

void exposeMenusOf(QAbstractButton* button) {
  installFactory();
  button->setProperty(kMenuButtonProperty, true);
  forgetInterface(button);
}

}  // namespace kelo
