#pragma once

#include <QAccessible>

class QAbstractButton;
class QWidget;

namespace kelo {

// Tells assistive technology that `widget` is a `role` (a heading, a label, a
// picture, a group) where its class alone would make it a plain pane or a
// button.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// A button that opens popup menus made as its children (new QMenu(button)):
// while such a menu is open it is the button's child in the accessibility
// tree, so that a screen reader finds the menu and its entries under the
// control that opened it. The button says that it opens a menu, and whether
// one is open.
void exposeMenusOf(QAbstractButton* button);

}  // namespace kelo
