#pragma once

// The accessibility tree of real widgets as a screen reader walks it: from a
// window down through child(), never through the widgets themselves.
#include <functional>
#include <vector>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>
#include <QWidget>

namespace kelo::test {

struct AccessibleNode {
  QAccessibleInterface* iface;
  QAccessible::Role role;
  QString name;
  int depth;
};

// Every node under `root`, depth first. A child whose parent() is not the node
// it was reached from is written to `strays` (a tree a reader cannot walk back up).
inline std::vector<AccessibleNode> accessibleTree(QWidget* root, QStringList* strays = nullptr) {
  std::vector<AccessibleNode> out;
  const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (!node || !node->isValid() || depth > 64) return;
    out.push_back({node, node->role(), node->text(QAccessible::Name), depth});
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* child = node->child(i);
      if (!child) continue;
      if (strays && child->parent() != node)
        *strays << child->text(QAccessible::Name) + QStringLiteral(" under ") + node->text(QAccessible::Name);
      walk(child, depth + 1);
    }
  };
  walk(QAccessible::queryAccessibleInterface(root), 0);
  return out;
}

// The first node under `root` with this role and name, or nullptr.
inline QAccessibleInterface* findAccessible(QWidget* root, QAccessible::Role role, const QString& name) {
  for (const AccessibleNode& n : accessibleTree(root))
    if (n.role == role && n.name == name) return n.iface;
  return nullptr;
}

// The node that stands for `widget`, as the tree gives it.
inline QAccessibleInterface* accessibleOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// The children of a node.
inline std::vector<QAccessibleInterface*> accessibleChildren(QAccessibleInterface* node) {
  std::vector<QAccessibleInterface*> out;
  for (int i = 0; node && i < node->childCount(); ++i)
    if (QAccessibleInterface* c = node->child(i)) out.push_back(c);
  return out;
}

}  // namespace kelo::test
