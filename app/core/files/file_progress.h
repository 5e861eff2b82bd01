#pragma once

#include <optional>

#include <QString>

#include "app/core/files/file_failure.h"

namespace kelo {

// The state of one file transfer as the user interface shows it; it reads the
// record again after each change notification of the owning FileTransfer.
struct FileProgress {
  QString name;         // as announced; "dosya" for a received file announced without one
  qint64 size = 0;      // announced size in bytes; 0: unknown
  bool incoming = false;
  qint64 got = 0;       // bytes handed to the channel, or bytes received
  // Sender: the receiver confirmed with "fok". Receiver: the file is closed and saved.
  bool done = false;
  // Sender: why the file did not arrive (the send broke off, or the receiver
  // could not save it or did not answer).
  std::optional<FileFailure> failure;
  // Receiver: why the file was not kept (then nothing is confirmed).
  std::optional<ReceiveFailure> receiveFailure;
  // The transfer ended without the file, either way.
  bool failed() const { return failure || receiveFailure; }
  std::optional<QString> path;  // receiver: where the file was saved
};

}  // namespace kelo
