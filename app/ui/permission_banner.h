#pragma once

#include <QList>
#include <QWidget>

#include "app/platform/permission_status.h"

namespace kelo {

class Button;
class InputServices;
class IconLabel;
class ListItem;

// The card on the home page that says which of the two system permissions the
// host still lacks (screen recording, then accessibility): a granted one shows a
// green tick, a missing one an error mark and "Ayarları aç", which opens its
// pane of the system settings. "Yeniden başlat" restarts the program, which
// the system needs before a permission granted meanwhile takes effect.
class PermissionBanner : public QWidget {
  Q_OBJECT
 public:
  // The settings and relaunch buttons call the host program through `input`,
  // which outlives the banner.
  explicit PermissionBanner(InputServices& input, QWidget* parent = nullptr);

  // Whether the page shows the banner for a status: only when a permission is missing.
  static bool wanted(const PermissionStatus& status) { return !status.screen || !status.accessibility; }

  const PermissionStatus& status() const { return status_; }
  void setStatus(const PermissionStatus& status);

  // The rows, screen recording first, and their "Ayarları aç" buttons (hidden
  // while the permission is granted).
  const QList<ListItem*>& rows() const { return rows_; }
  const QList<Button*>& settingsButtons() const { return settings_; }
  Button* relaunchButton() const { return relaunch_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void apply();

  PermissionStatus status_;
  QList<ListItem*> rows_;
  QList<IconLabel*> icons_;
  QList<Button*> settings_;
  Button* relaunch_;
};

}  // namespace kelo
