#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/core/recents/recent_session.h"
#include "app/ui/widgets/pressable.h"

class QTimer;

namespace kelo {

class ClampedLabel;
class IconButton;

// One recent connection on the home page: a card 168 pixels wide whose whole
// face is pressed to connect, with the name and the ID in groups of three, a
// wake button (only for a computer whose MAC addresses are known) and a
// favourite star. Holding it down removes the entry at once, without asking;
// Delete does the same from the keyboard.
//
// The tile changes the stored recents itself (favourite, remove) and then
// reports changed(), after which the page reloads the list and builds its
// tiles anew.
class RecentTile : public Pressable {
  Q_OBJECT
 public:
  static constexpr int kWidth = 168;

  explicit RecentTile(RecentSession recent, QWidget* parent = nullptr);

  const RecentSession& recent() const { return recent_; }
  // Null when the computer has no known MAC address.
  IconButton* wakeButton() const { return wake_; }
  IconButton* favoriteButton() const { return favorite_; }

  QSize sizeHint() const override;

 Q_SIGNALS:
  // The stored recents changed through this tile.
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> wakeComputer();
  QCoro::Task<> toggleFavorite();
  QCoro::Task<> remove();

  RecentSession recent_;
  IconButton* wake_ = nullptr;
  IconButton* favorite_;
  QTimer* hold_;
  bool held_ = false;
};

}  // namespace kelo
