#pragma once

#include <QDBusMessage>
#include <QObject>

#include "app/ui/kelo_theme.h"

namespace kelo {

// Keeps the application's look in step with the desktop's light or dark
// appearance while the program runs: the desktop portal announces a new
// org.freedesktop.appearance color-scheme with its SettingChanged signal, and
// the matching theme is applied at once (1: dark; 2 or no preference: light).
// With KELO_THEME set the look is pinned and nothing is followed.
class AppearanceFollower : public QObject {
  Q_OBJECT
 public:
  explicit AppearanceFollower(QObject* parent = nullptr);

  bool isFollowing() const { return following_; }

 Q_SIGNALS:
  // A new look was applied.
  void applied(Brightness brightness);

 private Q_SLOTS:
  void settingChanged(const QDBusMessage& message);

 private:
  bool following_ = false;
};

}  // namespace kelo
