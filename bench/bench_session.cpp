// kelo-bench session: a HostSession and a ViewerSession in this process, over
// a kelo-signal of its own on loopback and real peer connections, the host
// capturing a private Xvfb. Prints "key value" lines:
//   connect_median_ms, connect_p95_ms  ViewerSession.start with the host's ID to
//       the first decoded frame at the viewer; the host accepts at once and is
//       otherwise idle, so its signalling polls every 2.5 s (each run starts at
//       another point of that cycle)
//   input_median_ms, input_p95_ms  a pointer move given to the viewer to the
//       host program's "inject" call carrying that position; moves come every
//       millisecond, as from a mouse, and go out coalesced per 8 ms
//   file_up_mbps, file_down_mbps  200 MB through the sessions' FileTransfer,
//       viewer to host and host to viewer, from the start of the send to "fok"
// --short: 1 connection, 100 moves, 5 MB each way.

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <qcoro/qcorotimer.h>

#include "app/core/session/host_session.h"
#include "base/prefs.h"
#include "app/core/signalling/signal_client.h"
#include "app/core/session/viewer_session.h"
#include "app/platform/input_channel.h"
#include "engine/input_protocol.h"
#include "base/async.h"
#include "bench/bench_clock.h"
#include "bench/bench_command.h"
#include "bench/file_blocks.h"
#include "bench/paint_loop.h"
#include "bench/signal_server_child.h"
#include "engine/method_channel.h"
#include "rtc/video_renderer.h"
#include "tests/support/signal_server_process.h"
#include "tests/support/secret_service.h"
#include "tests/support/test_tls.h"
#include "tests/support/xvfb.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
int connectRuns() { return bench::amount(10, 1); }
int moveCount() { return bench::amount(1000, 100); }
qint64 fileBytes() { return bench::amount<qint64>(200'000'000, 5'000'000); }
constexpr qint64 kIdlePollMs = SignalClient::kQuietIntervalMs;

using bench::nowNs;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

void sleepMs(qint64 ms) {
  QElapsedTimer t;
  t.start();
  waitFor([&] { return t.elapsed() >= ms; });
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(std::clamp(p * double(v.size() - 1) + 0.5, 0.0, double(v.size() - 1)));
  return v[i];
}

// The host program's end of "kelo/input": answers every call at once and keeps
// the arrival time of each injected pointer position.
class InputRecorder {
 public:
  InputRecorder() : channel_(&messenger_, std::string(engine::input::kChannel)) {
    InputChannel::process().setMessenger(&messenger_);
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      if (call.method == "inject" && call.arguments.isMap()) {
        const auto& m = call.arguments.asMap();
        auto x = m.find("x");
        if (x != m.end() && x->second.isDouble()) arrivals[x->second.asDouble()] = nowNs();
      }
      if (call.method == "screenLocked" || call.method == "privacy" || call.method == "autostart")
        result.success(engine::Value(false));
      else
        result.success();
    });
  }
  ~InputRecorder() { InputChannel::process().setMessenger(nullptr); }
  std::map<double, qint64> arrivals;

 private:
  engine::Messenger messenger_;
  engine::MethodChannel channel_;
};

class SessionBench {
 public:
  int run() {
    if (!setUp()) return 1;
    std::vector<double> connects;
    // A first run, not counted, loads what a process loads once (plugins, encoders).
    for (int i = -1; i < connectRuns(); ++i) {
      // Every run finds the host idle, at another point of its 2.5 s poll cycle.
      if (i >= 0) {
        if (!idleHost()) return fail("the host's signalling did not go quiet"), 1;
        sleepMs(kIdlePollMs * (2 * i + 1) / (2 * connectRuns()));
      }
      const auto ms = connectOnce();
      if (!ms) return 1;
      if (i >= 0) connects.push_back(*ms);
      if (i + 1 < connectRuns()) dropViewer();
    }
    std::printf("connect_runs %d\n", connectRuns());
    std::printf("connect_median_ms %.0f\n", percentile(connects, 0.5));
    std::printf("connect_p95_ms %.0f\n", percentile(connects, 0.95));
    std::fflush(stdout);

    std::vector<double> input = moves();
    if (input.empty()) return 1;
    std::printf("input_moves_sent %d\n", moveCount());
    std::printf("input_moves_injected %zu\n", input.size());
    std::printf("input_median_ms %.2f\n", percentile(input, 0.5));
    std::printf("input_p95_ms %.2f\n", percentile(input, 0.95));
    std::fflush(stdout);

    const auto up = fileUp();
    const auto down = fileDown();
    if (!up || !down) return 1;
    std::printf("file_up_mbps %.1f\n", *up);
    std::printf("file_down_mbps %.1f\n", *down);
    std::fflush(stdout);
    endViewer();
    return 0;
  }

