#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "app/core/files/incoming_file.h"

namespace kelo::test {

// A downloads directory and a temporary directory of the test's own, inside
// one scratch directory that is removed afterwards.
struct ScratchFolders {
  QTemporaryDir root;

  QString downloads() const { return root.path() + QStringLiteral("/Downloads"); }
  QString temp() const { return root.path() + QStringLiteral("/tmp"); }
  IncomingFolders folders() const { return {downloads(), temp()}; }
  // Where received files land in each case.
  QString downloadsFolder() const { return downloads() + QStringLiteral("/KeloRemote"); }
  QString tempFolder() const { return temp() + QStringLiteral("/KeloRemote"); }

  static QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
  static QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
};

}  // namespace kelo::test
