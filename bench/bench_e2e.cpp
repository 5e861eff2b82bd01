// kelo-bench e2e: a host and a viewer KeloRemote, each on a desktop of its own
// (X server, session bus, keyring, home), connected over a kelo-signal on
// loopback as their users connect: the viewer types the host's ID, the host's
// user presses "İzin ver". The host's screen is 1920x1080; the viewer's window
// fills a screen large enough to show it whole. Prints "key value" lines:
//   e2e_latency_median_ms, e2e_latency_p95_ms  from a change painted on the
//       host's screen (moving blocks and a frame counter, 60 times a second) to
//       its appearance on the viewer's screen, read back from that X server
//   e2e_fps  the changes per second the viewer's screen showed
//   e2e_host_cpu_pct, e2e_viewer_cpu_pct  each program (with any process it
//       started) under that motion
//   e2e_idle_host_cpu_pct  the host while the viewer watches a still screen for 10 s
// then the figures of `kelo-bench rtc` (the bare WebRTC pipeline in two
// processes, and the bare encode/decode loop) with the prefix rtc_, unless
// --no-rtc is given.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <thread>

#include "bench/bench_clock.h"
#include "bench/bench_command.h"
#include "bench/paint_loop.h"
#include "tests/support/e2e/app_pair.h"
#include "tests/support/event_loop.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;
using bench::nowNs;

constexpr QSize kHostScreen(1920, 1080);
constexpr QSize kViewerScreen(1920, 1280);
constexpr int kFps = 60;
// The host's screen before the motion starts, to find where the viewer shows it.
constexpr QRgb kKeyColour = 0x20e080;
// The frame counter's strip at the host screen's top left (ScreenPainter).
constexpr QRect kMarker(0, 0, 24 * 16, 16);
constexpr auto kWarmUp = 2s;
constexpr auto kMeasure = 6s;
constexpr auto kIdle = 10s;

// User + system CPU seconds of a process and of every process below it.
double treeCpuSeconds(qint64 pid) {
  double total = 0;
  QList<qint64> children;
  const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : all) {
    bool number = false;
    const qint64 id = entry.toLongLong(&number);
    if (!number) continue;
    QFile f(QStringLiteral("/proc/%1/stat").arg(id));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis: state, ppid, … utime (12th), stime (13th).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) continue;
    if (id == pid) total += (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    else if (fields[1].toLongLong() == pid) children << id;
  }
  for (qint64 child : children) total += treeCpuSeconds(child);
  return total;
}

// CPU use of one program over a stretch of time, in percent of one core.
class CpuMeter {
 public:
  explicit CpuMeter(qint64 pid) : pid_(pid), seconds_(treeCpuSeconds(pid)), start_(nowNs()) {}
  double percent() const { return (treeCpuSeconds(pid_) - seconds_) / ((nowNs() - start_) / 1e9) * 100; }

 private:
  qint64 pid_;
  double seconds_;
  qint64 start_;
};

