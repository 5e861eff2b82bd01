// Input messages reach real X windows through XTest; displays are XRandR monitors.
#include <QApplication>
#include <QWheelEvent>

#include "tests/runner/runner_fixture.h"
#include "tests/runner/x11_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

using engine::Value;
using kelo::test::waitUntil;

using X11InputTest = X11Fixture;

TEST_F(X11InputTest, DisplaysAreTheMonitorsInGlobalCoordinatesOfThePrimary) {
  const DisplayId left = monitor(0), right = monitor(1);
  EXPECT_EQ(system.mainDisplayID(), left);
  EXPECT_EQ(system.onlineDisplayList()->size(), 2u);
  EXPECT_EQ(system.displayBounds(left), QRectF(0, 0, 640, 800));
  EXPECT_EQ(system.displayBounds(right), QRectF(640, 400, 640, 400));
  EXPECT_EQ(system.displayBounds(12345), QRectF());
  EXPECT_EQ(system.mainScreen()->frame, QRect(0, 0, 640, 800));
  EXPECT_FALSE(system.compositing());
}

TEST_F(X11InputTest, MoveLandsAtTheFractionOfTheChosenMonitor) {
  const struct {
    int monitor;
    double x, y;
    QPoint expected;
  } cases[] = {
      {1, 0.5, 0.5, {960, 600}},
      {1, 0.0, 0.0, {640, 400}},
      {0, 0.5, 0.25, {320, 200}},
      {0, 0.999, 0.999, {639, 799}},
  };
  for (const auto& c : cases) {
    chooseDisplay(monitor(c.monitor));
    call("inject", msg({{"t", "mm"}, {"x", c.x}, {"y", c.y}}));
    EXPECT_EQ(pointer(), c.expected) << c.monitor << " " << c.x << "," << c.y;
  }
  // Positions no screen holds and numbers no event holds stop nothing: the
  // next move still lands.
  for (double v : {1e300, -1e300, 40.0, std::numeric_limits<double>::quiet_NaN()})
    injector.handle(msg({{"t", "mm"}, {"x", v}, {"y", v}}));
  call("inject", msg({{"t", "mm"}, {"x", 0.5}, {"y", 0.5}}));
  EXPECT_EQ(pointer(), QPoint(320, 400));
}

TEST_F(X11InputTest, PressesReleasesAndDoubleClicksReachTheWindowBelowThePointer) {
  RecorderWindow window(QRect(100, 100, 300, 200));
  ASSERT_TRUE(window.showAndWait(false));
  chooseDisplay(monitor(0));
  call("inject", msg({{"t", "mm"}, {"x", 250.0 / 640}, {"y", 200.0 / 800}}));
  for (int i = 0; i < 2; ++i) {
    call("inject", msg({{"t", "md"}}));
    call("inject", msg({{"t", "mu"}}));
  }
  call("inject", msg({{"t", "md"}, {"b", 1}}));
  call("inject", msg({{"t", "mu"}, {"b", 1}}));
  ASSERT_TRUE(waitUntil([&] { return window.mouse.size() >= 6; }));
  const std::vector<std::pair<QEvent::Type, Qt::MouseButton>> expected = {
      {QEvent::MouseButtonPress, Qt::LeftButton},  {QEvent::MouseButtonRelease, Qt::LeftButton},
      {QEvent::MouseButtonDblClick, Qt::LeftButton}, {QEvent::MouseButtonRelease, Qt::LeftButton},
      {QEvent::MouseButtonPress, Qt::RightButton}, {QEvent::MouseButtonRelease, Qt::RightButton},
  };
  ASSERT_EQ(window.mouse.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(window.mouse[i].type, expected[i].first) << i;
    EXPECT_EQ(window.mouse[i].button, expected[i].second) << i;
    EXPECT_EQ(window.mouse[i].global, QPoint(250, 200)) << i;
  }
  // Dragging with the left button held moves the pointer too.
  call("inject", msg({{"t", "md"}}));
  call("inject", msg({{"t", "mm"}, {"x", 300.0 / 640}, {"y", 250.0 / 800}}));
  call("inject", msg({{"t", "mu"}}));
  EXPECT_EQ(pointer(), QPoint(300, 250));
}

