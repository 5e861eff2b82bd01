#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace kelo::test {

// A private D-Bus session bus for one test program, optionally with an unlocked
// GNOME Keyring answering as the Secret Service. Nothing is activated on demand
// (the bus has no service directories), the keyring keeps its files in a
// temporary home, and both daemons stop with the object.
class SecretService {
 public:
  enum class Keyring { none, unlocked };

  explicit SecretService(Keyring keyring = Keyring::unlocked);
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  // The bus address ("unix:path=...").
  QString address() const { return address_; }
  // Sets DBUS_SESSION_BUS_ADDRESS for this process (and what it starts). Do it
  // before the first use of the credential store: a process keeps its first bus.
  void exportAddress() const;
  // The environment of a child process that should use this bus.
  QProcessEnvironment environment() const;

  // Locks the keyring's login collection, as the desktop does on a screen lock.
  bool lock();

 private:
  bool startBus();
  bool startKeyring();
  bool waitForName(const QString& name);

  QTemporaryDir dir_;
  QProcess bus_;
  QProcess keyring_;
  QString address_;
  QString error_;
  bool ok_ = false;
};

}  // namespace kelo::test
