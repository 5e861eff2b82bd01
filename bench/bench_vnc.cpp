// kelo-bench vnc [--runs N] [--seconds S] [--rate HZ]: KeloRemote against
// TigerVNC on the same probe, by turns in one run. Each turn starts two X
// servers of 1920x1080, first TigerVNC's scraping server on one and its viewer
// full screen on the other, then a KeloRemote host and viewer on desktops of
// their own (the viewer page in full screen, a window manager on the viewer's
// screen), and measures each the same way: a photo-like picture scrolled over
// the whole host screen `rate` times a second (default 30) with a frame
// counter, read back from the viewer's screen about once a millisecond.
// Prints per turn (run<i>_…) and over the turns (the median of the turns):
//   vnc_latency_median_ms, kelo_latency_median_ms (and _p90_ms, _p99_ms)
//   ratio_median, ratio_p99  KeloRemote's figure over TigerVNC's
//   vnc_missed_pct, kelo_missed_pct  changes never shown on the viewer's screen
//   kelo_frames_per_change, vnc_frames_per_change  large paints of the viewer a change
//   vnc_server_cpu_pct, vnc_viewer_cpu_pct, kelo_host_cpu_pct, kelo_viewer_cpu_pct
//   load_average  of the last minute, at the end of the turn
// Installs TigerVNC and a window manager when they are missing (apt-get), and
// runs only where loopback is the one interface up. --short: one turn, each
// span a tenth as long.

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <optional>

#include "bench/bench_command.h"
#include "bench/glass_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/e2e/app_pair.h"
#include "tests/support/event_loop.h"
#include "tests/support/xvfb.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;
using bench::nowNs;

constexpr QSize kScreen(1920, 1080);
// The host's screen before the motion starts, to find where the viewer shows it.
constexpr QRgb kKeyColour = 0x20e080;

struct Options {
  int runs = 3;
  int seconds = 20;
  int rate = 30;
};

struct Turn {
  bench::GlassFigures glass;
  double serverCpu = 0;  // TigerVNC's server, or KeloRemote's host
  double viewerCpu = 0;
  double framesPerChange = 0;
};

int fail(const QString& why) {
  std::fprintf(stderr, "bench: %s\n", why.toLocal8Bit().constData());
  return 1;
}

// Lets the programs run for a span of the benchmark (a tenth of it in the short form).
void runFor(std::chrono::milliseconds full) {
  const auto span = bench::span(full);
  const qint64 until = nowNs() + qint64(span.count()) * 1000000;
  test::waitUntil([&] { return nowNs() >= until; }, span + 1s);
}

// Where the viewer's screen shows the host's: the key colour, at the host
// screen's aspect, at least `minWidth` wide and the same over two reads.
std::optional<QRect> findVideo(test::XDesktop& viewer, int minWidth, std::chrono::milliseconds limit = 60s) {
  std::optional<QRect> video;
  const bool shown = test::waitUntil(
      [&] {
        const auto before = video;
        video = test::XDesktop::findColour(viewer.grab(), kKeyColour, 24);
        return video && before == video && video->width() >= minWidth &&
               std::abs(video->width() * kScreen.height() - video->height() * kScreen.width()) < kScreen.width() * 2;
      },
      limit);
  return shown ? video : std::nullopt;
}

