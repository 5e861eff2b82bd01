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
//   e2e_file_latency_median_ms, e2e_file_latency_p95_ms, e2e_file_fps  the same
//       motion while a 200 MB file dragged onto the viewer's window goes to
//       the host; e2e_file_latency_ratio, over the figure without it;
//       e2e_file_mbps, the file's speed from the drop to its last byte on disk
//   e2e_scroll_…  the same (latency median, p95, p99, fps, missed changes, CPU)
//       under the harder load: a photo-like picture scrolled over the whole
//       screen 60 times a second, each change stamped once it is drawn
// then the figures of `kelo-bench rtc` (the bare WebRTC pipeline in two
// processes, and the bare encode/decode loop) with the prefix rtc_, unless
// --no-rtc is given. --short: every step over a tenth of its time, 8 MB for the
// file under way, and rtc's short form.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QNetworkInterface>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <thread>

#include "bench/bench_clock.h"
#include "bench/bench_command.h"
#include "bench/glass_probe.h"
#include "tests/support/e2e/app_pair.h"
#include "tests/support/event_loop.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;
using bench::nowNs;
using bench::CpuMeter;
using bench::percentile;

constexpr QSize kHostScreen(1920, 1080);
constexpr QSize kViewerScreen(1920, 1280);
constexpr int kFps = 60;
// The host's screen before the motion starts, to find where the viewer shows it.
constexpr QRgb kKeyColour = 0x20e080;
constexpr auto kWarmUp = 2s;
constexpr auto kMeasure = 6s;
constexpr auto kIdle = 10s;
constexpr qint64 kFileBytes = 200'000'000;
// On the viewer's screen, below the host's picture: the file to drag.
constexpr QRect kDragSource(1760, 1120, 140, 140);

