#pragma once

#include <optional>
#include <stdexcept>

#include <QString>
#include <qcoro/qcorotask.h>

namespace kelo {

// The secure credential store did not do what was asked: no Secret Service
// answers on the session bus, the keyring is locked, or access was refused.
class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The secure credential store: the desktop's Secret Service (GNOME Keyring,
// KWallet) reached through QtKeychain, items of the application "KeloRemote" under
// the credential's name ("dev.key", "host.token", "acct.token"). Values never
// appear in a log or an error message.
class CredentialStore {
 public:
  CredentialStore() = delete;

  static constexpr const char* kService = "KeloRemote";

  // The stored value; nothing when there is no item of that name.
  static QCoro::Task<std::optional<QString>> read(const QString& name);
  // Stores the value, replacing an earlier one.
  static QCoro::Task<> write(const QString& name, const QString& value);
  // Removes the item; removing an absent item is not an error.
  static QCoro::Task<> remove(const QString& name);
};

}  // namespace kelo
