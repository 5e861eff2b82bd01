/*
 * Keeps the process-wide options and starts GStreamer once, then names the echo probe the
 * microphone's echo canceller should attach to.
 */
#include <gst/gst.h>

#include "rtc/webrtc.h"

#include "rtc/rtc_log.h"

Q_LOGGING_CATEGORY(lcRtc, "kelo.rtc", QtInfoMsg)

namespace kelo::rtc {

namespace {
QVariantMap& storedOptions() {
  static QVariantMap options;
  return options;
}
bool g_initialized = false;
}  // namespace

QCoro::Task<> WebRTC::initialize(QVariantMap options) {
  storedOptions() = std::move(options);
  if (!g_initialized) {
    gst_init(nullptr, nullptr);
    g_initialized = true;
  }
  co_return;
}

// Also true when GStreamer was started without going through initialize.
bool WebRTC::initialized() { return g_initialized || gst_is_initialized(); }

const QVariantMap& WebRTC::options() { return storedOptions(); }

QString WebRTC::echoProbeName() {
  extern int g_playbackProbes;
  if (g_playbackProbes > 0) return QStringLiteral("kelo-echo-probe");
  // webrtcdsp refuses to start without a probe; an idle one means "no far end yet".
  static GstElement* idle = [] {
    // Made on the first call only and kept for the whole process by the sunk reference, so the
    // idle probe's name stays valid.
    GstElement* probe = gst_element_factory_make("webrtcechoprobe", "kelo-echo-probe-idle");
    if (probe) gst_object_ref_sink(probe);
    return probe;
  }();
  Q_UNUSED(idle);
  return QStringLiteral("kelo-echo-probe-idle");
}

}  // namespace kelo::rtc
