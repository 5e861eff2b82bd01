#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/core/files/file_transfer.h"

class QMimeData;
class QWidget;

namespace kelo {

// One file to send: its name as the file picker reports it, its size in
// bytes (0 when the picker does not know it) and an opener that gives a new
// stream of its bytes each time it is called. The home page makes them for
// the quick-send page, the host's card and the viewer page from picked or
// dropped files; the transfer sends exactly the size read here.
struct SendItem {
  QString name;
  qint64 size = 0;
  std::function<FileTransfer::ByteStream()> open;

  // A file of the local file system: the name after its last "/", its length
  // read now, its content read in blocks as the transfer asks for them. A file
  // that cannot be opened or read when its turn comes ends the stream with an
  // error, so its send fails instead of passing for an empty file.
  static SendItem fromPath(const QString& path);
  // Content already in memory (a drop that holds the bytes itself).
  static SendItem fromBytes(QString name, QByteArray bytes);
  // The local files a drop names, in its order; folders and remote URLs are
  // left out (a folder is not a file: announced as one it would arrive empty).
  static QList<SendItem> fromDrop(const QMimeData& data);

  // Asks the user for files to send: the open-file dialog with multiple
  // selection, any file type and the given title; paths in the dialog's order,
  // none when cancelled. Tests put their own in its place.
  using Picker = std::function<QCoro::Task<QStringList>(QWidget* parent, QString title)>;
  static constexpr const char* kPickTitle = "Gönderilecek dosyalar";
  // The picker's files as items, each size read before the next file; none
  // when the user cancelled. The caller checks that its screen is still there.
  static QCoro::Task<QList<SendItem>> pick(QWidget* parent, QString title = QString::fromUtf8(kPickTitle));
  // Replaces the picker; an empty one restores the file dialog.
  static void setPicker(Picker picker);
};

}  // namespace kelo
