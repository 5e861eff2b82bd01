/*
 * Builds FileOffers from a local path or from the local URLs of a drop; each offer's opener reads
 * the file afresh, in transfer-sized slices, on every call.
 */
#include "app/ui/viewer/file_offer.h"

#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QMimeData>

namespace kelo {

FileTransfer::ByteStream readFile(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString());
  while (true) {
    QByteArray block = file.read(FileTransfer::kSliceBytes);
    // An empty slice means end of file unless the file reports an error, in which case the stream
    // throws.
    if (block.isEmpty()) {
      if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot read " + path.toStdString());
      break;
    }
    co_yield block;
  }
}

FileOffer FileOffer::fromPath(const QString& path) {
  FileOffer offer;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // Without a "/", the whole path is the name; QFileInfo gives size 0 for a missing file.
  offer.name = slash < 0 ? path : path.mid(slash + 1);
  offer.size = QFileInfo(path).size();
  offer.open = [path] { return readFile(path); };
  return offer;
}

QList<FileOffer> FileOffer::fromDrop(const QMimeData& data) {
  QList<FileOffer> offers;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) offers << fromPath(url.toLocalFile());
  return offers;
}

}  // namespace kelo
