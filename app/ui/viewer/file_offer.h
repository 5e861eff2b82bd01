#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QUrl>

#include "app/core/file_transfer.h"

class QMimeData;

namespace kelo {

// One file the viewer page offers to the host: its name, its size in bytes
// (0 when unknown) and how to read it.
struct FileOffer {
  QString name;
  qint64 size = 0;
  std::function<FileTransfer::ByteStream()> open;

  // A file of the local file system: its name after the last "/", its length,
  // its content read in slices as the transfer asks for them.
  static FileOffer fromPath(const QString& path);
  // What a drop carries, in its order: the local files it names; without any,
  // nothing.
  static QList<FileOffer> fromDrop(const QMimeData& data);
};

// Reads the file at `path` in slices; a file that cannot be opened or read
// ends the stream with an error.
FileTransfer::ByteStream readFile(QString path);

}  // namespace kelo
