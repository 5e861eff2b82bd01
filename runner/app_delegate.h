#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "runner/system/system.h"

namespace kelo::runner {

// The application's answers at its edges: it quits when its last window
// closes, turns SIGTERM and SIGINT into an orderly quit, and restores the
// displays' colour settings at every orderly exit, so a privacy blackout never
// outlives the program. One per process.
class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(System& system, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Runs as the application is about to quit.
  void applicationWillTerminate();

 private:
  System& system_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelo::runner
