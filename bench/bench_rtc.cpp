// kelo-bench rtc: a host and a viewer peer (two processes) on loopback against
// a private 1920x1080 Xvfb whose content changes every frame. Prints received
// frame rate, change-to-display latency, CPU per side, the host's CPU while the
// screen stands still, the "file" channel's throughput and the video while that
// file is under way, the datagrams the viewer's socket dropped, then the same
// video figures for a bare encode/decode pipeline. --short: every step over a
// tenth of its time, 8 MiB through the file channel.

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>
#include <qcoro/qcorotimer.h>

#include "bench/bench_clock.h"
#include "bench/bench_command.h"
#include "bench/paint_loop.h"
#include "rtc/encode_loop.h"
#include "rtc/media_devices.h"
#include "rtc/peer_connection.h"
#include "rtc/video_renderer.h"
#include "tests/support/screen_painter.h"
#include "tests/support/xvfb.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;

// The Xvfb screen is this size; each TimedRenderer is shown at half of it, 960x540.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// One rate for three things: the paint loop's frames, the capture's frameRate constraint and the
// sender's maxFramerate.
constexpr int kFps = 60;
// The same 12 Mbit/s cap goes to the RTP sender and to the bare EncodeLoop, so the two latency
// figures compare like with like.
constexpr int kBitrate = 12000000;
// 256 MiB in the full run; bench::amount takes a thirty-second of it, 8 MiB, in the short form.
constexpr qint64 kFileBytes = 256LL * 1024 * 1024;
// Each sendBinary carries one chunk, so 256 MiB goes out as 4096 messages.
constexpr qint64 kChunk = 64 * 1024;
// The sender waits while more than 4 MiB, that is 64 chunks, sit unsent in the channel.
constexpr qint64 kPauseAbove = 4 * 1024 * 1024;

using bench::nowNs;

