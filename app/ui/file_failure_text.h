#pragma once

#include <QString>

#include "app/core/files/file_failure.h"

namespace kelo {

// The one table from why a sent file did not arrive to what the user reads,
// with the file's name: "\"rapor.pdf\" gönderilemedi", and the receiver's
// reason or the missing answer where the transfer knows it.
QString fileFailureText(const QString& name, FileFailure failure);

}  // namespace kelo
