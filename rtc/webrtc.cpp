// GStreamer first: its headers use "signals" as an identifier.
#include <gst/gst.h>

#include "rtc/webrtc.h"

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

bool WebRTC::initialized() { return g_initialized; }

const QVariantMap& WebRTC::options() { return storedOptions(); }

}  // namespace kelo::rtc
