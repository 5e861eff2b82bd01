#pragma once

#include <QString>

#include "app/core/files/file_failure.h"

namespace kelo {

// A received file that was not kept, as the tests compare it: its name and
// why; the refusals beyond the limits are about the peer, not one file.
inline QString failed(const QString& name, ReceiveFailure failure) {
  switch (failure) {
    case ReceiveFailure::notSaved: return name + QStringLiteral(": not saved");
    case ReceiveFailure::incomplete: return name + QStringLiteral(": incomplete");
    case ReceiveFailure::tooManyWaiting: return QStringLiteral("too many waiting");
    case ReceiveFailure::tooManyPerMinute: return QStringLiteral("too many in a minute");
  }
  return name + QStringLiteral(": unknown");
}

}  // namespace kelo
