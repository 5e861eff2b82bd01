#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

namespace kelo::test {

// One element of a program's user interface as a screen reader sees it.
struct AccessibleElement {
  QString name;
  QString role;     // the AT-SPI role name: "push button", "label", "text", …
  QRect extents;    // on the screen
  bool focused = false;
};

// Reads the user interface of a Qt program over AT-SPI, the desktop's
// accessibility protocol, on a session bus of the test's own. On that bus it
// answers as the desktop's accessibility service ("org.a11y.Bus": enabled, and
// the same bus as the one to use), so that a Qt program started there
// publishes its controls on it; the reader finds the program by its process ID.
class AccessibleTree {
 public:
  explicit AccessibleTree(const QString& busAddress);
  ~AccessibleTree();
  AccessibleTree(const AccessibleTree&) = delete;
  AccessibleTree& operator=(const AccessibleTree&) = delete;

  bool ok() const;
  // The program to read.
  void setProgram(qint64 pid);

  // Every element that is showing, in tree order; empty while the program is
  // not (yet) on the bus.
  QList<AccessibleElement> showing();
  // The first showing element with this name (and role, when given).
  std::optional<AccessibleElement> find(const QString& name, const QString& role = {});
  // What is showing, one element a line (role, name, focus), for a test's failure message.
  QString describe();

 private:
  bool locate();
  void walk(const QString& path, int depth, QList<AccessibleElement>& out);

  QString connectionName_;
  std::unique_ptr<QObject> busService_;
  qint64 pid_ = 0;
  QString program_;
};

}  // namespace kelo::test