  ~SessionBench() {
    view_.setSrcObject(nullptr);
    if (viewer_) viewer_->dispose();
    viewer_.reset();
    if (host_) {
      bool done = false;
      auto stop = [](HostSession* h, bool* d) -> QCoro::Task<> {
        co_await h->dispose();
        *d = true;
      };
      auto task = stop(host_.get(), &done);
      waitFor([&] { return done; }, 5s);
      host_.reset();
    }
    Prefs::useFile({});
    server_.stop();
  }

 private:
  bool fail(const char* what) {
    std::fprintf(stderr, "bench: %s\n", what);
    return false;
  }

  bool setUp() {
    qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
    qputenv("KELO_STUN_URLS", "");
    qputenv("KELO_AUDIO_SINK", "fakesink sync=false");
    if (!xvfb_.ok()) return fail("no Xvfb");
    xvfb_.exportDisplay();
    paint_ = std::make_unique<bench::PaintLoop>(xvfb_.display(), 60, 8);
    if (!paint_->ok()) return fail("cannot draw on the Xvfb");
    if (!keyring_.ok()) return fail("no keyring (dbus-daemon, gnome-keyring)");
    keyring_.exportAddress();
    if (!tls_.ok() || !data_.isValid()) return fail("no certificate");
    qputenv("KELO_CA_FILE", tls_.caFile().toLocal8Bit());
    // Every run's viewer asks the one host from 127.0.0.1: beyond the server's
    // share of a device's attempts per address (six a minute) it would be refused.
    QStringList options{"--cert", tls_.certFile(), "--key", tls_.keyFile(), "--db",
                        data_.filePath(QStringLiteral("devices.sqlite"))};
    for (const std::string& o : bench::loopbackClientLimits()) options << QString::fromStdString(o);
    if (!server_.start(options)) return fail("kelo-signal did not start");
    qputenv("KELO_SIGNAL_URL", server_.url().toString().toUtf8());
    Prefs::useFile(data_.filePath(QStringLiteral("prefs.ini")));

    HostSession::Dependencies deps;
    deps.signalClient = [this] {
      SignalClient::Options o;
      // Time as the host's client sees it: idleHost() moves it on by the
      // quiet period, as if the host had waited that long without traffic.
      o.nowMs = [this] { return QDateTime::currentMSecsSinceEpoch() + warpMs_; };
      auto client = std::make_unique<SignalClient>(o);
      hostClient_ = client.get();
      return client;
    };
    host_ = std::make_unique<HostSession>(std::move(deps));
    QObject::connect(host_.get(), &HostSession::requests, host_.get(), [this](const IncomingRequest& r) {
      spawn(host_->accept(r), QStringLiteral("accept"));
    });
    spawn(host_->start(QStringLiteral("bench-host")), QStringLiteral("host start"));
    if (!waitFor([&] { return host_->state() == HostState::ready; })) return fail("the host did not register");
    return true;
  }

  // Returns just after the host's first poll as an idle client.
  bool idleHost() {
    warpMs_ += SignalClient::kQuietAfterMs + 1000;
    // The poll already armed runs on the busy interval; after it the next one is 2.5 s away.
    return waitFor([&] { return hostClient_ && hostClient_->armedPollDelay() == SignalClient::kQuietIntervalMs; }, 5s);
  }

  std::unique_ptr<ViewerSession> makeViewer() {
    ViewerSession::Dependencies deps;
    deps.files.folders.downloads = data_.path();
    auto v = std::make_unique<ViewerSession>(*host_->id(), QStringLiteral("bench-viewer"), std::nullopt, false,
                                             std::move(deps));
    // The viewer page's part: the session's remote video in a view.
    QObject::connect(v.get(), &ViewerSession::changed, v.get(), [this, session = v.get()] {
      if (view_.srcObject() != session->remoteVideo()) view_.setSrcObject(session->remoteVideo());
    });
    return v;
  }

  std::optional<double> connectOnce() {
    viewer_ = makeViewer();
    qint64 firstFrame = 0;
    // The viewer of the last run stays for the moves and files, and its view
    // goes on rendering: the frame counter of this run must not outlive it.
    const QMetaObject::Connection counter =
        QObject::connect(&view_, &rtc::VideoRenderer::frameRendered, viewer_.get(), [&] {
          if (!firstFrame) firstFrame = nowNs();
        });
    const auto stopCounting = qScopeGuard([&] { QObject::disconnect(counter); });
    const qint64 t0 = nowNs();
    spawn(viewer_->start(), QStringLiteral("viewer start"));
    if (!waitFor([&] { return firstFrame != 0 || viewer_->state() == ViewerState::ended; }, 30s) || !firstFrame) {
      fail("no frame reached the viewer");
      return std::nullopt;
    }
    return (firstFrame - t0) / 1e6;
  }

