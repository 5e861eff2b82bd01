#pragma once

#include <QString>

#include "app/core/files/file_failure.h"

namespace kelo {

// The one table from why a file did not arrive to what the user reads.
//
// A sent file, with its name: "\"rapor.pdf\" gönderilemedi", and the
// receiver's reason or the missing answer where the transfer knows it.
QString fileFailureText(const QString& name, FileFailure failure);
// A file of the peer that was not kept here: "\"rapor.pdf\" kaydedilemedi".
QString receiveFailureText(const QString& name, ReceiveFailure failure);

}  // namespace kelo
