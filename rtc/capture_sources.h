#pragma once

#include <memory>

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"
#include "rtc/types.h"

namespace kelo::rtc {

// Local capture as code that is handed it sees it: the display sources, a
// display's video and the microphone. A host session holds one of these
// rather than calling MediaDevices, so a test can hand it sources of its own.
class CaptureSources {
 public:
  virtual ~CaptureSources() = default;

  virtual QCoro::Task<QList<DesktopCapturerSource>> getDesktopSources(QStringList types) = 0;
  virtual QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(QVariantMap constraints) = 0;
  virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints) = 0;

  // This machine's capture: MediaDevices.
  static CaptureSources& system();
};

}  // namespace kelo::rtc
