#pragma once

#include <QByteArray>
#include <QRandomGenerator>

#include "app/core/files/file_transfer.h"

namespace kelo::bench {

// A file of `total` bytes as a picker hands it over: 64 KiB blocks of noise.
inline FileTransfer::ByteStream fileBlocks(qint64 total, quint32 seed = 1) {
  QByteArray block(64 * 1024, Qt::Uninitialized);
  QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
  for (qint64 done = 0; done < total; done += block.size()) {
    QByteArray next = total - done < block.size() ? block.left(total - done) : block;
    co_yield next;
  }
}

}  // namespace kelo::bench
