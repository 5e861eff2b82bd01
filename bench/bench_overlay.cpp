// kelo-bench overlay: the drawing overlay of the host program on a private
// 3840x2160 Xvfb without a compositing manager (so the overlay window is shaped
// to its strokes), fed stroke messages at the pace a viewer sends them. Prints
// how long the event loop is held by one message: the overlay's handling, the
// repaint and the shape it causes, and a round trip that lets the X server
// finish with them. --short: 100 messages.

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_command.h"
#include "engine/value.h"
#include "runner/draw_overlay.h"
#include "runner/system/system_x11.h"
#include "tests/support/xvfb.h"

namespace {

using namespace kelo;

struct Settings {
  int width = 3840;
  int height = 2160;
  int messages = 1000;
  int intervalMs = 30;       // the viewer's drawing flush
  int messagesPerStroke = 40;
  int pointsPerMessage = 3;
  double stepPx = 12;        // pointer travel between two points
  double penWidth = 4;
};

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User + system CPU seconds of the X server this program started.
double serverCpuSeconds() {
  const QString self = QString::number(QCoreApplication::applicationPid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = f.readAll();
    const int close = stat.lastIndexOf(')');
    if (close < 0 || !stat.left(close).endsWith("(Xvfb")) continue;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13 || fields[1] != self.toLatin1()) continue;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto i = static_cast<std::size_t>(std::min<double>(double(values.size() - 1), std::floor(p * double(values.size()))));
  return values[i];
}

// A hand drawing: a pointer that wanders with a slowly turning direction and
// bounces off the screen's edges. Deterministic, so runs compare.
class Pen {
 public:
  Pen(const Settings& s) : s_(s), random_(7) { restart(); }

  void restart() {
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
    x_ = unit(random_) * s_.width;
    y_ = unit(random_) * s_.height;
    heading_ = angle(random_);
  }

  engine::ValueList nextPoints(bool first) {
    engine::ValueList pts;
    std::normal_distribution<double> turn(0, 0.12);
    for (int i = 0; i < s_.pointsPerMessage; ++i) {
      if (!first || i > 0) {
        heading_ += turn(random_);
        x_ += std::cos(heading_) * s_.stepPx;
        y_ += std::sin(heading_) * s_.stepPx;
        if (x_ < 0 || x_ > s_.width) heading_ = std::numbers::pi - heading_;
        if (y_ < 0 || y_ > s_.height) heading_ = -heading_;
        x_ = std::clamp(x_, 0.0, double(s_.width));
        y_ = std::clamp(y_, 0.0, double(s_.height));
      }
      pts.emplace_back(x_ / s_.width);
      pts.emplace_back(y_ / s_.height);
    }
    return pts;
  }

 private:
  const Settings& s_;
  std::mt19937 random_;
  double x_ = 0, y_ = 0, heading_ = 0;
};

int runOverlayBench(const std::vector<std::string>& args) {
  Settings s;
  s.messages = bench::amount(s.messages, 100);
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const int v = std::stoi(args[i + 1]);
    if (args[i] == "--messages") s.messages = v;
    else if (args[i] == "--width") s.width = v;
    else if (args[i] == "--height") s.height = v;
    else if (args[i] == "--interval-ms") s.intervalMs = v;
    else {
      std::fprintf(stderr, "usage: kelo-bench overlay [--messages N] [--width W] [--height H] [--interval-ms MS]\n");
      return 2;
    }
  }

  test::Xvfb xvfb(s.width, s.height);
  if (!xvfb.ok()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  xvfb.exportDisplay();
  qputenv("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  runner::X11System system;
  if (system.compositing()) std::fprintf(stderr, "bench: a compositing manager runs; the window is not shaped\n");
  runner::DrawOverlay overlay(system);
  const runner::DisplayId display = system.mainDisplayID();

  // Counts the view's repaints, to check that each message's is measured.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  overlay.view().installEventFilter(&counter);
  int missed = 0;
  Pen pen(s);
  std::vector<double> perMessage;
  perMessage.reserve(static_cast<std::size_t>(s.messages));
  std::int64_t strokeId = 0;
  int inStroke = 0;
  int sent = 0;
  const double cpu0 = cpuSeconds();
  const double serverCpu0 = serverCpuSeconds();
  QElapsedTimer wall;
  wall.start();

  auto sendOne = [&] {
    if (inStroke == 0) {
      ++strokeId;
      pen.restart();
    }
    engine::ValueMap m{{"id", engine::Value(strokeId)},
                       {"pts", engine::Value(pen.nextPoints(inStroke == 0))},
                       {"c", engine::Value(std::int64_t{0xFF3B30})},
                       {"w", engine::Value(s.penWidth)}};
    ++inStroke;
    if (inStroke == s.messagesPerStroke) {
      m.emplace("end", engine::Value(true));
      inStroke = 0;
    }
    QElapsedTimer t;
    const int before = counter.paints;
    t.start();
    overlay.handle(engine::Value(std::move(m)), display);
    // The repaint the message asked for, then a round trip: the X server has
    // drawn and reshaped the window when it answers.
    QCoreApplication::sendPostedEvents();
    QGuiApplication::sync();
    perMessage.push_back(double(t.nsecsElapsed()) / 1e6);
    if (counter.paints == before) ++missed;
    ++sent;
  };

  // Messages arrive at the viewer's pace, so the fade timer runs between them
  // as it does in a session: strokes fade and leave while others are drawn.
  QTimer pace;
  pace.setTimerType(Qt::PreciseTimer);
  pace.setInterval(s.intervalMs);
  QObject::connect(&pace, &QTimer::timeout, [&] {
    sendOne();
    if (sent >= s.messages) {
      pace.stop();
      QCoreApplication::quit();
    }
  });
  pace.start();
  app.exec();

  const double cpu = cpuSeconds() - cpu0;
  const double serverCpu = serverCpuSeconds() - serverCpu0;
  // A message whose repaint was not done within its measurement would be
  // measured short.
  if (missed > 0) std::fprintf(stderr, "bench: %d messages were repainted later than measured\n", missed);
  const double seconds = double(wall.nsecsElapsed()) / 1e9;
  std::printf("screen %dx%d\n", s.width, s.height);
  std::printf("messages %d\n", sent);
  std::printf("overlay_msg_median_ms %.2f\n", percentile(perMessage, 0.5));
  std::printf("overlay_msg_p95_ms %.2f\n", percentile(perMessage, 0.95));
  std::printf("overlay_msg_max_ms %.2f\n", percentile(perMessage, 1.0));
  std::printf("cpu_pct %.1f\n", seconds > 0 ? cpu / seconds * 100 : 0.0);
  std::printf("xserver_cpu_pct %.1f\n", seconds > 0 ? serverCpu / seconds * 100 : 0.0);
  std::fflush(stdout);
  return 0;
}

}  // namespace

KELO_BENCH_COMMAND(overlay, runOverlayBench);
