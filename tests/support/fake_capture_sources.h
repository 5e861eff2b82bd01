#pragma once

#include <QList>
#include <QVariantMap>

#include "rtc/capture_sources.h"

namespace kelo::test {

// Capture without a screen or microphone: the display sources the test sets,
// and for each capture a new stream with one FakeTrack whose settings carry
// the chosen display's id. Records the constraints it was asked for.
class FakeCaptureSources : public rtc::CaptureSources {
 public:
  QCoro::Task<QList<rtc::DesktopCapturerSource>> getDesktopSources(QStringList types) override;
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getDisplayMedia(QVariantMap constraints) override;
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getUserMedia(QVariantMap constraints) override;

  QList<rtc::DesktopCapturerSource> sources{
      rtc::DesktopCapturerSource{QStringLiteral("1"), QStringLiteral("screen"), QStringLiteral("screen")}};
  // When set, the next capture of that kind throws rtc::RtcError.
  bool failDisplay = false;
  bool failMicrophone = false;
  QList<QVariantMap> displayRequests;
  QList<QVariantMap> microphoneRequests;

 private:
  // The id of the display a capture takes: the wanted one, or the first.
  QString chosenDisplay(const QString& wanted) const;
};

}  // namespace kelo::test
