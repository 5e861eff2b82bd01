#include "tests/runner/x11_fixture.h"

#include <QApplication>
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

QColor X11Fixture::pixel(QPoint root) {
  Display* d = testDisplay();
  XImage* image = XGetImage(d, DefaultRootWindow(d), root.x(), root.y(), 1, 1, AllPlanes, ZPixmap);
  if (!image) return {};
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return QColor(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
}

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