// User + system CPU time of a process, in seconds.
double cpuSeconds(const QString& pid) {
  // The pid comes as a string so the caller can format it once and read repeatedly.
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  // An unreadable file, as for a process that has gone, counts as 0 seconds.
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  // The command name in parentheses may hold spaces, so fields are split after the last ')'; the
  // +2 skips ") ". Index 0 is then the state, so indices 11 and 12 are utime and stime in clock
  // ticks: 250 ticks at 100 ticks per second give 2.5 s.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Datagrams the kernel has dropped so far in this network namespace because a
// UDP socket's receive buffer was full; -1 when it cannot be read.
qint64 udpReceiveBufferErrors() {
  // The file has two "Udp:" rows, the first with column names and the second with their values.
  QFile f(QStringLiteral("/proc/net/snmp"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  QList<QByteArray> names;
  for (const QByteArray& row : f.readAll().split('\n')) {
    if (!row.startsWith("Udp: ")) continue;
    const QList<QByteArray> fields = row.mid(5).split(' ');
    // The first Udp row is kept as the header; the values come on the next one.
    if (names.isEmpty()) {
      names = fields;
      continue;
    }
    // The column is found by name, not by a fixed position, and a missing name gives -1.
    const qsizetype i = names.indexOf("RcvbufErrors");
    return i >= 0 && i < fields.size() ? fields[i].toLongLong() : -1;
  }
  // Reached when no value row follows the header.
  return -1;
}

// A failed read on either side keeps the result at -1 instead of a false count; 10 before and 14
// after give 4.
qint64 difference(qint64 before, qint64 after) { return before < 0 || after < 0 ? -1 : after - before; }

// No ICE servers, so only local host candidates; max-bundle with rtcp-mux required puts the video
// and the data channel on one transport.
QVariantMap configuration() {
  return {{QStringLiteral("iceServers"), QVariantList{}},
          {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
          {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
          {QStringLiteral("rtcpMuxPolicy"), QStringLiteral("require")}};
}

// The pipe between the processes carries one JSON object per line; Compact keeps newlines out of
// the object, so LinePump can split on '\n'.
QByteArray line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }

// Dereferences c.candidate, so callers pass only candidates that have one; an absent sdpMid or
// sdpMLineIndex goes out as JSON null.
QJsonObject candidateJson(const rtc::IceCandidate& c) {
  return {{QStringLiteral("t"), QStringLiteral("cand")},
          {QStringLiteral("candidate"), *c.candidate},
          {QStringLiteral("sdpMid"), c.sdpMid ? QJsonValue(*c.sdpMid) : QJsonValue()},
          {QStringLiteral("sdpMLineIndex"), c.sdpMLineIndex ? QJsonValue(*c.sdpMLineIndex) : QJsonValue()}};
}

// The inverse of candidateJson: a null or missing sdpMid or sdpMLineIndex leaves that optional
// unset.
rtc::IceCandidate candidateFrom(const QJsonObject& o) {
  rtc::IceCandidate c;
  c.candidate = o.value(QStringLiteral("candidate")).toString();
  if (o.value(QStringLiteral("sdpMid")).isString()) c.sdpMid = o.value(QStringLiteral("sdpMid")).toString();
  if (o.value(QStringLiteral("sdpMLineIndex")).isDouble()) c.sdpMLineIndex = o.value(QStringLiteral("sdpMLineIndex")).toInt();
  return c;
}

// Built outside coroutines (GCC 12 rejects braced literals next to co_await).
QJsonObject sdpJson(const rtc::SessionDescription& d) {
  return {{QStringLiteral("t"), QStringLiteral("sdp")}, {QStringLiteral("type"), d.type}, {QStringLiteral("sdp"), d.sdp}};
}
rtc::SessionDescription sdpFrom(const QJsonObject& o) {
  return {o.value(QStringLiteral("type")).toString(), o.value(QStringLiteral("sdp")).toString()};
}
QJsonObject typeJson(const char* type) { return {{QStringLiteral("t"), QLatin1String(type)}}; }
QJsonObject countJson(qint64 frames) { return {{QStringLiteral("t"), QStringLiteral("count")}, {QStringLiteral("n"), frames}}; }
// Without any listed source no deviceId is asked for, and the choice of screen is left to
// getDisplayMedia; audio is always off.
QVariantMap displayConstraints(const QList<rtc::DesktopCapturerSource>& sources) {
  QVariantMap video{{QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), double(kFps)}}}};
  if (!sources.isEmpty()) video[QStringLiteral("deviceId")] = QVariantMap{{QStringLiteral("exact"), sources.first().id}};
  return {{QStringLiteral("video"), video}, {QStringLiteral("audio"), false}};
}
// The host starts this same executable with these arguments, so runRtcBench takes the viewer
// branch.
QStringList viewerArguments() { return {QStringLiteral("rtc"), QStringLiteral("--viewer")}; }
QStringList screenKinds() { return {QStringLiteral("screen")}; }

// Handles incoming JSON lines strictly one after another, each fully awaited.
class LinePump {
 public:
  explicit LinePump(std::function<QCoro::Task<>(QJsonObject)> handler) : handler_(std::move(handler)) {}
  // A line cut between two reads stays in buffer_ until its newline arrives; a line that is not a
  // JSON object becomes an empty object, whose empty "t" neither handler acts on.
  void feed(const QByteArray& data) {
    buffer_ += data;
    int nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      queue_.push_back(QJsonDocument::fromJson(buffer_.left(nl)).object());
      buffer_.remove(0, nl + 1);
    }
    // While a run is suspended in an await, new lines only join queue_; that loop takes them in
    // order, so two handlers never overlap.
    if (!busy_) run();
  }

 private:
  QCoro::Task<> run() {
    busy_ = true;
    while (!queue_.empty()) {
      QJsonObject o = queue_.front();
      queue_.pop_front();
      // A handler's exception is printed and the pump goes on with the next line.
      try {
        co_await handler_(o);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
      }
    }
    busy_ = false;
  }
  std::function<QCoro::Task<>(QJsonObject)> handler_;
  QByteArray buffer_;
  std::deque<QJsonObject> queue_;
  bool busy_ = false;
};

