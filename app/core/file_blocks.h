#pragma once

#include <QString>

#include "app/core/file_transfer.h"

namespace kelo {

// The bytes of the file at `path` for FileTransfer::send: read in blocks of at
// most FileTransfer::kSliceBytes as the transfer asks for them, so a large file
// is never held whole. Fails with std::runtime_error when the file cannot be
// opened or a read fails.
FileTransfer::ByteStream fileBlocks(QString path);

}  // namespace kelo
