/*
 * Supplies the process-wide CaptureSources, which hands every request unchanged to MediaDevices'
 * static functions.
 */
#include "rtc/capture_sources.h"

#include "rtc/media_devices.h"

namespace kelo::rtc {

namespace {

class SystemCaptureSources final : public CaptureSources {
 public:
  QCoro::Task<QList<DesktopCapturerSource>> getDesktopSources(QStringList types) override {
    return MediaDevices::getDesktopSources(std::move(types));
  }
  QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(QVariantMap constraints) override {
    return MediaDevices::getDisplayMedia(std::move(constraints));
  }
  QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints) override {
    return MediaDevices::getUserMedia(std::move(constraints));
  }
};

}  // namespace

// A function-local static is built on the first call, and every caller gets the same instance.
CaptureSources& CaptureSources::system() {
  static SystemCaptureSources sources;
  return sources;
}

}  // namespace kelo::rtc
