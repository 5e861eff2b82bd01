#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

namespace kelo::test {

// The desktop portal as a desktop session offers it, on a private session bus:
// org.freedesktop.portal.Desktop with its Settings (the appearance's
// color-scheme, and the SettingChanged signal) and its FileChooser (OpenFile,
// answered through a request object as the real one does). It answers on a
// thread and a connection of its own, so that the program under test may call
// it while blocking its own thread.
class FakePortal {
 public:
  // How the next file choice ends: the files picked, or cancelled by the user.
  struct Choice {
    QStringList files;
    bool cancelled = false;
  };
  // What an OpenFile call carried.
  struct OpenFileCall {
    QString parentWindow;
    QString title;
    QVariantMap options;
  };

  explicit FakePortal(const QString& busAddress);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // Whether the portal's name is owned on the bus.
  bool ok() const { return ok_; }

  void setColorScheme(uint scheme);  // what Read answers
  // Announces a new color-scheme with SettingChanged (and answers it from then on).
  void changeColorScheme(uint scheme);
  // Announces a setting of another namespace, which must change nothing.
  void changeOtherSetting();
  void setChoice(Choice choice);

  std::optional<OpenFileCall> lastOpenFile() const;
  int openFileCalls() const;

  class Service;

 private:
  QThread thread_;
  Service* service_ = nullptr;
  bool ok_ = false;
};

}  // namespace kelo::test
