#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QVariantMap>

#include "rtc/capture_sources.h"

namespace kelo::test {

// Displays and a microphone that capture nothing: every stream holds one
// FakeTrack, a display's with the settings "width", "height" and "deviceId"
// (the wanted display, or the first). Records what was asked and keeps every
// track it handed out, so that a test can tell whether any is still running.
class FakeCaptureSources : public QObject, public rtc::CaptureSources {
  Q_OBJECT
 public:
  QList<rtc::DesktopCapturerSource> sources{{QStringLiteral("101"), QStringLiteral("DP-1"), QStringLiteral("screen")},
                                            {QStringLiteral("102"), QStringLiteral("HDMI-1"), QStringLiteral("screen")}};
  QMap<QString, int> widths{{QStringLiteral("101"), 2560}, {QStringLiteral("102"), 1280}};  // others: 1920
  bool failList = false;               // the display list throws
  std::optional<QString> failCapture;  // the error every display capture throws
  bool failDisplay = false;            // the next display capture throws, the ones after do not
  bool holdCapture = false;            // display captures wait for release()
  bool failMicrophone = false;         // every microphone capture throws

  QList<QVariantMap> displayRequests;
  QList<QVariantMap> microphoneRequests;
  QList<std::shared_ptr<rtc::MediaStream>> streams;      // every stream handed out, displays and microphone
  QList<std::shared_ptr<rtc::MediaStreamTrack>> tracks;  // their tracks (a disposed stream lets go of its own)
  int waiting = 0;                                       // captures held right now

  // Lets the held captures go on.
  void release() { Q_EMIT freed(-1); }
  // Lets one held capture go on: the one of displayRequests[request].
  void releaseRequest(int request) { Q_EMIT freed(request); }
  // Tracks of handed-out streams that were not stopped.
  int running() const;

  QCoro::Task<QList<rtc::DesktopCapturerSource>> getDesktopSources(QStringList types) override;
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getDisplayMedia(QVariantMap constraints) override;
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getUserMedia(QVariantMap constraints) override;

 Q_SIGNALS:
  void freed(int request);  // -1: all

 private:
  std::shared_ptr<rtc::MediaStream> streamOf(std::shared_ptr<rtc::MediaStreamTrack> track);
  // The id of the display a capture takes: the wanted one, or the first; empty when there is none such.
  QString chosenDisplay(const QString& wanted) const;
};

}  // namespace kelo::test
