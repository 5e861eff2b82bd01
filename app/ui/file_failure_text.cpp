/*
 * Turns the reason a file transfer failed into the one line the user reads, for files sent and
 * files received; each text puts the file's name in double quotes, except the two limits on
 * received files, which name no file.
 */
#include "app/ui/file_failure_text.h"

namespace kelo {

namespace {

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

}  // namespace

QString fileFailureText(const QString& name, FileFailure failure) {
  const QString notSent = quoted(name) + QStringLiteral(" gönderilemedi");
  // Four reasons give the bare not-sent line; notSaved and stalled append the receiver's reason,
  // and notConfirmed uses its own sentence.
  switch (failure) {
    case FileFailure::notSent:
    case FileFailure::channelClosed:
    case FileFailure::unreadable:
    case FileFailure::sizeChanged: return notSent;
    case FileFailure::notSaved: return notSent + QStringLiteral(": Karşı taraf dosyayı kaydedemedi");
    case FileFailure::stalled: return notSent + QStringLiteral(": Karşı taraf dosyayı almayı bıraktı");
    case FileFailure::notConfirmed: return quoted(name) + QStringLiteral(" için karşı taraftan onay gelmedi");
  }
  // Reached only for a value outside the listed cases, which then reads as plain not-sent.
  return notSent;
}

QString receiveFailureText(const QString& name, ReceiveFailure failure) {
  switch (failure) {
    case ReceiveFailure::notSaved: return quoted(name) + QStringLiteral(" kaydedilemedi");
    case ReceiveFailure::incomplete: return quoted(name) + QStringLiteral(" eksik geldi; kaydedilmedi");
    // These limits concern the whole batch, not one file, so the name is left out.
    case ReceiveFailure::tooManyWaiting:
      return QStringLiteral("Karşı taraf aynı anda çok fazla dosya gönderdi; fazlası kaydedilmedi");
    case ReceiveFailure::tooManyPerMinute:
      return QStringLiteral("Karşı taraf bir dakikada çok fazla dosya gönderdi; fazlası kaydedilmedi");
  }
  return quoted(name) + QStringLiteral(" kaydedilemedi");
}

}  // namespace kelo
