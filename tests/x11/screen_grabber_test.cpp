// The screen grabber against a private Xvfb: a picture when its part of the
// screen changed, none while it stands still or when the change lies outside.
#include "x11/screen_grabber.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/screen_painter.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelo::x11 {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const QRect kPart(0, 0, 320, 240);  // the grabbed part: the top left quarter

// The pixel at (x, y) of a picture, as 0xRRGGBB.
std::uint32_t pixel(const ScreenGrabber::Image& image, int x, int y) {
  const std::uint8_t* p = image.data + std::ptrdiff_t(y) * image.stride + x * 4;
  return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

class ScreenGrabberTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb = new test::Xvfb(kWidth, kHeight);
    ASSERT_TRUE(xvfb->ok());
    painter = new test::ScreenPainter(xvfb->display());
    ASSERT_TRUE(painter->ok());
    pointer = XOpenDisplay(xvfb->display().toUtf8().constData());
    ASSERT_TRUE(pointer);
  }
  static void TearDownTestSuite() {
    XCloseDisplay(pointer);
    delete painter;
    delete xvfb;
  }

  void SetUp() override {
    painter->fill(QRect(0, 0, kWidth, kHeight), 0x000000);
    movePointer(kWidth - 10, kHeight - 10);
    QString error;
    grabber = ScreenGrabber::open(xvfb->display().toUtf8(), kPart, &error);
    ASSERT_TRUE(grabber) << error.toStdString();
    // A first picture is always wanted.
    ASSERT_TRUE(grabber->grab(false));
    settle();
  }

  // Takes in what the server still draws of the last steps (it draws the
  // pointer when it has nothing else to do); then the screen stands still.
  void settle() {
    for (int i = 0; i < 10 && (grabber->sync(), grabber->changed()); ++i) grabber->grab(false);
    ASSERT_FALSE(grabber->changed());
  }

  static void movePointer(int x, int y) {
    XTestFakeMotionEvent(pointer, 0, x, y, CurrentTime);
    XSync(pointer, False);
  }

  static test::Xvfb* xvfb;
  static test::ScreenPainter* painter;
  static Display* pointer;
  std::unique_ptr<ScreenGrabber> grabber;
};

test::Xvfb* ScreenGrabberTest::xvfb = nullptr;
test::ScreenPainter* ScreenGrabberTest::painter = nullptr;
Display* ScreenGrabberTest::pointer = nullptr;

TEST_F(ScreenGrabberTest, APictureOnlyWhenThePartChanged) {
  EXPECT_EQ(grabber->size(), kPart.size());
  // Nothing drawn: no picture.
  EXPECT_FALSE(grabber->grab(false));

  struct Step {
    const char* what;
    QRect fill;
    std::uint32_t colour;
    bool picture;
  };
  const Step steps[] = {
      {"inside the part", QRect(10, 10, 20, 20), 0x00ff00, true},
      {"across its edge", QRect(310, 230, 40, 40), 0xff0000, true},
      {"outside it", QRect(400, 300, 20, 20), 0x0000ff, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    painter->fill(step.fill, step.colour);
    grabber->sync();
    EXPECT_TRUE(grabber->changed());
    const auto image = grabber->grab(false);
    ASSERT_EQ(image.has_value(), step.picture);
    if (image) {
      EXPECT_EQ(image->width, kPart.width());
      EXPECT_EQ(image->height, kPart.height());
      const QPoint inside = step.fill.intersected(kPart).center();
      EXPECT_EQ(pixel(*image, inside.x(), inside.y()), step.colour);
    }
    // Taken in: the part stands still again.
    grabber->sync();
    EXPECT_FALSE(grabber->changed());
    EXPECT_FALSE(grabber->grab(false));
  }
  // Asked for, a picture comes whether anything changed or not.
  const auto image = grabber->grab(true);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 20, 20), 0x00ff00u);
}

// A capture that waits for a drawing to end must hear of each of its
// requests, not only of the first one after a picture.
TEST_F(ScreenGrabberTest, EveryDrawingIsReportedWhileThePictureWaits) {
  struct Step {
    const char* what;
    QRect fill;
    std::uint32_t colour;
  };
  // The first lies outside the part, the others inside: the picture still
  // knows the part changed, and holds both of them.
  const Step steps[] = {
      {"outside the part", QRect(400, 300, 20, 20), 0x0000ff},
      {"inside it", QRect(10, 10, 20, 20), 0xff0000},
      {"inside it again", QRect(40, 40, 20, 20), 0x00ff00},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::uint64_t before = grabber->drawings();
    painter->fill(step.fill, step.colour);
    grabber->sync();
    EXPECT_GT(grabber->drawings(), before);
    EXPECT_TRUE(grabber->changed());
    // What the grabber asked of the server on the report is done before
    // the next request is drawn.
    grabber->sync();
  }
  const auto image = grabber->grab(false);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 15, 15), 0xff0000u);
  EXPECT_EQ(pixel(*image, 45, 45), 0x00ff00u);
  grabber->sync();
  EXPECT_FALSE(grabber->changed());
}

TEST_F(ScreenGrabberTest, PointerMovesThatTouchThePartMakeAPicture) {
  struct Move {
    const char* what;
    QPoint to;
    bool picture;
  };
  const Move moves[] = {
      {"outside the part", QPoint(kWidth - 40, kHeight - 40), false},
      {"into it", QPoint(100, 100), true},
      {"within it", QPoint(120, 110), true},
      {"out of it: the old place is redrawn", QPoint(kWidth - 20, kHeight - 20), true},
      {"outside again", QPoint(kWidth - 60, kHeight - 30), false},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    movePointer(move.to.x(), move.to.y());
    grabber->sync();
    EXPECT_TRUE(grabber->changed());
    EXPECT_EQ(grabber->grab(false).has_value(), move.picture);
    grabber->sync();
    EXPECT_FALSE(grabber->changed());
  }
}

TEST(ScreenGrabber, OpenFailsWithAReason) {
  test::Xvfb xvfb(kWidth, kHeight);
  ASSERT_TRUE(xvfb.ok());
  struct Case {
    const char* what;
    QByteArray display;
    QRect rect;
  };
  const Case cases[] = {
      {"no such display", QByteArrayLiteral(":none"), kPart},
      {"a part outside the screen", xvfb.display().toUtf8(), QRect(kWidth, 0, 100, 100)},
      {"a part too thin for 4:2:0", xvfb.display().toUtf8(), QRect(0, 0, 1, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString error;
    EXPECT_FALSE(ScreenGrabber::open(c.display, c.rect, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  // Cut to even sizes, clipped to the screen.
  QString error;
  auto grabber = ScreenGrabber::open(xvfb.display().toUtf8(), QRect(kWidth - 101, 1, 200, 99), &error);
  ASSERT_TRUE(grabber) << error.toStdString();
  EXPECT_EQ(grabber->size(), QSize(100, 98));
}

TEST(ScreenGrabber, AServerThatGoesAwayOnlyEndsThePictures) {
  auto xvfb = std::make_unique<test::Xvfb>(kWidth, kHeight);
  ASSERT_TRUE(xvfb->ok());
  QString error;
  auto grabber = ScreenGrabber::open(xvfb->display().toUtf8(), kPart, &error);
  ASSERT_TRUE(grabber) << error.toStdString();
  ASSERT_TRUE(grabber->grab(true));
  EXPECT_FALSE(grabber->lost());
  xvfb.reset();
  grabber->sync();
  EXPECT_TRUE(grabber->lost());
  EXPECT_FALSE(grabber->grab(true));
}

}  // namespace
}  // namespace kelo::x11