// Lets the programs run for a span of the benchmark (a tenth of it in the short form).
void runFor(std::chrono::milliseconds full) {
  const auto span = bench::span(full);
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

  double hostPct = 0, viewerPct = 0;
  bench::GlassFigures blocks;
  {
    bench::PaintLoop paint(pair.host.display(), kFps);
    if (!paint.ok()) return fail(QStringLiteral("cannot paint on the host's screen"));
    bench::MarkerWatch watch(pair.viewer.display(), *video, kHostScreen.width());
    runFor(kWarmUp);
    const qint64 t0 = nowNs();
    CpuMeter hostCpu(pair.host.pid()), viewerCpu(pair.viewer.pid());
    runFor(kMeasure);
    hostPct = hostCpu.percent();
    viewerPct = viewerCpu.percent();
    const qint64 t1 = nowNs();
    paint.setPaused(true);
    runFor(1s);
    blocks = bench::glassFigures(paint, watch.seen(), t0, t1);
  }
  if (blocks.latencies.empty()) return fail(QStringLiteral("no frame counter was read on the viewer's screen"));

  // The same motion while a file goes from the viewer to the host: dragged
  // from a window on the viewer's desktop onto the picture, as a user does.
  bench::GlassFigures withFile;
  double fileMBps = 0;
  const qint64 fileBytes = bench::amount<qint64>(kFileBytes, 8'000'000);
  {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("bench.bin"));
    {
      QFile f(path);
      const QByteArray block(1 << 20, 'k');
      if (!f.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the file to send"));
      for (qint64 left = fileBytes; left > 0; left -= block.size())
        if (f.write(block.constData(), std::min<qint64>(left, block.size())) <= 0)
          return fail(QStringLiteral("cannot write the file to send"));
    }
    test::Probe source(pair.viewer, {QStringLiteral("drag"), QString::number(kDragSource.x()),
                                     QString::number(kDragSource.y()), QString::number(kDragSource.width()),
                                     QString::number(kDragSource.height()), QStringLiteral("#00c8ff"), path});
    if (!source.waitFor(QStringLiteral("ready"))) return fail(QStringLiteral("the file's window did not show"));
    bench::PaintLoop paint(pair.host.display(), kFps);
    bench::MarkerWatch watch(pair.viewer.display(), *video, kHostScreen.width());
    runFor(kWarmUp);
    test::XDesktop& desk = pair.viewer.desktop();
    desk.moveTo(kDragSource.center());
    desk.press();
    desk.moveTo(kDragSource.center() - QPoint(30, 30));
    if (!source.waitFor(QStringLiteral("dragging"))) return fail(QStringLiteral("the file's drag did not start"));
    const QPoint over = video->center();
    const bool taken = test::waitUntil([&] {
      desk.moveTo(over + QPoint(int(source.lines().size() % 5), 0));
      const QString last = source.lines().value(source.lines().size() - 1);
      return last.startsWith(QStringLiteral("action ")) && last != QStringLiteral("action 0");
    });
    desk.release();
    if (!taken || !source.waitFor(QStringLiteral("dropped")))
      return fail(QStringLiteral("the viewer's window did not take the file"));
    const qint64 dropped = nowNs();
    const QString arrived = pair.host.downloads() + QStringLiteral("/bench.bin");
    qint64 done = 0;
    // Half a second for the transfer to start, then the motion until the
    // file is whole on the host's disk, at most for the usual stretch.
    runFor(500ms);
    const qint64 t0 = nowNs();
    test::waitUntil(
        [&] {
          if (QFileInfo(arrived).size() >= fileBytes) done = nowNs();
          return done != 0 || nowNs() - t0 >= qint64(std::chrono::nanoseconds(kMeasure).count());
        },
        kMeasure + 1s);
    const qint64 t1 = done ? done : nowNs();
    if (!done) test::waitUntil([&] { return QFileInfo(arrived).size() >= fileBytes; }, 120s);
    if (QFileInfo(arrived).size() < fileBytes) return fail(QStringLiteral("the file did not arrive whole"));
    if (!done) done = nowNs();
    fileMBps = fileBytes / 1e6 / ((done - dropped) / 1e9);
    paint.setPaused(true);
    runFor(1s);
    withFile = bench::glassFigures(paint, watch.seen(), t0, t1);
  }

  // The harder load: a photo-like picture scrolled over the whole screen.
  double scrollHostPct = 0, scrollViewerPct = 0;
  bench::GlassFigures scroll;
  {
    bench::PaintLoop paint(pair.host.display(), kFps, bench::Load{true, 0});
    bench::MarkerWatch watch(pair.viewer.display(), *video, kHostScreen.width());
    runFor(kWarmUp);
    const qint64 t0 = nowNs();
    CpuMeter hostCpu(pair.host.pid()), viewerCpu(pair.viewer.pid());
    runFor(kMeasure);
    scrollHostPct = hostCpu.percent();
    scrollViewerPct = viewerCpu.percent();
    const qint64 t1 = nowNs();
    paint.setPaused(true);
    runFor(1s);
    scroll = bench::glassFigures(paint, watch.seen(), t0, t1);
  }

  runFor(1s);
  CpuMeter idleCpu(pair.host.pid());
  runFor(kIdle);
  const double idlePct = idleCpu.percent();

  const std::vector<double>& latencies = blocks.latencies;
  std::printf("e2e_latency_median_ms %.1f\n", percentile(latencies, 0.5));
  std::printf("e2e_latency_p95_ms %.1f\n", percentile(latencies, 0.95));
  std::printf("e2e_fps %.1f\n", blocks.fpsSeen());
  std::printf("e2e_host_cpu_pct %.0f\n", hostPct);
  std::printf("e2e_viewer_cpu_pct %.0f\n", viewerPct);
  std::printf("e2e_idle_host_cpu_pct %.1f\n", idlePct);
  std::printf("e2e_file_latency_median_ms %.1f\n", withFile.median());
  std::printf("e2e_file_latency_p95_ms %.1f\n", withFile.p(0.95));
  std::printf("e2e_file_fps %.1f\n", withFile.fpsSeen());
  std::printf("e2e_file_latency_ratio %.2f\n",
              percentile(latencies, 0.5) > 0 ? withFile.median() / percentile(latencies, 0.5) : 0.0);
  std::printf("e2e_file_mbps %.1f\n", fileMBps);
  std::printf("e2e_scroll_latency_median_ms %.1f\n", scroll.median());
  std::printf("e2e_scroll_latency_p95_ms %.1f\n", scroll.p(0.95));
  std::printf("e2e_scroll_latency_p99_ms %.1f\n", scroll.p(0.99));
  std::printf("e2e_scroll_fps %.1f\n", scroll.fpsSeen());
  std::printf("e2e_scroll_missed_pct %.2f\n", scroll.missedPct());
  std::printf("e2e_scroll_host_cpu_pct %.0f\n", scrollHostPct);
  std::printf("e2e_scroll_viewer_cpu_pct %.0f\n", scrollViewerPct);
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
