/*
 * Turns local paths, bytes in memory, drops and picker results into SendItems whose opener builds
 * a fresh byte stream on each call. The streams are coroutines, so nothing is read until the
 * transfer pulls a block. The picker that pick() uses lives in a function-local static that
 * setPicker() replaces.
 */
#include "app/ui/send_item.h"

#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "app/ui/widgets/file_picker.h"

namespace kelo {

namespace {

// One block per data-channel message: nothing of the file is held longer than it takes to send.
constexpr qint64 kReadBlock = FileTransfer::kSliceBytes;

FileTransfer::ByteStream readFile(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  for (;;) {
    QByteArray block = file.read(kReadBlock);
    // An empty block comes both at end of file and on a failed read; the error check tells them
    // apart, so a failed read throws instead of ending the stream as if the file were complete.
    if (block.isEmpty()) {
      if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
      break;
    }
    co_yield block;
  }
}

FileTransfer::ByteStream holdBytes(QByteArray bytes) {
  // Empty bytes yield no block, so the stream ends at once.
  if (!bytes.isEmpty()) co_yield bytes;
}

SendItem::Picker& currentPicker() {
  static SendItem::Picker picker;
  return picker;
}

}  // namespace

SendItem SendItem::fromPath(const QString& path) {
  const QFileInfo info(path);
  // The path is captured by value and readFile runs only when open() is called, so each call
  // reopens the file; the size is read now, and QFileInfo gives 0 for a missing file.
  return SendItem{info.fileName(), info.size(), [path] { return readFile(path); }};
}

SendItem SendItem::fromBytes(QString name, QByteArray bytes) {
  const qint64 size = bytes.size();
  // The size is taken before the bytes are moved into the capture.
  return SendItem{std::move(name), size, [bytes = std::move(bytes)] { return holdBytes(bytes); }};
}

QList<SendItem> SendItem::fromDrop(const QMimeData& data) {
  QList<SendItem> items;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isFile()) items << fromPath(path);
  }
  return items;
}

QCoro::Task<QList<SendItem>> SendItem::pick(QWidget* parent, QString title) {
  // The picker is copied before the await, so a setPicker() while the dialog is open does not
  // change this call; an empty picker falls back to pickFiles.
  const Picker picker = currentPicker() ? currentPicker() : Picker(pickFiles);
  const QStringList paths = co_await picker(parent, std::move(title));
  QList<SendItem> items;
  for (const QString& path : paths) items << fromPath(path);
  co_return items;
}

void SendItem::setPicker(Picker picker) { currentPicker() = std::move(picker); }

}  // namespace kelo
