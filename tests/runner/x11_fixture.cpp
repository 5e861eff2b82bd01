#include "tests/runner/x11_fixture.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>

#include "tests/runner/runner_fixture.h"
#include "tests/support/qt_test_main.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace kelo::runner::test {

RecorderWindow::RecorderWindow(QRect geometry) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setGeometry(geometry);
  setFocusPolicy(Qt::StrongFocus);
}

bool RecorderWindow::showAndWait(bool focus) {
  show();
  raise();
  if (!kelo::test::waitUntil([this] { return windowHandle() && windowHandle()->isExposed(); })) return false;
  if (focus) {
    activateWindow();
    setFocus();
    if (!kelo::test::waitUntil([this] { return QApplication::focusWidget() == this; })) return false;
  }
  // Let the server settle: what was drawn is on screen before a test looks.
  return kelo::test::waitUntil([this] { return X11Fixture::pixel(geometry().center()) == QColor(Qt::white); });
}

void RecorderWindow::mousePressEvent(QMouseEvent* e) {
  mouse.push_back({e->type(), e->button(), e->globalPosition().toPoint()});
}
void RecorderWindow::mouseReleaseEvent(QMouseEvent* e) {
  mouse.push_back({e->type(), e->button(), e->globalPosition().toPoint()});
}
void RecorderWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  mouse.push_back({e->type(), e->button(), e->globalPosition().toPoint()});
}
void RecorderWindow::keyPressEvent(QKeyEvent* e) {
  keys.push_back({e->type(), e->key(), e->modifiers(), e->text()});
  text += e->text();
}
void RecorderWindow::keyReleaseEvent(QKeyEvent* e) { keys.push_back({e->type(), e->key(), e->modifiers(), e->text()}); }

X11Fixture::X11Fixture() { injector.registerWith(&messenger); }

engine::MethodResponse X11Fixture::call(const std::string& method, engine::Value args) {
  auto task = [&]() -> QCoro::Task<engine::MethodResponse> { co_return co_await app.invoke(method, args); };
  return kelo::test::runTask(task());
}

void X11Fixture::chooseDisplay(DisplayId id) {
  call("setDisplay", msg({{"id", engine::Value(std::to_string(id))}}));
  EXPECT_EQ(injector.displayID(), id);
}

DisplayId X11Fixture::monitor(int index) {
  auto screens = system.screens();
  std::sort(screens.begin(), screens.end(), [](const auto& a, const auto& b) { return a.frame.x() < b.frame.x(); });
  EXPECT_EQ(screens.size(), 2u);
  return screens.at(static_cast<std::size_t>(index)).number.value_or(0);
}

namespace {
Display* testDisplay() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}
}  // namespace

QPoint X11Fixture::pointer() {
  Display* d = testDisplay();
  Window root, child;
  int rootX = 0, rootY = 0, winX, winY;
  unsigned int mask;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  return {rootX, rootY};
}

QColor X11Fixture::pixel(QPoint root) { return grab(QRect(root, QSize(1, 1))).pixelColor(0, 0); }

QImage X11Fixture::grab(QRect root) {
  Display* d = testDisplay();
  QImage result(root.size(), QImage::Format_RGB32);
  result.fill(Qt::magenta);
  XImage* image = XGetImage(d, DefaultRootWindow(d), root.x(), root.y(), static_cast<unsigned>(root.width()),
                            static_cast<unsigned>(root.height()), AllPlanes, ZPixmap);
  if (!image) return result;
  for (int y = 0; y < root.height(); ++y)
    for (int x = 0; x < root.width(); ++x) result.setPixel(x, y, 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu));
  XDestroyImage(image);
  return result;
}

QRect X11Fixture::nativeGeometry(QWidget* window) {
  Display* d = testDisplay();
  const auto id = static_cast<Window>(window->winId());
  XWindowAttributes attributes{};
  Window child;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(d, id, &attributes) ||
      !XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    return {};
  return QRect(x, y, attributes.width, attributes.height);
}

bool X11Fixture::keyHeld(unsigned int keycode) {
  char keys[32];
  XQueryKeymap(testDisplay(), keys);
  return keys[keycode / 8] & (1 << (keycode % 8));
}

unsigned int X11Fixture::buttonsHeld() {
  Display* d = testDisplay();
  Window root, child;
  int rootX, rootY, winX, winY;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

long X11Fixture::sizeHintFlags(QWidget* window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(testDisplay(), static_cast<Window>(window->winId()), &hints, &supplied)) return 0;
  return hints.flags;
}

PlainWindow::PlainWindow(QRect device) : rect_(device) {
  Display* d = testDisplay();
  const int screen = DefaultScreen(d);
  id_ = XCreateSimpleWindow(d, DefaultRootWindow(d), device.x(), device.y(), static_cast<unsigned>(device.width()),
                            static_cast<unsigned>(device.height()), 0, BlackPixel(d, screen), WhitePixel(d, screen));
  XSelectInput(d, id_, ButtonPressMask);
}

PlainWindow::~PlainWindow() {
  XDestroyWindow(testDisplay(), id_);
  XSync(testDisplay(), False);
}

bool PlainWindow::showAndWait() {
  XMapRaised(testDisplay(), id_);
  XSync(testDisplay(), False);
  return kelo::test::waitUntil([this] { return X11Fixture::pixel(rect_.center()) == QColor(Qt::white); });
}

std::vector<QPoint> PlainWindow::presses() {
  XEvent event;
  while (XCheckWindowEvent(testDisplay(), id_, ButtonPressMask, &event))
    presses_.emplace_back(event.xbutton.x_root, event.xbutton.y_root);
  return presses_;
}

namespace {
bool setLayout(const QString& layout) {
  QProcess p;
  p.start(QStringLiteral("setxkbmap"), {layout});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

KeyboardLayout::KeyboardLayout(const QString& layout) : ok_(setLayout(layout)) {}

KeyboardLayout::~KeyboardLayout() { setLayout(QStringLiteral("us")); }

std::vector<unsigned short> X11Fixture::crtcRedRamp() {
  Display* d = testDisplay();
  std::vector<unsigned short> values;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  if (!res) return values;
  if (res->ncrtc > 0) {
    if (XRRCrtcGamma* g = XRRGetCrtcGamma(d, res->crtcs[0])) {
      values.assign(g->red, g->red + g->size);
      XRRFreeGamma(g);
    }
  }
  XRRFreeScreenResources(res);
  return values;
}

}  // namespace kelo::runner::test