// Reads the frame counter off the viewer's screen as often as it can, on a
// thread and X connection of its own, and remembers when each value appeared.
class MarkerWatch {
 public:
  MarkerWatch(const QString& display, const QRect& video) {
    const double scale = double(video.width()) / kHostScreen.width();
    const QRect strip(video.topLeft(), QSize(int(kMarker.width() * scale) + 2, int(kMarker.height() * scale) + 2));
    thread_ = std::thread([this, display, strip, scale] {
      test::XDesktop screen(display);
      quint32 last = 0;
      while (!stop_) {
        QImage image = screen.grab(strip);
        if (scale != 1.0) image = image.scaled(int(image.width() / scale), int(image.height() / scale));
        const auto marker = test::ScreenPainter::readMarker(image);
        const qint64 at = nowNs();
        if (marker && *marker != last) {
          last = *marker;
          std::lock_guard lock(mutex_);
          seen_.emplace_back(*marker, at);
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~MarkerWatch() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::pair<quint32, qint64>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<quint32, qint64>> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void runFor(std::chrono::milliseconds span) {
  const qint64 until = nowNs() + qint64(span.count()) * 1000000;
  test::waitUntil([&] { return nowNs() >= until; }, span + 1s);
}

int fail(const QString& why) {
  std::fprintf(stderr, "bench: %s\n", why.toLocal8Bit().constData());
  return 1;
}

int measure() {
  test::AppPair pair(kHostScreen, kViewerScreen);
  if (!pair.start()) return fail(pair.error());
  // The viewer's window fills its screen, as a maximised window would.
  QList<unsigned long> windows;
  test::waitUntil([&] { return !(windows = pair.viewer.desktop().windowsOf(pair.viewer.pid())).isEmpty(); });
  if (windows.isEmpty()) return fail(QStringLiteral("the viewer shows no window"));
  pair.viewer.desktop().setGeometry(windows.first(), QRect(QPoint(0, 0), kViewerScreen));
  pair.host.desktop().fillRoot(kKeyColour);
  if (!pair.requestConnection() || !pair.approve()) return fail(pair.error());
  // The host's own window leaves the screen, so the motion fills all of it.
  const QList<unsigned long> hostWindows = pair.host.desktop().windowsOf(pair.host.pid());
  for (unsigned long w : hostWindows) {
    const QRect g = pair.host.desktop().geometry(w);
    pair.host.desktop().setGeometry(w, QRect(QPoint(kHostScreen.width(), 0), g.size()));
  }

  // Where the viewer's screen shows the host's: the key colour, at the
  // screen's aspect and steady over two reads.
  std::optional<QRect> video;
  const bool shown = test::waitUntil(
      [&] {
        const auto before = video;
        video = test::XDesktop::findColour(pair.viewer.desktop().grab(), kKeyColour, 24);
        return video && before == video &&
               std::abs(video->width() * kHostScreen.height() - video->height() * kHostScreen.width()) <
                   kHostScreen.width() * 2;
      },
      60s);
  if (!shown) return fail(QStringLiteral("the host's screen did not show whole at the viewer"));

  bench::PaintLoop paint(pair.host.display(), kFps);
  if (!paint.ok()) return fail(QStringLiteral("cannot paint on the host's screen"));
  MarkerWatch watch(pair.viewer.display(), *video);
  runFor(kWarmUp);
  const qint64 t0 = nowNs();
  CpuMeter hostCpu(pair.host.pid()), viewerCpu(pair.viewer.pid());
  runFor(kMeasure);
  const double hostPct = hostCpu.percent(), viewerPct = viewerCpu.percent();
  const qint64 t1 = nowNs();

  std::vector<double> latencies;
  int changes = 0;
  for (const auto& [counter, at] : watch.seen()) {
    if (at < t0 || at > t1) continue;
    ++changes;
    const qint64 painted = paint.paintedAt(counter);
    if (painted > 0 && at >= painted) latencies.push_back((at - painted) / 1e6);
  }
  if (latencies.empty()) return fail(QStringLiteral("no frame counter was read on the viewer's screen"));

  paint.setPaused(true);
  runFor(2s);
  CpuMeter idleCpu(pair.host.pid());
  runFor(kIdle);
  const double idlePct = idleCpu.percent();

  std::printf("e2e_latency_median_ms %.1f\n", percentile(latencies, 0.5));
  std::printf("e2e_latency_p95_ms %.1f\n", percentile(latencies, 0.95));
  std::printf("e2e_fps %.1f\n", changes / ((t1 - t0) / 1e9));
  std::printf("e2e_host_cpu_pct %.0f\n", hostPct);
  std::printf("e2e_viewer_cpu_pct %.0f\n", viewerPct);
  std::printf("e2e_idle_host_cpu_pct %.1f\n", idlePct);
  std::fflush(stdout);
  return 0;
}

// `kelo-bench rtc` as a program of its own, its lines passed on with a prefix.
int bareFigures() {
  QProcess rtc;
  rtc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  rtc.start(QCoreApplication::applicationFilePath(), {QStringLiteral("rtc")});
  if (!rtc.waitForFinished(-1) || rtc.exitCode() != 0) return fail(QStringLiteral("kelo-bench rtc failed"));
  for (const QByteArray& line : rtc.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) std::printf("rtc_%s\n", line.trimmed().constData());
  std::fflush(stdout);
  return 0;
}

int runE2eBench(const std::vector<std::string>& args) {
  // Each program announces itself by broadcast on the local network; the
  // benchmark keeps that inside a network namespace with loopback alone.
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    if (!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack)) continue;
    return fail(QStringLiteral("run it where only loopback is up: "
                               "unshare --net -- sh -c 'ip link set lo up; kelo-bench e2e'"));
  }
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const int code = measure();
  if (code != 0 || std::find(args.begin(), args.end(), "--no-rtc") != args.end()) return code;
  return bareFigures();
}

}  // namespace

KELO_BENCH_COMMAND(e2e, runE2eBench);
