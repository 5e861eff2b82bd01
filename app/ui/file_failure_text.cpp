#include "app/ui/file_failure_text.h"

#include "app/core/files/file_transfer.h"

namespace kelo {

QString fileFailureText(const QString& name, FileFailure failure) {
  const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
  const QString notSent = quoted + QStringLiteral(" gönderilemedi");
  switch (failure) {
    case FileFailure::notSent:
    case FileFailure::channelClosed:
    case FileFailure::unreadable:
    case FileFailure::sizeChanged: return notSent;
    case FileFailure::notSaved: return notSent + QStringLiteral(": ") + FileTransfer::notSavedText();
    case FileFailure::stalled: return notSent + QStringLiteral(": ") + FileTransfer::stalledText();
    case FileFailure::notConfirmed: return quoted + QStringLiteral(" için karşı taraftan onay gelmedi");
  }
  return notSent;
}

}  // namespace kelo