// The motion on the host's screen against its picture on the viewer's.
Turn measure(const QString& hostDisplay, const QString& viewerDisplay, const QRect& video, qint64 serverPid,
             qint64 viewerPid, const Options& o) {
  bench::PaintLoop paint(hostDisplay, o.rate, bench::Load{true, 0});
  bench::MarkerWatch watch(viewerDisplay, video, kScreen.width());
  bench::PaintCounter paints(viewerDisplay, video.width() * video.height() / 4);
  runFor(2s);
  const qint64 t0 = nowNs();
  const long paints0 = paints.count();
  bench::CpuMeter server(serverPid), viewer(viewerPid);
  runFor(std::chrono::seconds(o.seconds));
  Turn turn;
  turn.serverCpu = server.percent();
  turn.viewerCpu = viewer.percent();
  const long paints1 = paints.count();
  const qint64 t1 = nowNs();
  paint.setPaused(true);
  runFor(1s);  // the last changes on their way
  turn.glass = bench::glassFigures(paint, watch.seen(), t0, t1);
  if (turn.glass.painted) turn.framesPerChange = double(paints1 - paints0) / turn.glass.painted;
  return turn;
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

std::optional<Turn> vncTurn(const Options& o, QString* error) {
  test::Xvfb host(kScreen.width(), kScreen.height()), viewerScreen(kScreen.width(), kScreen.height());
  if (!host.ok() || !viewerScreen.ok()) return *error = QStringLiteral("Xvfb did not start"), std::nullopt;
  test::XDesktop(host.display()).fillRoot(kKeyColour);
  const quint16 port = freePort();
  QProcess server, viewer;
  test::dieWithParent(server, SIGKILL);
  test::dieWithParent(viewer, SIGKILL);
  server.setProcessChannelMode(QProcess::MergedChannels);
  viewer.setProcessChannelMode(QProcess::MergedChannels);
  // The scraping server itself (x0vncserver is a wrapper that goes to the background).
  server.start(QStringLiteral("X0tigervnc"), {QStringLiteral("-display"), host.display(), QStringLiteral("-rfbport"),
                                              QString::number(port), QStringLiteral("-localhost"),
                                              QStringLiteral("-SecurityTypes"), QStringLiteral("None")});
  const bool listening = test::waitUntil(
      [&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(200);
      },
      20s);
  if (!listening) return *error = QStringLiteral("X0tigervnc did not listen: ") + server.readAll(), std::nullopt;
  viewer.start(QStringLiteral("xtigervncviewer"),
               {QStringLiteral("-display"), viewerScreen.display(), QStringLiteral("-FullScreen"),
                QStringLiteral("-SecurityTypes"), QStringLiteral("None"), QStringLiteral("-RemoteResize=0"),
                QStringLiteral("-AlertOnFatalError=0"), QStringLiteral("-ReconnectOnError=0"),
                QStringLiteral("127.0.0.1::%1").arg(port)});
  test::XDesktop screen(viewerScreen.display());
  const auto video = findVideo(screen, kScreen.width() * 3 / 4);
  if (!video) return *error = QStringLiteral("TigerVNC's viewer did not show the screen: ") + viewer.readAll(), std::nullopt;
  Turn turn = measure(host.display(), viewerScreen.display(), *video, server.processId(), viewer.processId(), o);
  viewer.kill();
  server.terminate();
  if (!server.waitForFinished(3000)) server.kill();
  viewer.waitForFinished(3000);
  server.waitForFinished(3000);
  return turn;
}

std::optional<Turn> keloTurn(const Options& o, QString* error) {
  test::AppPair pair(kScreen, kScreen);
  if (!pair.start()) return *error = pair.error(), std::nullopt;
  pair.host.desktop().fillRoot(kKeyColour);
  if (!pair.requestConnection() || !pair.approve()) return *error = pair.error(), std::nullopt;
  // The host's own window leaves the screen, so the motion fills all of it.
  for (unsigned long w : pair.host.desktop().windowsOf(pair.host.pid())) {
    const QRect g = pair.host.desktop().geometry(w);
    pair.host.desktop().setGeometry(w, QRect(QPoint(kScreen.width(), 0), g.size()));
  }
  // A window manager on the viewer's screen, as on a desktop: full screen is its business.
  QProcess wm;
  test::dieWithParent(wm, SIGKILL);
  wm.setProcessEnvironment(pair.viewer.desktopEnvironment());
  wm.setProcessChannelMode(QProcess::MergedChannels);
  wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  const auto stopWm = qScopeGuard([&] {
    wm.kill();
    wm.waitForFinished(3000);
  });
  if (!wm.waitForStarted(10000)) return *error = QStringLiteral("openbox did not start"), std::nullopt;
  // A window manager that starts under an open window takes it over: it
  // unmaps the window, puts it into a frame of its own and maps it again; a
  // full-screen request made before it knows the window goes nowhere. The
  // click waits until the manager lists the window as its own.
  QList<unsigned long> managed;
  if (!test::waitUntil([&] { return !(managed = pair.viewer.desktop().managedWindowsOf(pair.viewer.pid())).isEmpty(); },
                       30s))
    return *error = QStringLiteral("openbox did not take the viewer's window over"), std::nullopt;
  const auto fullScreen = [&] {
    for (unsigned long w : pair.viewer.desktop().managedWindowsOf(pair.viewer.pid()))
      if (pair.viewer.desktop().isFullScreen(w)) return true;
    return false;
  };
  // The picture first, then its page to full screen.
  if (!findVideo(pair.viewer.desktop(), 100)) return *error = QStringLiteral("the viewer shows no picture"), std::nullopt;
  // Pressed again when a busy program missed the click: the button still
  // shows, and the window is not full screen.
  std::optional<QRect> video;
  for (int attempt = 0; attempt < 3 && !video; ++attempt) {
    // Where the button stands still (the frame moved the window, a busy program redraws late).
    std::optional<test::AccessibleElement> button, before;
    const bool still = test::waitUntil(
        [&] {
          before = button;
          button = pair.viewer.ui().find(QStringLiteral("Tam ekran (F11)"));
          return button && before && button->extents == before->extents;
        },
        30s);
    if (!still && fullScreen()) break;
    if (!still)
      return *error = QStringLiteral("no full-screen button; showing:") + pair.viewer.ui().describe(), std::nullopt;
    // As a hand does: the pointer rests on the button until the button shows
    // it (its hover layer), presses, and lets go once the button shows the
    // press. A press and release sent in one go, with the pointer's arrival,
    // were lost under openbox in five turns of six (the window manager holds
    // the press for its click-to-focus and passes it on later), and the
    // window stayed as it was.
    const auto shows = [&](const QImage& before) {
      return test::waitUntil([&] { return pair.viewer.desktop().grab(button->extents) != before; }, 5s);
    };
    const QImage idle = pair.viewer.desktop().grab(button->extents);
    pair.viewer.desktop().moveTo(button->extents.center());
    shows(idle);
    const QImage hovered = pair.viewer.desktop().grab(button->extents);
    pair.viewer.desktop().press();
    shows(hovered);
    pair.viewer.desktop().release();
    pair.viewer.desktop().moveTo(QPoint(kScreen.width() - 1, kScreen.height() / 2));  // the pointer off the picture
    if (!test::waitUntil(fullScreen, 10s)) {
      std::fprintf(stderr, "bench: the click on \"Tam ekran\" (attempt %d) left the window as it was\n", attempt + 1);
      continue;
    }
    video = findVideo(pair.viewer.desktop(), kScreen.width() * 3 / 4, 20s);
  }
  if (!video && fullScreen()) video = findVideo(pair.viewer.desktop(), kScreen.width() * 3 / 4, 20s);
  if (!video) {
    // The page stayed as it was. The window then fills the screen as a
    // maximised one would, and the turn goes on.
    pair.viewer.desktop().grab().save(QStringLiteral("/tmp/kelo-bench-vnc-not-full-screen.png"));
    std::fprintf(stderr, "bench: the viewer page did not go full screen (its screen: "
                         "/tmp/kelo-bench-vnc-not-full-screen.png); its window fills the screen instead\n");
    for (unsigned long w : pair.viewer.desktop().managedWindowsOf(pair.viewer.pid()))
      pair.viewer.desktop().setGeometry(w, QRect(QPoint(0, 0), kScreen));
    video = findVideo(pair.viewer.desktop(), kScreen.width() * 3 / 4, 20s);
  }
  if (!video) return *error = QStringLiteral("the viewer does not show the host's screen large"), std::nullopt;
  return measure(pair.host.display(), pair.viewer.display(), *video, pair.host.pid(), pair.viewer.pid(), o);
}

// TigerVNC and a window manager from the distribution, when missing.
bool ensurePrograms() {
  const QStringList programs{QStringLiteral("X0tigervnc"), QStringLiteral("xtigervncviewer"), QStringLiteral("openbox")};
  bool missing = false;
  for (const QString& p : programs) missing |= QStandardPaths::findExecutable(p).isEmpty();
  if (!missing) return true;
  std::fprintf(stderr, "bench: installing tigervnc-scraping-server tigervnc-viewer openbox\n");
  const int code = QProcess::execute(QStringLiteral("apt-get"),
                                     {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                                      QStringLiteral("tigervnc-scraping-server"), QStringLiteral("tigervnc-viewer"),
                                      QStringLiteral("openbox")});
  if (code != 0) {
    std::fprintf(stderr,
                 "bench: apt-get failed; install them where the network is reachable (kelo-bench vnc does so "
                 "before it refuses to run there)\n");
    return false;
  }
  return true;
}

void print(const char* key, double value) { std::printf("%s %.2f\n", key, value); }

struct Row {
  double vncMedian, vncP90, vncP99, keloMedian, keloP90, keloP99, ratioMedian, ratioP99, vncMissed, keloMissed,
      vncFpc, keloFpc, vncServer, vncViewer, keloHost, keloViewer, load;
};

void printRow(const std::string& prefix, const Row& r) {
  const auto line = [&](const char* key, double value) { print((prefix + key).c_str(), value); };
  line("load_average", r.load);
  line("vnc_latency_median_ms", r.vncMedian);
  line("vnc_latency_p90_ms", r.vncP90);
  line("vnc_latency_p99_ms", r.vncP99);
  line("kelo_latency_median_ms", r.keloMedian);
  line("kelo_latency_p90_ms", r.keloP90);
  line("kelo_latency_p99_ms", r.keloP99);
  line("ratio_median", r.ratioMedian);
  line("ratio_p99", r.ratioP99);
  line("vnc_missed_pct", r.vncMissed);
  line("kelo_missed_pct", r.keloMissed);
  line("vnc_frames_per_change", r.vncFpc);
  line("kelo_frames_per_change", r.keloFpc);
  line("vnc_server_cpu_pct", r.vncServer);
  line("vnc_viewer_cpu_pct", r.vncViewer);
  line("kelo_host_cpu_pct", r.keloHost);
  line("kelo_viewer_cpu_pct", r.keloViewer);
  std::fflush(stdout);
}

int runVncBench(const std::vector<std::string>& args) {
  Options o;
  o.runs = bench::amount(o.runs, 1);
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const int value = std::atoi(args[i + 1].c_str());
    if (args[i] == "--runs") o.runs = std::max(1, value);
    else if (args[i] == "--seconds") o.seconds = std::max(1, value);
    else if (args[i] == "--rate") o.rate = std::clamp(value, 1, 120);
    else return fail(QStringLiteral("usage: kelo-bench vnc [--runs N] [--seconds S] [--rate HZ]"));
  }
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  if (!ensurePrograms()) return 1;
  // Each KeloRemote announces itself by broadcast on the local network; the
  // benchmark keeps that inside a network namespace with loopback alone.
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    if (!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack)) continue;
    return fail(QStringLiteral("run it where only loopback is up: "
                               "unshare --net -- sh -c 'ip link set lo up; kelo-bench vnc'"));
  }
  std::vector<Row> rows;
  for (int run = 1; run <= o.runs; ++run) {
    QString error;
    const auto vnc = vncTurn(o, &error);
    if (!vnc) return fail(QStringLiteral("TigerVNC: ") + error);
    const auto kelo = keloTurn(o, &error);
    if (!kelo) return fail(QStringLiteral("KeloRemote: ") + error);
    Row r{};
    r.vncMedian = vnc->glass.median();
    r.vncP90 = vnc->glass.p(0.9);
    r.vncP99 = vnc->glass.p(0.99);
    r.keloMedian = kelo->glass.median();
    r.keloP90 = kelo->glass.p(0.9);
    r.keloP99 = kelo->glass.p(0.99);
    r.ratioMedian = r.vncMedian > 0 ? r.keloMedian / r.vncMedian : 0;
    r.ratioP99 = r.vncP99 > 0 ? r.keloP99 / r.vncP99 : 0;
    r.vncMissed = vnc->glass.missedPct();
    r.keloMissed = kelo->glass.missedPct();
    r.vncFpc = vnc->framesPerChange;
    r.keloFpc = kelo->framesPerChange;
    r.vncServer = vnc->serverCpu;
    r.vncViewer = vnc->viewerCpu;
    r.keloHost = kelo->serverCpu;
    r.keloViewer = kelo->viewerCpu;
    r.load = bench::loadAverage();
    printRow("run" + std::to_string(run) + "_", r);
    rows.push_back(r);
  }
  // Over the turns: the median of each figure.
  Row m{};
  const auto med = [&](double Row::*field) {
    std::vector<double> v;
    for (const Row& r : rows) v.push_back(r.*field);
    return bench::percentile(v, 0.5);
  };
  for (double Row::*field : {&Row::vncMedian, &Row::vncP90, &Row::vncP99, &Row::keloMedian, &Row::keloP90,
                             &Row::keloP99, &Row::ratioMedian, &Row::ratioP99, &Row::vncMissed, &Row::keloMissed,
                             &Row::vncFpc, &Row::keloFpc, &Row::vncServer, &Row::vncViewer, &Row::keloHost,
                             &Row::keloViewer, &Row::load})
    m.*field = med(field);
  printRow("", m);
  return 0;
}

}  // namespace

KELO_BENCH_COMMAND(vnc, runVncBench);