using bench::PaintLoop;

// A renderer shown on the (offscreen) screen that reports each paint, so that
// a frame counts as displayed once the widget has painted it.
class TimedRenderer : public rtc::VideoRenderer {
 public:
  // Shown at half the screen size so the widget receives paint events, which is when FrameLog
  // reads the frame.
  TimedRenderer() {
    resize(kWidth / 2, kHeight / 2);
    show();
  }
  std::function<void()> painted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The base class paints first, so the callback reads the frame that was just drawn.
    rtc::VideoRenderer::paintEvent(event);
    if (painted) painted();
  }
};

// Frames painted by a renderer: (marker counter, time painted), each counter once.
struct FrameLog {
  std::vector<std::pair<quint32, qint64>> frames;
  // The marker seen last, so repeated paints of the same frame are logged once.
  quint32 last = 0;
  void attach(TimedRenderer& renderer, std::function<void(quint32, qint64)> seen) {
    renderer.painted = [this, &renderer, seen] {
      const QImage frame = renderer.currentFrame();
      if (frame.isNull() || renderer.videoWidth() <= 0) return;
      // The scale passed is the image width over the video width: a 960 wide image of a 1920 wide
      // video gives 0.5.
      auto marker = test::ScreenPainter::readMarker(frame, double(frame.width()) / renderer.videoWidth());
      if (!marker || *marker == last) return;
      last = *marker;
      // These times are compared with the host's paint times in figures(), so nowNs must read a
      // clock both processes share.
      seen(*marker, nowNs());
    };
  }
};

struct VideoFigures {
  double fps = 0;
  double median = 0;
  double p95 = 0;
};

// Frames shown within [from, to] give the rate: 300 frames in a 6 s window are 50 fps. Latency is
// display time minus the host's paint time of the same marker, in ms.
VideoFigures figures(const std::vector<std::pair<quint32, qint64>>& frames, qint64 from, qint64 to,
                     const PaintLoop& paint) {
  VideoFigures f;
  std::vector<double> latencies;
  int count = 0;
  for (const auto& [counter, shown] : frames) {
    if (shown < from || shown > to) continue;
    ++count;
    qint64 painted = paint.paintedAt(counter);
    // A frame whose paint time is unknown (0 or less) or later than its display counts for the
    // rate but not for latency.
    if (painted > 0 && shown >= painted) latencies.push_back((shown - painted) / 1e6);
  }
  f.fps = count / ((to - from) / 1e9);
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    // With an even count this takes the upper middle: of 4 values, index 2.
    f.median = latencies[latencies.size() / 2];
    // 100 values give index 95; 10 values give min(9, 9), the largest.
    f.p95 = latencies[std::min(latencies.size() - 1, size_t(latencies.size() * 0.95))];
  }
  return f;
}

QCoro::Task<> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }
// A span the benchmark settles or measures over (a tenth of it in the short form).
QCoro::Task<> phase(std::chrono::milliseconds full) { co_await QCoro::sleepFor(bench::span(full)); }

// ---- viewer process ----

