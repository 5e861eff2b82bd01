// kelo-bench host: how long a viewer waits for the picture once the host
// accepts. Starts kelo-signal on loopback with a throw-away certificate, a
// private 1280x800 Xvfb, a private keyring, and then, after one session of
// warm-up, ten times (--sessions) a viewer (the signalling client and the
// WebRTC layer, in this process) that asks a registered HostSession for a
// connection; the host accepts and the time from the call of accept to the
// first frame the viewer's renderer shows is taken. Prints
// accept_first_frame_median_ms and _p95_ms, and the medians of the steps on
// the way: accept done (offer sent), offer at the viewer, connection
// established, first video packet (track) at the viewer. --short: two sessions.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/core/session/host_session.h"
#include "base/prefs.h"
#include "app/core/signalling/signal_client.h"
#include "bench/bench_command.h"
#include "bench/signal_server_child.h"
#include "tests/support/session/test_viewer.h"
#include "tests/support/secret_service.h"
#include "tests/support/signal_server_process.h"
#include "tests/support/test_tls.h"
#include "tests/support/xvfb.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;

// Runs the event loop until pred holds or the limit passes.
QCoro::Task<bool> until(std::function<bool()> pred, std::chrono::milliseconds limit = 30s) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > limit.count()) co_return false;
    co_await QCoro::sleepFor(2ms);
  }
  co_return true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double rank = p * double(v.size() - 1);
  const size_t lo = size_t(rank);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

QCoro::Task<int> hostBench(int sessions) {
  QTemporaryDir data;
  kelo::test::SecretService keyring;
  if (!keyring.ok()) throw std::runtime_error("no keyring: " + keyring.error().toStdString());
  keyring.exportAddress();
  kelo::test::TestTls tls;
  if (!tls.ok()) throw std::runtime_error("no test certificate");
  qputenv("KELO_CA_FILE", tls.caFile().toLocal8Bit());
  kelo::test::Xvfb xvfb(1280, 800);
  if (!xvfb.ok()) throw std::runtime_error("no Xvfb");
  xvfb.exportDisplay();
  Prefs::useFile(data.filePath(QStringLiteral("prefs.ini")));
  kelo::test::SignalServerProcess server;
  // One viewer address asks the one host again and again: beyond the server's
  // share of a device's attempts per address (six a minute) it would be refused.
  QStringList options{QStringLiteral("--cert"), tls.certFile(), QStringLiteral("--key"), tls.keyFile(),
                      QStringLiteral("--db"), data.filePath(QStringLiteral("devices.sqlite"))};
  for (const std::string& o : bench::loopbackClientLimits()) options << QString::fromStdString(o);
  if (!server.start(options)) throw std::runtime_error("no kelo-signal");

  HostSession::Dependencies deps;
  const QUrl url = server.url();
  deps.signalClient = kelo::test::signalClientsOf(url);
  HostSession host(std::move(deps));
  std::vector<IncomingRequest> requests;
  QObject::connect(&host, &HostSession::requests, [&](const IncomingRequest& r) { requests.push_back(r); });
  co_await host.start(QStringLiteral("bench"));
  if (!co_await until([&] { return host.state() == HostState::ready; })) throw std::runtime_error("not registered");
  const QString id = *host.id();

  std::vector<double> firstFrame, acceptDone, offerSeen, connected, track;
  for (int i = -1; i < sessions; ++i) {  // session -1 warms up (first encoder, first decoder)
    auto viewer = std::make_unique<kelo::test::TestViewer>(url);
    requests.clear();
    co_await viewer->connectTo(id);
    if (!co_await until([&] { return !requests.empty(); })) throw std::runtime_error("no request");
    QElapsedTimer since;
    since.start();
    viewer->markFrom(since);
    co_await host.accept(requests.front());
    const qint64 accepted = since.elapsed();
    if (!co_await until([&] { return viewer->firstFrameMs() >= 0; }))
      throw std::runtime_error("no frame: " + host.lastError().value_or(QString()).toStdString());
    if (i >= 0) {
      firstFrame.push_back(double(viewer->firstFrameMs()));
      acceptDone.push_back(double(accepted));
      offerSeen.push_back(double(viewer->marks.value(QStringLiteral("offer"))));
      connected.push_back(double(viewer->marks.value(QStringLiteral("connected"))));
      track.push_back(double(viewer->marks.value(QStringLiteral("track"))));
    }
    std::fprintf(stderr, "session %d: %lld ms (accept done %lld, offer %lld, answer %lld, connected %lld, track %lld)\n",
                 i + 1, viewer->firstFrameMs(), accepted, viewer->marks.value(QStringLiteral("offer"), -1),
                 viewer->marks.value(QStringLiteral("answer"), -1), viewer->marks.value(QStringLiteral("connected"), -1),
                 viewer->marks.value(QStringLiteral("track"), -1));
    co_await viewer->hangUp();
    if (!co_await until([&] { return host.state() == HostState::ready; })) throw std::runtime_error("not released");
    viewer.reset();
    // The viewer's quiet client and the host settle before the next session.
    co_await QCoro::sleepFor(300ms);
  }
  co_await host.dispose();
  Prefs::useFile({});

  std::printf("sessions %d\n", sessions);
  std::printf("accept_first_frame_median_ms %.0f\n", percentile(firstFrame, 0.5));
  std::printf("accept_first_frame_p95_ms %.0f\n", percentile(firstFrame, 0.95));
  std::printf("accept_done_median_ms %.0f\n", percentile(acceptDone, 0.5));
  std::printf("offer_at_viewer_median_ms %.0f\n", percentile(offerSeen, 0.5));
  std::printf("connected_median_ms %.0f\n", percentile(connected, 0.5));
  std::printf("first_track_median_ms %.0f\n", percentile(track, 0.5));
  std::fflush(stdout);
  co_return 0;
}

int runHostBench(const std::vector<std::string>& args) {
  int sessions = bench::amount(10, 2);
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--sessions") sessions = std::max(1, std::stoi(args[i + 1]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
  qputenv("KELO_STUN_URLS", "");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  int code = 1;
  auto run = [&]() -> QCoro::Task<> {
    try {
      code = co_await hostBench(sessions);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench: %s\n", e.what());
    }
    QCoreApplication::exit(0);
  };
  QTimer::singleShot(0, [&] { run(); });
  app.exec();
  return code;
}

}  // namespace

KELO_BENCH_COMMAND(host, runHostBench);
