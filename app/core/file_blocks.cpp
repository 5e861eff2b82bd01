/*
 * Opens the file and yields it in blocks of at most kSliceBytes, reading each one only when the
 * consumer asks.
 */
#include "app/core/file_blocks.h"

#include <stdexcept>

#include <QFile>

namespace kelo {

FileTransfer::ByteStream fileBlocks(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
  while (true) {
    QByteArray block = file.read(FileTransfer::kSliceBytes);
    if (file.error() != QFileDevice::NoError)
      throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    // An empty read without an error is the end of the file.
    if (block.isEmpty()) break;
    co_yield block;
  }
}

}  // namespace kelo
