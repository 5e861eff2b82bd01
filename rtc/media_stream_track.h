#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace kelo::rtc {

// One audio or video track: a local capture or what a peer sends.
// A stopped track delivers nothing more; stopping twice is harmless.
class MediaStreamTrack : public QObject {
  Q_OBJECT
 public:
  ~MediaStreamTrack() override = default;

  virtual QString id() const = 0;
  virtual QString kind() const = 0;  // "audio" or "video"
  virtual bool enabled() const = 0;
  // A disabled track keeps running but sends nothing.
  virtual void setEnabled(bool enabled) = 0;
  virtual bool remote() const = 0;
  virtual bool ended() const = 0;
  // "width", "height", "frameRate", "deviceId" as far as known.
  virtual QVariantMap getSettings() const = 0;
  virtual QCoro::Task<> stop() = 0;

 Q_SIGNALS:
  void endedChanged();
};

}  // namespace kelo::rtc
