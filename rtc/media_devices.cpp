/*
 * Opens local capture: X11 monitors as screen sources and a screen grabber for display media, and
 * a GStreamer audio pipeline with webrtcdsp for the microphone. Both getDisplayMedia and
 * getUserMedia build a TrackGst and give it its source. They wait up to five seconds for the first
 * frame and return the track in a new stream with a random id. Failures of any step surface as
 * RtcError thrown from the coroutine.
 */
#include <gst/gst.h>

#include "rtc/media_devices.h"

#include <QElapsedTimer>
#include <QUuid>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

#include "rtc/rtc_log.h"
#include "rtc/screen_capture_gst.h"
#include "rtc/track_gst.h"
#include "rtc/webrtc.h"
#include "x11/monitors.h"
#include "x11/screen_grabber.h"

namespace kelo::rtc {

namespace {

QList<x11::Monitor> listMonitors() {
  std::optional<std::vector<x11::Monitor>> monitors = x11::listMonitorsOfDefaultDisplay();
  // An empty optional means no X display could be opened; an empty monitor list is passed on as
  // is.
  if (!monitors) throw RtcError("no X display");
  return QList<x11::Monitor>(monitors->begin(), monitors->end());
}

void ensureGstreamer() {
  // GStreamer is initialised here only when the WebRTC layer has not done it already.
  if (!WebRTC::initialized()) gst_init(nullptr, nullptr);
}

GstElement* startPipeline(const QString& description) {
  ensureGstreamer();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  // A pipeline may come back together with an error, so both are checked, and a partly built
  // pipeline is released before throwing.
  if (!pipeline || error) {
    QString text = QString::fromUtf8(error ? error->message : "cannot build the capture");
    g_clear_error(&error);
    if (pipeline) gst_object_unref(pipeline);
    throw RtcError(text.toStdString());
  }
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // After a failed start the pipeline is brought to NULL before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    throw RtcError("the capture does not start");
  }
  return pipeline;
}

// Waits for the first frame; a capture that never delivers one is a failure.
QCoro::Task<> firstFrame(std::shared_ptr<TrackGst> track, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  // Polls the track's frame counter every 5 ms. For example, with limitMs 5000 the wait throws
  // once more than 5000 ms have passed without a frame.
  while (track->counter().frames() == 0) {
    if (timer.elapsed() > limitMs) throw RtcError("the capture delivers no frames");
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  }
}

// A missing key counts as true, so {"audio": {}} turns on all three processing options.
bool flag(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key), true).toBool(); }

}  // namespace

QCoro::Task<QList<DesktopCapturerSource>> MediaDevices::getDesktopSources(QStringList types) {
  QList<DesktopCapturerSource> out;
  // An empty list asks for every type; a list without "screen" yields no sources.
  if (!types.isEmpty() && !types.contains(QStringLiteral("screen"))) co_return out;
  for (const x11::Monitor& m : listMonitors())
    out << DesktopCapturerSource{QString::number(m.id), m.name, QStringLiteral("screen")};
  co_return out;
}

QCoro::Task<std::shared_ptr<MediaStream>> MediaDevices::getDisplayMedia(QVariantMap constraints) {
  const QVariant video = constraints.value(QStringLiteral("video"), true);
  // Only an explicit false is refused; true or a map both continue, and true yields an empty map
  // of options.
  if (video.typeId() == QMetaType::Type::Bool && !video.toBool()) throw RtcError("no video requested");
  const QVariantMap v = video.toMap();
  const QString wanted = v.value(QStringLiteral("deviceId")).toMap().value(QStringLiteral("exact")).toString();
  double fps = v.value(QStringLiteral("mandatory")).toMap().value(QStringLiteral("frameRate"), 30.0).toDouble();
  // A frame rate that is missing, zero or negative falls back to 30.
  if (fps <= 0) fps = 30.0;
  const QList<x11::Monitor> monitors = listMonitors();
  const x11::Monitor* chosen = &monitors.first();
  // Without a deviceId the first monitor is used; with one, the id must match a monitor's number
  // exactly, else RtcError.
  if (!wanted.isEmpty()) {
    chosen = nullptr;
    for (const x11::Monitor& m : monitors)
      if (QString::number(m.id) == wanted) chosen = &m;
    if (!chosen) throw RtcError("no display " + wanted.toStdString());
  }
  // Frames come when the X server reports a change, at most fps a second.
  QString error;
  // The grabber covers only the chosen monitor's rectangle of the display named by DISPLAY, and
  // its size gives the track's width and height.
  std::unique_ptr<x11::ScreenGrabber> grabber = x11::ScreenGrabber::open(qgetenv("DISPLAY"), chosen->rect, &error);
  if (!grabber) throw RtcError(error.toStdString());
  QVariantMap settings{{QStringLiteral("width"), grabber->size().width()},
                       {QStringLiteral("height"), grabber->size().height()},
                       {QStringLiteral("frameRate"), fps},
                       {QStringLiteral("deviceId"), QString::number(chosen->id)}};
  ensureGstreamer();
  auto track = std::make_shared<TrackGst>(QStringLiteral("video"), false, settings);
  track->adoptSource(std::make_unique<ScreenCaptureGst>(std::move(grabber), fps, track.get()));
  co_await firstFrame(track, 5000);
  auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
  stream->addTrack(track);
  co_return stream;
}

QCoro::Task<std::shared_ptr<MediaStream>> MediaDevices::getUserMedia(QVariantMap constraints) {
  const QVariant audio = constraints.value(QStringLiteral("audio"), false);
  // Audio defaults to false, so constraints without an "audio" entry are refused, like an explicit
  // false.
  if (audio.typeId() == QMetaType::Bool && !audio.toBool()) throw RtcError("no audio requested");
  const QVariantMap a = audio.toMap();
  QString source = QString::fromLocal8Bit(qgetenv("KELO_AUDIO_SOURCE"));
  if (source.isEmpty()) source = QStringLiteral("pulsesrc");
  // Mono S16LE at 48 kHz goes through webrtcdsp. Each processing option is written as true or
  // false, so {"echoCancellation": false} gives echo-cancel=false with the other two left true.
  const QString description =
      QStringLiteral(
          "%1 ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 "
          "! webrtcdsp echo-cancel=%2 noise-suppression=%3 gain-control=%4 probe=%5 "
          "! audioconvert ! appsink name=sink sync=false")
          .arg(source)
          .arg(QLatin1String(flag(a, "echoCancellation") ? "true" : "false"))
          .arg(QLatin1String(flag(a, "noiseSuppression") ? "true" : "false"))
          .arg(QLatin1String(flag(a, "autoGainControl") ? "true" : "false"))
          .arg(WebRTC::echoProbeName());
  auto track = std::make_shared<TrackGst>(QStringLiteral("audio"), false, QVariantMap{});
  track->adoptPipeline(startPipeline(description));
  co_await firstFrame(track, 5000);
  auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
  stream->addTrack(track);
  co_return stream;
}

}  // namespace kelo::rtc