QCoro::Task<int> viewerMain() {
  auto pc = rtc::PeerConnection::create(configuration());
  QFile out;
  // Stdout is the channel to the host, written unbuffered so each line leaves at once; stderr is
  // forwarded to the host's.
  out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
  auto send = [&](const QJsonObject& o) { out.write(line(o)); };
  TimedRenderer renderer;
  FrameLog log;
  log.attach(renderer, [&](quint32 c, qint64 ns) {
    send({{QStringLiteral("t"), QStringLiteral("frame")}, {QStringLiteral("c"), qint64(c)}, {QStringLiteral("ns"), ns}});
  });
  QObject::connect(pc.get(), &rtc::PeerConnection::iceCandidate, [&](const rtc::IceCandidate& c) {
    // The null candidate that ends gathering is not forwarded.
    if (c.candidate) send(candidateJson(c));
  });
  QObject::connect(pc.get(), &rtc::PeerConnection::track, [&](const rtc::TrackEvent& e) {
    // Only a video track that comes with a stream is rendered.
    if (e.track->kind() == QLatin1String("video") && !e.streams.isEmpty()) renderer.setSrcObject(e.streams.first());
  });
  std::shared_ptr<rtc::DataChannel> file;
  qint64 bytes = 0;
  qint64 first = 0;
  QObject::connect(pc.get(), &rtc::PeerConnection::dataChannel, [&](std::shared_ptr<rtc::DataChannel> c) {
    if (c->label() != QLatin1String("file")) return;
    file = c;
    QObject::connect(c.get(), &rtc::DataChannel::binaryMessage, [&](const QByteArray& b) {
      // The time of the first binary message, kept once; with the end time it bounds the transfer.
      if (!first) first = nowNs();
      bytes += b.size();

    });
    // Any text message ends the transfer, and the viewer answers with its total and times.
    QObject::connect(c.get(), &rtc::DataChannel::textMessage, [&](const QString&) {
      send({{QStringLiteral("t"), QStringLiteral("file")},
            {QStringLiteral("bytes"), bytes},
            {QStringLiteral("first"), first},
            {QStringLiteral("last"), nowNs()}});
    });
  });
  bool quit = false;
  LinePump pump([&](QJsonObject o) -> QCoro::Task<> {
    const QString t = o.value(QStringLiteral("t")).toString();
    if (t == QLatin1String("sdp")) {
      co_await pc->setRemoteDescription(sdpFrom(o));
      auto answer = co_await pc->createAnswer();
      co_await pc->setLocalDescription(answer);
      send(sdpJson(answer));
    } else if (t == QLatin1String("cand")) {
      co_await pc->addIceCandidate(candidateFrom(o));
    } else if (t == QLatin1String("count")) {
      // framesRendered counts every frame the renderer took, changed or not, unlike the marker
      // log.
      send(countJson(renderer.framesRendered()));
    } else if (t == QLatin1String("quit")) {
      quit = true;
    }
  });
  QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    char buf[65536];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // End of file or a read error quits the viewer, so the host closing its write channel or
    // exiting ends it too.
    if (n <= 0) {
      quit = true;
      notifier.setEnabled(false);
      return;
    }
    pump.feed(QByteArray(buf, n));
  });
  while (!quit) co_await sleepMs(20);
  // The renderer lets go of the stream before the connection closes.
  renderer.setSrcObject(nullptr);
  co_await pc->close();
  co_return 0;
}

// ---- host process ----