  // Ends a run quickly: the host ends the session, the viewer goes without a word.
  void dropViewer() {
    viewer_->dispose();
    viewer_.reset();
    bool done = false;
    auto stop = [](HostSession* h, bool* d) -> QCoro::Task<> {
      co_await h->stopSession();
      *d = true;
    };
    auto task = stop(host_.get(), &done);
    waitFor([&] { return done; }, 10s);
  }

  void endViewer() {
    if (!viewer_) return;
    bool done = false;
    auto hang = [](ViewerSession* v, bool* d) -> QCoro::Task<> {
      co_await v->hangUp();
      *d = true;
    };
    auto task = hang(viewer_.get(), &done);
    waitFor([&] { return done; }, 5s);
    viewer_->dispose();
    viewer_.reset();
    waitFor([&] { return host_->state() == HostState::ready; }, 10s);
  }

  std::vector<double> moves() {
    // Wait for "mv" to be open: one position that arrives.
    recorder_.arrivals.clear();
    viewer_->sendMove(0.5, 0.5);
    if (!waitFor([&] { return recorder_.arrivals.count(0.5) > 0; }, 10s)) {
      fail("pointer moves do not reach the host program");
      return {};
    }
    recorder_.arrivals.clear();
    std::map<double, qint64> sent;
    for (int i = 1; i <= moveCount(); ++i) {
      const double x = i / double(moveCount() + 1);
      sent[x] = nowNs();
      viewer_->sendMove(x, 0.25);
      // One move per millisecond, the event loop running meanwhile.
      const qint64 next = sent[x] + 1'000'000;
      while (nowNs() < next) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    waitFor([&] { return recorder_.arrivals.count(moveCount() / double(moveCount() + 1)) > 0; }, 5s);
    std::vector<double> latencies;
    for (const auto& [x, at] : recorder_.arrivals) {
      auto s = sent.find(x);
      if (s != sent.end()) latencies.push_back((at - s->second) / 1e6);
    }
    if (latencies.empty()) fail("no move was injected");
    return latencies;
  }

  std::optional<double> fileUp() {
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    bool sent = false;
    auto send = [](ViewerSession* v, bool* ok, bool* d) -> QCoro::Task<> {
      *ok = co_await v->sendFile(QStringLiteral("up.bin"), fileBytes(), bench::fileBlocks(fileBytes(), 7));
      *d = true;
    };
    auto task = send(viewer_.get(), &sent, &done);
    if (!waitFor([&] { return done && (!sent || (viewer_->file() && viewer_->file()->done)); }, 120s) || !sent) {
      fail("the upload did not finish");
      return std::nullopt;
    }
    return fileBytes() / 1e6 / (clock.nsecsElapsed() / 1e9);
  }

  std::optional<double> fileDown() {
    std::optional<FileProgress> received;
    QObject::connect(&viewer_->files(), &FileTransfer::received, viewer_.get(),
                     [&](const FileProgress& f) { received = f; });
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    bool sent = false;
    auto send = [](HostSession* h, bool* ok, bool* d) -> QCoro::Task<> {
      *ok = co_await h->peer()->files().send(QStringLiteral("down.bin"), fileBytes(), bench::fileBlocks(fileBytes(), 7));
      *d = true;
    };
    auto task = send(host_.get(), &sent, &done);
    if (!waitFor([&] { return done && (!sent || (host_->peer() && host_->peer()->files().outgoing() && host_->peer()->files().outgoing()->done)); }, 120s) ||
        !sent || !received || QFileInfo(received->path.value_or(QString())).size() != fileBytes()) {
      fail("the download did not finish");
      return std::nullopt;
    }
    return fileBytes() / 1e6 / (clock.nsecsElapsed() / 1e9);
  }

  test::Xvfb xvfb_{kWidth, kHeight};
  std::unique_ptr<bench::PaintLoop> paint_;
  test::SecretService keyring_{test::SecretService::Keyring::unlocked};
  test::TestTls tls_;
  QTemporaryDir data_;
  test::SignalServerProcess server_;
  InputRecorder recorder_;
  qint64 warpMs_ = 0;
  QPointer<SignalClient> hostClient_;
  std::unique_ptr<HostSession> host_;
  std::unique_ptr<ViewerSession> viewer_;
  rtc::VideoRenderer view_;
};

int runSessionBench(const std::vector<std::string>&) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SessionBench bench;
  return bench.run();
}

}  // namespace

KELO_BENCH_COMMAND(session, runSessionBench);