TEST_F(X11InputTest, KeysArriveWithTheirModifiers) {
  RecorderWindow window(QRect(100, 100, 300, 200));
  ASSERT_TRUE(window.showAndWait(true));
  const char* steps[][2] = {{"kd", "225"}, {"kd", "4"}, {"ku", "4"}, {"ku", "225"},  // Shift+A
                            {"kd", "224"}, {"kd", "6"}, {"ku", "6"}, {"ku", "224"},  // Control+C
                            {"kd", "5"},   {"ku", "5"}};                             // b
  for (const auto& step : steps) call("inject", msg({{"t", step[0]}, {"k", std::atoi(step[1])}}));
  auto pressed = [&] {
    std::vector<RecorderWindow::Key> keys;
    for (const auto& k : window.keys)
      if (k.type == QEvent::KeyPress && k.key != Qt::Key_Shift && k.key != Qt::Key_Control) keys.push_back(k);
    return keys;
  };
  ASSERT_TRUE(waitUntil([&] { return pressed().size() >= 3; }));
  const auto keys = pressed();
  EXPECT_EQ(keys[0].key, Qt::Key_A);
  EXPECT_EQ(keys[0].modifiers, Qt::ShiftModifier);
  EXPECT_EQ(keys[0].text, QStringLiteral("A"));
  EXPECT_EQ(keys[1].key, Qt::Key_C);
  EXPECT_EQ(keys[1].modifiers, Qt::ControlModifier);
  EXPECT_EQ(keys[2].key, Qt::Key_B);
  EXPECT_EQ(keys[2].modifiers, Qt::NoModifier);
  EXPECT_EQ(keys[2].text, QStringLiteral("b"));
}

TEST_F(X11InputTest, AnEventsFlagsOverrideTheHeldModifiers) {
  RecorderWindow window(QRect(100, 100, 300, 200));
  ASSERT_TRUE(window.showAndWait(true));
  // Left and right Control held, right released: the flag is gone, so the
  // next key goes out without Control although Left Control is still down.
  for (const auto& [t, k] : std::vector<std::pair<const char*, int>>{{"kd", 224}, {"kd", 228}, {"ku", 228}, {"kd", 6}})
    call("inject", msg({{"t", t}, {"k", k}}));
  ASSERT_TRUE(waitUntil([&] { return window.text.contains(u'c'); }));
  const auto c = std::find_if(window.keys.begin(), window.keys.end(), [](const auto& k) { return k.key == Qt::Key_C; });
  ASSERT_NE(c, window.keys.end());
  EXPECT_EQ(c->modifiers, Qt::NoModifier);
  EXPECT_EQ(c->text, QStringLiteral("c"));
  call("inject", msg({{"t", "ku"}, {"k", 6}}));
  call("inject", msg({{"t", "ku"}, {"k", 224}}));
}

TEST_F(X11InputTest, TextArrivesAsTypedIncludingTurkishLettersAndEmoji) {
  RecorderWindow window(QRect(100, 100, 300, 200));
  ASSERT_TRUE(window.showAndWait(true));
  const QString text = QStringLiteral("Merhaba, Dünya! ğüşıöç ĞÜŞİÖÇ 😀 A1*");
  // Command held through "kd" does not reach the typed text.
  call("inject", msg({{"t", "kd"}, {"k", 227}}));
  call("inject", msg({{"t", "tx"}, {"s", Value(text.toStdString())}}));
  call("inject", msg({{"t", "ku"}, {"k", 227}}));
  EXPECT_TRUE(waitUntil([&] { return window.text.size() >= text.size(); }));
  EXPECT_EQ(window.text, text);
  EXPECT_GT(injector.layoutMapSize(), 90u);
}

