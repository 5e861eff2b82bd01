#pragma once

#include <optional>

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/core/identity/trusted_device.h"

class QVBoxLayout;

namespace kelo {

class Button;
class InputServices;
class ClampedLabel;
class ListItem;
class Switch;

// The host's security settings, shown in a bottom sheet from the home page: the
// unattended-access password (set, change, remove), starting KeloRemote at login,
// and the viewer devices that may connect without asking (each removable). The
// sheet keeps only a copy of what it last read: every change goes straight to
// Identity or SystemTools and is followed by a fresh read.
class HostSettingsSheet : public QWidget {
  Q_OBJECT
 public:
  // An unattended-access password has at least this many UTF-16 code units.
  static constexpr int kMinPasswordLength = 8;

  // `hostId` is this computer's device ID as the home page knew it (none before
  // the server assigned one); the password is bound to it. `input` is the host
  // program's services, through which start-at-login is read and set.
  HostSettingsSheet(std::optional<QString> hostId, InputServices& input, QWidget* parent = nullptr);

  // Opens the sheet over the window that shows `over`; completes when it closes.
  static QCoro::Task<> open(QWidget* over, std::optional<QString> hostId, InputServices& input);

  // What the sheet shows, as last read.
  bool passwordSet() const { return passwordSet_; }
  bool autostart() const { return autostart_; }
  const QList<TrustedDevice>& trusted() const { return trusted_; }

  ListItem* passwordItem() const { return passwordItem_; }
  // "Kapat": removes the password; shown only while one is set.
  Button* removePasswordButton() const { return removePassword_; }
  // "Değiştir" while a password is set, else "Parola belirle".
  Button* passwordButton() const { return setPassword_; }
  ListItem* autostartItem() const { return autostartItem_; }
  Switch* autostartSwitch() const { return autostartSwitch_; }
  // Shown while no device is trusted.
  ClampedLabel* noDevicesText() const { return noDevices_; }
  QList<ListItem*> deviceItems() const { return deviceItems_; }
  // The "Kaldır" button of each trusted device, in list order.
  QList<Button*> removeDeviceButtons() const { return removeDevice_; }

 Q_SIGNALS:
  // A fresh read of the settings is on screen.
  void loaded();

 private:
  QCoro::Task<> load();
  QCoro::Task<> setPassword();
  QCoro::Task<> removePasswordNow();
  QCoro::Task<> switchAutostart(bool on);
  QCoro::Task<> untrust(QString digest);
  void apply(bool passwordSet, bool autostart, QList<TrustedDevice> trusted);
  void rebuildDevices();
  void notice(const QString& text);

  std::optional<QString> hostId_;
  bool passwordSet_ = false;
  bool autostart_ = false;
  InputServices& input_;
  QList<TrustedDevice> trusted_;

  ListItem* passwordItem_;
  Button* removePassword_;
  Button* setPassword_;
  ListItem* autostartItem_;
  Switch* autostartSwitch_;
  ClampedLabel* noDevices_;
  QVBoxLayout* devices_;
  QList<ListItem*> deviceItems_;
  QList<Button*> removeDevice_;
};

// "Eklendi: " and the day the device was trusted, in local time, without leading
// zeros (5.3.2026).
QString trustedSince(const QDateTime& added);

}  // namespace kelo
