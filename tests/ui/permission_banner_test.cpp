/*
 * Checks that the permission banner's buttons act through the services object passed to its
 * constructor and never through the process-wide input channel. A method channel on that channel
 * name stands in for a host program and counts any call that would reach it, while
 * RecordingServices logs each call as text. With the status given here the banner shows two
 * settings buttons and a relaunch button; clicking all three must give exactly three recorded
 * calls in click order and no channel traffic.
 */
#include "app/ui/permission_banner.h"

#include <QTest>

#include "app/platform/input_channel.h"
#include "app/ui/widgets/button.h"
#include "engine/method_channel.h"
#include "tests/support/idle_input_services.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using test::waitUntil;

// The host program's services as the banner is handed them: every call is
// recorded, nothing reaches a host program.
class RecordingServices final : public test::IdleInputServices {
 public:
  // Filled in the order the calls arrive; each coroutine records its call and completes at once
  // with an empty Outcome.
  QStringList calls;

  QCoro::Task<Outcome<>> relaunch() override {
    calls << QStringLiteral("relaunch");
    co_return Outcome<>();
  }
  QCoro::Task<Outcome<>> openSettings(QString pane) override {
    // The pane goes into the entry, so the test can tell which settings button asked for which
    // pane.
    calls << QStringLiteral("openSettings ") + pane;
    co_return Outcome<>();
  }
};

class PermissionBannerTest : public test::WindowTest {};

TEST_F(PermissionBannerTest, ButtonsCallTheServicesTheBannerIsHanded) {
  // A host program on the process's channel that would answer, were it asked.
  engine::Messenger messenger;
  engine::MethodChannel program{&messenger, "kelo/input"};
  int programCalls = 0;
  program.setMethodCallHandler([&](const engine::MethodCall&, engine::MethodResult result) {
    ++programCalls;
    result.success();
  });
  // Wires the process-wide channel to this local messenger, so any call the banner sent through it
  // would reach the counting handler.
  InputChannel::process().setMessenger(&messenger);

  RecordingServices services;
  auto* banner = new PermissionBanner(services, window.get());
  // With this status the banner shows the two settings buttons the test checks for.
  banner->setStatus(PermissionStatus{false, false});
  window->layout()->addWidget(banner);
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
  ASSERT_EQ(banner->settingsButtons().size(), 2);

  QTest::mouseClick(banner->settingsButtons().at(0), Qt::LeftButton);
  QTest::mouseClick(banner->settingsButtons().at(1), Qt::LeftButton);
  QTest::mouseClick(banner->relaunchButton(), Qt::LeftButton);
  // The services are coroutines, so the test waits until all three calls are recorded before
  // comparing.
  ASSERT_TRUE(waitUntil([&] { return services.calls.size() == 3; }));
  EXPECT_EQ(services.calls, QStringList({QStringLiteral("openSettings screen"),
                                         QStringLiteral("openSettings accessibility"), QStringLiteral("relaunch")}));
  // Gives any channel message one more turn of the loop to arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(programCalls, 0);
  // messenger is local to the test; the process-wide channel must not keep pointing at it
  // afterwards.
  InputChannel::process().setMessenger(nullptr);
}

}  // namespace
}  // namespace kelo