QCoro::Task<int> hostMain() {
  test::Xvfb xvfb(kWidth, kHeight);
  if (!xvfb.ok()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    co_return 1;
  }
  xvfb.exportDisplay();
  // Paints a marker into the screen kFps times a second and keeps each marker's paint time for
  // figures().
  PaintLoop paint(xvfb.display(), kFps);

  QProcess viewer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Without DISPLAY the viewer does not connect to this Xvfb; the marker variable makes it a
  // viewer whatever its arguments.
  env.remove(QStringLiteral("DISPLAY"));
  env.insert(QStringLiteral("KELO_BENCH_VIEWER"), QStringLiteral("1"));
  viewer.setProcessEnvironment(env);
  // The viewer's stderr reaches this terminal; only its stdout is read as lines.
  viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  viewer.start(QCoreApplication::applicationFilePath(), viewerArguments());
  if (!viewer.waitForStarted()) co_return 1;
  auto send = [&](const QJsonObject& o) { viewer.write(line(o)); };

  auto pc = rtc::PeerConnection::create(configuration());
  std::vector<std::pair<quint32, qint64>> frames;
  QJsonObject fileResult;
  // -1 means no "count" answer has arrived yet.
  qint64 shownCount = -1;
  // Frames the viewer's renderer has taken in so far, whether they changed or not.
  auto framesShown = [&]() -> QCoro::Task<qint64> {
    // Waits up to 500 × 10 ms = 5 s for the answer and gives -1 without one.
    shownCount = -1;
    send(typeJson("count"));
    for (int i = 0; i < 500 && shownCount < 0; ++i) co_await sleepMs(10);
    co_return shownCount;
  };
  LinePump pump([&](QJsonObject o) -> QCoro::Task<> {
    const QString t = o.value(QStringLiteral("t")).toString();
    if (t == QLatin1String("sdp")) {
      co_await pc->setRemoteDescription(sdpFrom(o));
    } else if (t == QLatin1String("cand")) {
      co_await pc->addIceCandidate(candidateFrom(o));
    } else if (t == QLatin1String("frame")) {
      // Frames are logged in the order the viewer reports them.
      frames.emplace_back(quint32(o.value(QStringLiteral("c")).toInteger()), o.value(QStringLiteral("ns")).toInteger());
    } else if (t == QLatin1String("file")) {
      fileResult = o;
    } else if (t == QLatin1String("count")) {
      shownCount = o.value(QStringLiteral("n")).toInteger();
    }
  });
  QObject::connect(&viewer, &QProcess::readyReadStandardOutput, [&] { pump.feed(viewer.readAllStandardOutput()); });
  QObject::connect(pc.get(), &rtc::PeerConnection::iceCandidate, [&](const rtc::IceCandidate& c) {
    if (c.candidate) send(candidateJson(c));
  });

  auto sources = co_await rtc::MediaDevices::getDesktopSources(screenKinds());
  auto screen = co_await rtc::MediaDevices::getDisplayMedia(displayConstraints(sources));
  auto sender = co_await pc->addTrack(screen->getVideoTracks().first(), screen);
  // The sender is capped to the benchmark's rate and bitrate at full resolution before the offer
  // is made.
  rtc::RtpParameters params = sender->getParameters();
  params.encodings[0].maxBitrate = kBitrate;
  params.encodings[0].maxFramerate = kFps;
  params.encodings[0].scaleResolutionDownBy = 1.0;
  params.degradationPreference = QStringLiteral("maintain-framerate");
  co_await sender->setParameters(params);
  rtc::DataChannelInit init;
  init.protocol = QStringLiteral("sctp");
  // Created before the offer so that the offer already carries the data section.
  auto file = co_await pc->createDataChannel(QStringLiteral("file"), init);
  auto offer = co_await pc->createOffer();
  co_await pc->setLocalDescription(offer);
  send(sdpJson(offer));

  // Up to 1000 × 20 ms = 20 s for the first displayed frame.
  for (int i = 0; i < 1000 && frames.empty(); ++i) co_await sleepMs(20);
  if (frames.empty()) {
    std::fprintf(stderr, "bench: no video reached the viewer\n");
    co_return 1;
  }
  co_await phase(2000ms);  // encoder and jitter settle
  const QString viewerPid = QString::number(viewer.processId());
  const QString selfPid = QString::number(QCoreApplication::applicationPid());
  const qint64 t0 = nowNs();
  // CPU baselines for both processes, read at the same moment as t0.
  const double host0 = cpuSeconds(selfPid), viewer0 = cpuSeconds(viewerPid);
  const qint64 drops0 = udpReceiveBufferErrors();
  co_await phase(6000ms);
  const qint64 t1 = nowNs();
  const double host1 = cpuSeconds(selfPid), viewer1 = cpuSeconds(viewerPid);
  // Datagrams the kernel dropped during the moving-screen window, or -1.
  const qint64 motionDrops = difference(drops0, udpReceiveBufferErrors());
  const VideoFigures rtcVideo = figures(frames, t0, t1, paint);
  const double wall = (t1 - t0) / 1e9;

  // A still screen while the viewer stays connected: what the host costs
  // when nothing changes, and how many frames still reach the viewer.
  paint.setPaused(true);
  co_await phase(1000ms);
  // Counts taken around the still window; their difference gives the frames that still arrived.
  const qint64 idleShown0 = co_await framesShown();
  const qint64 i0 = nowNs();
  const double idleHost0 = cpuSeconds(selfPid), idleViewer0 = cpuSeconds(viewerPid);
  co_await phase(10000ms);
  const qint64 i1 = nowNs();
  const double idleHost1 = cpuSeconds(selfPid), idleViewer1 = cpuSeconds(viewerPid);
  const qint64 idleShown1 = co_await framesShown();
  const double idleWall = (i1 - i0) / 1e9;
  paint.setPaused(false);
  // Lets the frame rate return before the transfer starts.
  co_await sleepMs(1000);  // the motion as before the still screen

  // The file channel with the transfer's flow control (64 KiB messages, a
  // pause while more than 4 MiB wait in the channel), the screen moving as
  // before: the video while a file is under way.
  for (int i = 0; i < 500 && file->readyState() != rtc::DataChannelState::open; ++i) co_await sleepMs(10);
  const QByteArray chunk(kChunk, 'k');
  const qint64 fileStart = nowNs();
  const qint64 fileDrops0 = udpReceiveBufferErrors();
  const qint64 fileBytes = bench::amount(kFileBytes, kFileBytes / 32);
  for (qint64 sent = 0; sent < fileBytes; sent += kChunk) {
    while (file->bufferedAmount() > kPauseAbove) co_await sleepMs(5);
    // A failed send stops the loop; the throughput then counts only what the viewer received.
    if (!file->sendBinary(chunk)) break;
  }
  // The text message tells the viewer the transfer ended; it answers with bytes and times.
  file->sendText(QStringLiteral("end"));
  // Up to 3000 × 10 ms = 30 s for that answer.
  for (int i = 0; i < 3000 && fileResult.isEmpty(); ++i) co_await sleepMs(10);
  // Without an answer this is 0, fileSeconds goes negative and the throughput prints as 0.
  const qint64 fileEnd = fileResult.value(QStringLiteral("last")).toInteger();
  const qint64 fileDrops = difference(fileDrops0, udpReceiveBufferErrors());
  const double fileSeconds = (fileEnd - fileStart) / 1e9;
  const double fileMBps =
      fileSeconds > 0 ? fileResult.value(QStringLiteral("bytes")).toInteger() / 1e6 / fileSeconds : 0;
  // The first half second is the channel's window filling; a transfer too
  // short to leave a second after it reports no video figures.
  const qint64 fileVideoFrom = fileStart + 500'000'000;
  // A 3 s transfer leaves 2.5 s and is measured; a 1.2 s one leaves 0.7 s and reports zeros.
  const VideoFigures fileVideo =
      fileEnd - fileVideoFrom >= 1'000'000'000 ? figures(frames, fileVideoFrom, fileEnd, paint) : VideoFigures{};

  // The quit message, the connection's close and end of file on its stdin all end the viewer; it
  // is killed only if it still runs after 5 s.
  send(typeJson("quit"));
  co_await pc->close();
  viewer.closeWriteChannel();
  for (int i = 0; i < 500 && viewer.state() != QProcess::NotRunning; ++i) co_await sleepMs(10);
  if (viewer.state() != QProcess::NotRunning) viewer.kill();

  // The same capture through a bare encode/decode pipeline.
  auto loop = rtc::EncodeLoop::create(screen->getVideoTracks().first(), QStringLiteral("H264"), kBitrate);
  // Created in this process; its markers are checked against the same paint loop, still running.
  TimedRenderer renderer;
  std::vector<std::pair<quint32, qint64>> bareFrames;
  FrameLog log;
  log.attach(renderer, [&](quint32 c, qint64 ns) { bareFrames.emplace_back(c, ns); });
  renderer.setSrcObject(loop->output());
  co_await phase(2000ms);
  const qint64 b0 = nowNs();
  co_await phase(6000ms);
  const VideoFigures bare = figures(bareFrames, b0, nowNs(), paint);
  renderer.setSrcObject(nullptr);
  // The loop is released before the capture track it reads from stops.
  loop.reset();
  co_await screen->getVideoTracks().first()->stop();

  std::printf("fps %.1f\n", rtcVideo.fps);
  std::printf("latency_median_ms %.1f\n", rtcVideo.median);
  std::printf("latency_p95_ms %.1f\n", rtcVideo.p95);
  // CPU seconds over wall seconds: 3 s of CPU in a 6 s window is 50; with several threads it can
  // pass 100.
  std::printf("cpu_host_pct %.0f\n", (host1 - host0) / wall * 100);
  std::printf("cpu_viewer_pct %.0f\n", (viewer1 - viewer0) / wall * 100);
  std::printf("idle_host_cpu_pct %.1f\n", (idleHost1 - idleHost0) / idleWall * 100);
  std::printf("idle_viewer_cpu_pct %.1f\n", (idleViewer1 - idleViewer0) / idleWall * 100);
  // -1 when either count went unanswered.
  std::printf("idle_fps %.1f\n", idleShown0 >= 0 && idleShown1 >= 0 ? (idleShown1 - idleShown0) / idleWall : -1.0);
  std::printf("rcvbuf_errors %lld\n", motionDrops);
  std::printf("file_mbps %.1f\n", fileMBps);
  std::printf("file_fps %.1f\n", fileVideo.fps);
  std::printf("file_latency_median_ms %.1f\n", fileVideo.median);
  std::printf("file_latency_p95_ms %.1f\n", fileVideo.p95);
  // How far the transfer raised the median latency; 0 when there is no baseline median.
  std::printf("file_latency_ratio %.2f\n", rtcVideo.median > 0 ? fileVideo.median / rtcVideo.median : 0.0);
  std::printf("file_rcvbuf_errors %lld\n", fileDrops);
  std::printf("bare_fps %.1f\n", bare.fps);
  std::printf("bare_latency_median_ms %.1f\n", bare.median);
  std::printf("bare_latency_p95_ms %.1f\n", bare.p95);
  // The WebRTC median over the bare pipeline's; 0 without a bare median.
  std::printf("latency_ratio %.2f\n", bare.median > 0 ? rtcVideo.median / bare.median : 0.0);
  std::fflush(stdout);
  co_return 0;
}

int runRtcBench(const std::vector<std::string>& args) {
  // The viewer is this program started again by the host; the environment
  // marks it too, so a viewer can never start another host.
  const bool isViewer =
      std::find(args.begin(), args.end(), "--viewer") != args.end() || qEnvironmentVariableIsSet("KELO_BENCH_VIEWER");
  // Kept when already set; the host sets offscreen explicitly for the viewer anyway.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Both peers (the viewer inherits this) offer only 127.0.0.1.
  qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  // The bench's own arguments are parsed above; Qt sees only the program name.
  QApplication app(argc, argv);
  int code = 1;
  // code stays 1 when the coroutine throws; the event loop ends either way and code is what
  // returns.
  auto main = [&]() -> QCoro::Task<> {
    try {
      if (isViewer)
        code = co_await viewerMain();
      else
        code = co_await hostMain();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench: %s\n", e.what());
    }
    QCoreApplication::exit(0);
  };
  // Started from the event loop, once app.exec() runs, since the coroutines await Qt timers and
  // signals.
  QTimer::singleShot(0, [&] { main(); });
  app.exec();
  return code;
}

}  // namespace

KELO_BENCH_COMMAND(rtc, runRtcBench);
