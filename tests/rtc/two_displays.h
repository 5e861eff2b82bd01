#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QVariantMap>

#include "rtc/media_devices.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/screen_painter.h"
#include "tests/support/xvfb.h"

namespace kelo::test {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 800;
// The second display: a virtual monitor over the screen's top left quarter.
inline const QRect kHalf(0, 0, 640, 400);

// Video-only constraints for one display (any display without an id).
inline QVariantMap displayConstraints(const QString& id, double fps) {
  QVariantMap video{{QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), fps}}}};
  if (!id.isEmpty()) video[QStringLiteral("deviceId")] = QVariantMap{{QStringLiteral("exact"), id}};
  return {{QStringLiteral("video"), video}, {QStringLiteral("audio"), false}};
}

// One private X server for a suite of capture tests, with the displays
// "screen" and "half"; nothing moves on it unless a test draws.
class TwoDisplaysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb = new Xvfb(kWidth, kHeight);
    ASSERT_TRUE(xvfb->ok());
    xvfb->exportDisplay();
    painter = new ScreenPainter(xvfb->display());
    ASSERT_TRUE(painter->addMonitor(QStringLiteral("half"), kHalf.x(), kHalf.y(), kHalf.width(), kHalf.height()));
  }
  static void TearDownTestSuite() {
    delete painter;
    painter = nullptr;
    delete xvfb;
    xvfb = nullptr;
  }

  // The capture source id of a display by its name.
  static QString sourceId(const QString& name) {
    for (const auto& s : runTask(rtc::MediaDevices::getDesktopSources({QStringLiteral("screen")})))
      if (s.name == name) return s.id;
    return QString();
  }

  static inline Xvfb* xvfb = nullptr;
  static inline ScreenPainter* painter = nullptr;
};

}  // namespace kelo::test