// Right Alt is Alt on a US layout and AltGr on a Turkish one. Where it is
// AltGr, the Option flag stands for it: no Left Alt may come along, so that
// AltGr+Q types "@" and nothing takes it for an Alt shortcut.
TEST_F(X11InputTest, OptionIsAltGrWhereRightAltIsAltGr) {
  struct Step {
    const char* t;
    int k;
    const char* s;
  };
  const struct {
    const char* layout;
    const char* what;
    std::vector<Step> steps;
    QString text;
    bool alt;  // whether the keys arrive with Alt
  } cases[] = {
      {"tr", "AltGr+Q", {{"kd", 230, ""}, {"kd", 20, ""}, {"ku", 20, ""}, {"ku", 230, ""}}, QStringLiteral("@"), false},
      {"tr", "AltGr held over two keys",
       {{"kd", 230, ""}, {"kd", 20, ""}, {"ku", 20, ""}, {"kd", 8, ""}, {"ku", 8, ""}, {"ku", 230, ""}},
       QStringLiteral("@€"), false},
      {"tr", "text on AltGr's level", {{"tx", 0, "@€{"}}, QStringLiteral("@€{"), false},
      {"tr", "the layout's own letters", {{"tx", 0, "ığüşöçİ"}}, QStringLiteral("ığüşöçİ"), false},
      {"tr", "Left Alt stays Alt", {{"kd", 226, ""}, {"kd", 9, ""}, {"ku", 9, ""}, {"ku", 226, ""}}, QStringLiteral("f"),
       true},
      {"us", "Right Alt is Alt", {{"kd", 230, ""}, {"kd", 20, ""}, {"ku", 20, ""}, {"ku", 230, ""}}, QStringLiteral("q"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + ": " + c.what);
    KeyboardLayout layout(QString::fromLatin1(c.layout));
    ASSERT_TRUE(layout.ok());
    // A fresh injector and backend: the layout map is read once per run.
    X11System backend;
    InputInjector typing(backend);
    RecorderWindow window(QRect(100, 100, 300, 200));
    ASSERT_TRUE(window.showAndWait(true));
    for (const auto& step : c.steps) {
      if (std::string(step.t) == "tx")
        typing.handle(msg({{"t", "tx"}, {"s", step.s}}));
      else
        typing.handle(msg({{"t", step.t}, {"k", step.k}}));
    }
    ASSERT_TRUE(waitUntil([&] { return window.text.size() >= c.text.size(); })) << window.text.toStdString();
    EXPECT_EQ(window.text, c.text);
    for (const auto& k : window.keys) {
      if (k.type != QEvent::KeyPress) continue;
      if (!c.alt) {
        EXPECT_NE(k.key, Qt::Key_Alt) << "a Left Alt came along";
      }
      if (!k.text.isEmpty()) {
        EXPECT_EQ((k.modifiers & Qt::AltModifier) != 0, c.alt) << k.text.toStdString();
      }
    }
  }
}

// Text that no key of the layout types carries no modifiers either: keys held
// through "kd" are let go around it and held again after it.
TEST_F(X11InputTest, TextWithoutAKeyOfItsOwnLeavesHeldModifiersOut) {
  const struct {
    int k;
    unsigned int keycode;  // the held key's X key code
    const char* text;
  } cases[] = {
      {224, 37, "ş"},   // Left Control
      {227, 133, "ğ"},  // Left GUI
      {226, 64, "€"},   // Left Alt
      {225, 50, "😀"},  // Left Shift
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecorderWindow window(QRect(100, 100, 300, 200));
    ASSERT_TRUE(window.showAndWait(true));
    call("inject", msg({{"t", "kd"}, {"k", c.k}}));
    call("inject", msg({{"t", "tx"}, {"s", c.text}}));
    const QString text = QString::fromUtf8(c.text);
    ASSERT_TRUE(waitUntil([&] { return window.text.size() >= text.size(); }));
    EXPECT_EQ(window.text, text);
    for (const auto& k : window.keys) {
      if (k.type == QEvent::KeyPress && !k.text.isEmpty()) {
        EXPECT_EQ(k.modifiers, Qt::NoModifier) << k.text.toStdString();
      }
    }
    EXPECT_TRUE(keyHeld(c.keycode)) << "held again after the text";
    call("inject", msg({{"t", "ku"}, {"k", c.k}}));
    EXPECT_FALSE(keyHeld(c.keycode));
  }
}

TEST_F(X11InputTest, WhatAVanishedViewerLeftPressedIsReleasedOnTheServer) {
  // X key codes of Shift, Control, Alt and A on a PC keyboard.
  constexpr unsigned int kShift = 50, kControl = 37, kAlt = 64, kA = 38;
  // The pointer state's masks of buttons 1 (left) and 3 (right).
  constexpr unsigned int kLeftMask = 1u << 8, kRightMask = 1u << 10;
  chooseDisplay(monitor(0));
  call("inject", msg({{"t", "mm"}, {"x", 0.9}, {"y", 0.9}}));
  for (int k : {225, 224, 226, 4}) call("inject", msg({{"t", "kd"}, {"k", k}}));
  call("inject", msg({{"t", "md"}, {"b", 0}}));
  call("inject", msg({{"t", "md"}, {"b", 1}}));
  for (unsigned int code : {kShift, kControl, kAlt, kA}) ASSERT_TRUE(keyHeld(code)) << code;
  ASSERT_EQ(buttonsHeld(), kLeftMask | kRightMask);
  // The viewer sends no releases: the session's end lets go of everything.
  EXPECT_TRUE(call("releaseInput").isSuccess());
  for (unsigned int code : {kShift, kControl, kAlt, kA}) EXPECT_FALSE(keyHeld(code)) << code;
  EXPECT_EQ(buttonsHeld(), 0u);
  EXPECT_EQ(pointer(), QPoint(576, 720)) << "the pointer stays where it was";
}

TEST_F(X11InputTest, ScrollWheelNotchesReachTheWindow) {
  struct WheelWindow : RecorderWindow {
    using RecorderWindow::RecorderWindow;
    int up = 0, down = 0, left = 0, right = 0;
    void wheelEvent(QWheelEvent* e) override {
      const QPoint a = e->angleDelta();
      up += a.y() > 0, down += a.y() < 0, left += a.x() > 0, right += a.x() < 0;
    }
  } window(QRect(100, 100, 300, 200));
  ASSERT_TRUE(window.showAndWait(false));
  chooseDisplay(monitor(0));
  call("inject", msg({{"t", "mm"}, {"x", 250.0 / 640}, {"y", 200.0 / 800}}));
  // The viewer's positive dy scrolls down, its positive dx right.
  call("inject", msg({{"t", "wh"}, {"dy", 120.0}}));
  call("inject", msg({{"t", "wh"}, {"dy", -40.0}, {"dx", 40.0}}));
  call("inject", msg({{"t", "wh"}, {"dy", 1e12}}));  // ignored, no hang
  ASSERT_TRUE(waitUntil([&] { return window.down >= 3 && window.up >= 1 && window.right >= 1; }));
  EXPECT_EQ(window.left, 0);
}

TEST_F(X11InputTest, PrivacyBlacksOutTheCrtcGammaAndRestoresIt) {
  const auto before = crtcRedRamp();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(call("privacy", msg({{"on", true}})).value, Value(true));
  const auto black = crtcRedRamp();
  ASSERT_EQ(black.size(), before.size());
  EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](unsigned short v) { return v == 0; }));
  EXPECT_EQ(call("privacy", msg({{"on", false}})).value, Value(true));
  EXPECT_EQ(crtcRedRamp(), before);
}

TEST_F(X11InputTest, ChannelServicesOnThisDesktop) {
  EXPECT_EQ(call("permissionStatus").value, msg({{"accessibility", true}, {"screen", true}}));
  // No desktop session bus here: the lock flag reads false.
  EXPECT_EQ(call("screenLocked").value, Value(false));
}

}  // namespace
}  // namespace kelo::runner::test
