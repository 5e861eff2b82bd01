#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <QSettings>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kelo {

// A failure of the per-user key-value store: the settings file cannot be read,
// is not in the expected format, or cannot be written.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The per-user key-value store: text and boolean entries under the organisation
// and application "KeloRemote" in the user's configuration directory. Every read
// goes to the file anew (no copy is kept here), so all users of the store see each
// other's writes at once. Credentials never go here: they belong in the
// CredentialStore, and writing one of their names is refused.
class Prefs {
 public:
  // The store of this installation, opened on first use and kept for the run.
  static QCoro::Task<Prefs*> instance();

  // Points the store at an INI file of the caller's choice (tests); an empty path
  // returns to the user's configuration directory. The cached instance is dropped.
  static void useFile(const QString& path);

  // The file that holds the entries.
  QString fileName() const;

  bool contains(const QString& key) const;
  // The text under key, nothing when absent; a value that is not text fails.
  std::optional<QString> getString(const QString& key) const;
  // The boolean under key, nothing when absent; a value that is not a boolean fails.
  std::optional<bool> getBool(const QString& key) const;

  // Writes are complete (on disk) when the task finishes; a write that does not
  // reach the file fails the task.
  QCoro::Task<> setString(const QString& key, const QString& value);
  QCoro::Task<> setBool(const QString& key, bool value);
  QCoro::Task<> remove(const QString& key);

 private:
  explicit Prefs(QString path);
  std::unique_ptr<QSettings> open() const;
  void commit(QSettings& settings) const;

  QString path_;  // empty: the platform's location
};

}  // namespace kelo
