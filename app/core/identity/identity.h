#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/core/identity/trusted_device.h"

namespace kelo {

class Prefs;

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes (64 characters).
QString sha256Hex(const QString& text);

// The trust state of this installation: its device key (in the credential store),
// the digest of the host's unattended-access password and the list of trusted
// viewer devices (both in the key-value store). Nothing is cached: every operation
// reads the stores anew, and every failure of a store reaches the caller.
class Identity {
 public:
  Identity() = delete;

  // Starts every password proof; the viewer and the host must agree on it.
  static constexpr const char* kProofTag = "kelo:";

  // This installation's device key: 43 base64url characters, made on first use.
  // Calls that overlap the first one all get the key it makes.
  static QCoro::Task<QString> deviceKey();

  // What a viewer sends instead of the password: sha256Hex(tag + hostId + ":" + password).
  static QString passwordProof(const QString& hostId, const QString& password);

  // Stores the digest of the proof for hostId; no or an empty password removes it.
  static QCoro::Task<> setUnattendedPassword(const QString& hostId, const std::optional<QString>& password);
  static QCoro::Task<std::optional<QString>> unattendedHash();
  // True only when a digest is stored, the proof is not empty and its digest matches.
  static QCoro::Task<bool> checkPassword(const QString& proof);

  // The trusted devices in stored order; a stored list that is not a JSON array of
  // objects with a text "h" fails (and is left as it is).
  static QCoro::Task<QList<TrustedDevice>> trusted();
  // Trusts the viewer's key under name: one entry per key, moved to the end.
  static QCoro::Task<> trust(const QString& deviceKey, const QString& name);
  // Removes every entry with this digest (the digest shown in the list, not a key).
  static QCoro::Task<> untrust(const QString& digest);
  static QCoro::Task<bool> isTrusted(const QString& deviceKey);

 private:
  static QCoro::Task<Prefs*> prefs();
  static QCoro::Task<QString> readOrMakeKey();
  static QCoro::Task<> saveTrusted(const QList<TrustedDevice>& list);
  static QString randomKey();
};

}  // namespace kelo
