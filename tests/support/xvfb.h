#pragma once

#include <QProcess>
#include <QString>

namespace kelo::test {

// A private X server for one test program: started with a free display number,
// no TCP listener, and stopped with the object. display() is ":N".
class Xvfb {
 public:
  explicit Xvfb(int width = 1280, int height = 800, const QStringList& extraArgs = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.isEmpty(); }
  QString display() const { return display_; }
  // Sets DISPLAY for this process (and what it starts).
  void exportDisplay() const;

 private:
  QProcess process_;
  QString display_;
};

}  // namespace kelo::test
