// The one monitor list that capture sources and the host program's displays
// share, against a private Xvfb.
#include "x11/monitors.h"

#include <gtest/gtest.h>

#include "tests/support/screen_painter.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace kelo::x11 {
namespace {

TEST(Monitors, WithoutADisplayThereIsNoList) {
  const QByteArray saved = qgetenv("DISPLAY");
  qunsetenv("DISPLAY");
  EXPECT_FALSE(listMonitorsOfDefaultDisplay());
  if (!saved.isEmpty()) qputenv("DISPLAY", saved);
}

TEST(Monitors, IdsAreNameAtomsAndOneMonitorIsPrimary) {
  test::Xvfb xvfb(1280, 800);
  ASSERT_TRUE(xvfb.ok());
  xvfb.exportDisplay();
  test::ScreenPainter painter(xvfb.display());
  ASSERT_TRUE(painter.ok());
  ASSERT_TRUE(painter.addMonitor(QStringLiteral("LEFT"), 0, 0, 640, 800));
  ASSERT_TRUE(painter.addMonitor(QStringLiteral("RIGHT"), 640, 400, 640, 400));

  Display* display = XOpenDisplay(xvfb.display().toUtf8().constData());
  ASSERT_TRUE(display);
  const std::vector<Monitor> list = listMonitors(display);
  int primaries = 0;
  for (const Monitor& m : list) {
    primaries += m.primary ? 1 : 0;
    EXPECT_EQ(m.id, XInternAtom(display, m.name.toUtf8().constData(), True)) << m.name.toStdString();
  }
  EXPECT_EQ(primaries, 1);
  auto find = [&](const char* name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Monitor& m) { return m.name == QLatin1String(name); });
    return it == list.end() ? std::optional<Monitor>() : std::optional<Monitor>(*it);
  };
  ASSERT_TRUE(find("LEFT"));
  ASSERT_TRUE(find("RIGHT"));
  EXPECT_EQ(find("LEFT")->rect, QRect(0, 0, 640, 800));
  EXPECT_EQ(find("RIGHT")->rect, QRect(640, 400, 640, 400));
  XCloseDisplay(display);

  // The same list through a connection of its own.
  const auto again = listMonitorsOfDefaultDisplay();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ((*again)[i].id, list[i].id);
}

}  // namespace
}  // namespace kelo::x11
