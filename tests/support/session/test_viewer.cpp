/*
 * Acts as a viewer over a SignalClient. connectTo sends "connect"; incoming signalling messages
 * queue in inbox_, and a single coroutine chain handles them in order, so an offer's asynchronous
 * answer finishes before a later candidate is looked at. On "accepted" it creates the peer
 * connection and wires its signals. Local candidates wait until the first answer is sent, and
 * remote ones wait until a remote description is set. Offers arriving on the "ctl" channel are
 * answered back over "ctl", and timings against markFrom's timer go into marks and firstFrameMs.
 */
#include "tests/support/session/test_viewer.h"

#include <QPointer>

#include "app/core/protocol/fast_start_sdp.h"
#include "app/core/session/peer_setup.h"
#include "app/core/signalling/signal_messages.h"
#include "base/async.h"

namespace kelo::test {

namespace {
SignalClient::Options clientOptions(QUrl url) {
  SignalClient::Options o;
  o.url = std::move(url);
  return o;
}

// Builds the "sdp" control message that carries a renegotiation answer over the control channel.
Json sdpControl(const rtc::SessionDescription& d) {
  Json m = Json::object();
  m["t"] = "sdp";
  m["type"] = sstr(d.type);
  m["sdp"] = sstr(d.sdp);
  return m;
}
}  // namespace

// Each call of the returned function builds a new client for the same URL.
std::function<std::unique_ptr<SignalClient>()> signalClientsOf(QUrl url) {
  return [url] { return std::make_unique<SignalClient>(clientOptions(url)); };
}

TestViewer::TestViewer(QUrl signalUrl, QObject* parent) : QObject(parent), client_(clientOptions(std::move(signalUrl))) {
  QObject::connect(&client_, &SignalClient::events, this, &TestViewer::onEvent);
  // Only the first rendered frame is timed, and only after markFrom has been called.
  QObject::connect(&renderer, &rtc::VideoRenderer::frameRendered, this, [this] {
    if (firstFrameMs_ < 0 && since_) firstFrameMs_ = since_->elapsed();
  });
  spawn(renderer.initialize(), QStringLiteral("renderer"));
}

TestViewer::~TestViewer() {
  renderer.setSrcObject(nullptr);
  channels_.clear();
  pc.reset();
}

QCoro::Task<> TestViewer::connectTo(QString hostId, bool fileOnly) {
  co_await client_.connect();
  signal::Connect c;
  c.id = hostId;
  c.name = QStringLiteral("Test görüntüleyici");
  c.deviceKey = QStringLiteral("viewer-device-key");
  c.fileOnly = fileOnly;
  client_.send(c.toJson());
}

QCoro::Task<> TestViewer::hangUp() {
  // "bye" goes out only when a "pending" message has given a sid.
  if (sid) client_.send(signal::Bye{*sid}.toJson());
  renderer.setSrcObject(nullptr);
  if (pc) co_await pc->close();
}

std::shared_ptr<rtc::DataChannel> TestViewer::channel(const QString& label) const {
  for (const auto& c : channels_)
    if (c->label() == label) return c;
  return nullptr;
}

std::vector<Json> TestViewer::controlOfType(const char* type) const {
  std::vector<Json> out;
  for (const Json& m : control)
    if (m.value("t", "") == type) out.push_back(m);
  return out;
}

void TestViewer::mark(const char* step) {
  // The first time of each step is kept and later repeats are ignored.
  if (since_ && !marks.contains(QLatin1String(step))) marks.insert(QLatin1String(step), since_->elapsed());
}

void TestViewer::onEvent(const Json& message) {
  inbox_.push_back(message);
  // Only one chain runs at a time; a message arriving while the chain awaits is appended and
  // picked up by the same loop.
  if (!chainRunning_) spawn(runChain(), QStringLiteral("test viewer"));
}

QCoro::Task<> TestViewer::runChain() {
  // The viewer may be destroyed while handle awaits; the chain then stops without touching
  // members, leaving chainRunning_ as it was.
  QPointer<TestViewer> self(this);
  chainRunning_ = true;
  while (!inbox_.empty()) {
    Json m = std::move(inbox_.front());
    inbox_.pop_front();
    // A failing message is logged and the chain moves on to the next one.
    try {
      co_await handle(std::move(m));
    } catch (const std::exception& e) {
      qWarning() << "test viewer:" << e.what();
    }
    if (!self) co_return;
  }
  chainRunning_ = false;
}

QCoro::Task<> TestViewer::handle(Json message) {
  const QString type = signal::typeOf(message);
  QString detail;
  // A code wins over a reason, e.g. an "error" message with code "locked" is recorded as
  // "error:locked".
  if (message.contains("reason") && message["reason"].is_string()) detail = qstr(message["reason"]);
  if (message.contains("code") && message["code"].is_string()) detail = qstr(message["code"]);
  events << (detail.isEmpty() ? type : type + QLatin1Char(':') + detail);

  if (type == QLatin1String("pending")) {
    if (auto p = signal::Pending::read(message)) sid = p->sid;
  } else if (type == QLatin1String("accepted")) {
    accepted = true;
    // The peer connection exists only from "accepted" on; "signal" messages before that are
    // dropped below.
    pc = rtc::PeerConnection::create(PeerSetup::configuration());
    QObject::connect(pc.get(), &rtc::PeerConnection::iceCandidate, this, [this](const rtc::IceCandidate& c) {
      // A candidate must not overtake the answer it belongs to.
      if (!answered_)
        pendingLocal_.push_back(c);
      else if (auto m = PeerSetup::candidateSignal(sid.value_or(QString()), c))
        client_.send(*m);
    });
    QObject::connect(pc.get(), &rtc::PeerConnection::dataChannel, this, [this](std::shared_ptr<rtc::DataChannel> c) {
      channels_ << c;
      if (c->label() == QLatin1String(PeerSetup::kControl))
        QObject::connect(c.get(), &rtc::DataChannel::textMessage, this, &TestViewer::onControl);
    });
    QObject::connect(pc.get(), &rtc::PeerConnection::connectionStateChanged, this, [this](rtc::PeerConnectionState s) {
      if (s == rtc::PeerConnectionState::connected) mark("connected");
    });
    QObject::connect(pc.get(), &rtc::PeerConnection::track, this, [this](const rtc::TrackEvent& e) {
      mark("track");
      ++tracks;
      if (e.track->kind() == QLatin1String("video") && !e.streams.isEmpty()) renderer.setSrcObject(e.streams.first());
    });
  } else if (type == QLatin1String("signal")) {
    auto s = signal::Signal::read(message);
    if (!s || !pc) co_return;
    if (const auto* d = s->description()) {
      mark("offer");
      co_await answer(*d, false);
    } else if (const auto* c = s->candidate()) {
      // A candidate can only be added after a remote description, so earlier ones are buffered
      // until answer sets it.
      if (!haveRemote_)
        pendingRemote_.push_back(*c);
      else
        co_await pc->addIceCandidate(*c);
    }
  }
}

QCoro::Task<> TestViewer::answer(rtc::SessionDescription offer, bool overControl) {
  // Each await may outlive the viewer, so every resume first checks that it still exists.
  QPointer<TestViewer> self(this);
  co_await pc->setRemoteDescription(offer);
  if (!self) co_return;
  haveRemote_ = true;
  rtc::SessionDescription reply = co_await pc->createAnswer();
  if (!self) co_return;
  // The first answer carries the start bit rates, as the viewer session's does.
  if (!overControl) reply.sdp = fastStartSdp(reply.sdp);
  co_await pc->setLocalDescription(reply);
  if (!self) co_return;
  if (overControl) {
    if (auto ctl = channel(QLatin1String(PeerSetup::kControl))) ctl->sendText(qstr(toJsonText(sdpControl(reply))));
  } else {
    client_.send(signal::Signal::make(*sid, signal::toJson(reply)));
    mark("answer");
    answered_ = true;
    // Candidates gathered before the answer are sent only after it, in order, so none overtakes
    // it.
    for (const auto& c : std::exchange(pendingLocal_, {}))
      if (auto m = PeerSetup::candidateSignal(*sid, c)) client_.send(*m);
  }
  // Remote candidates buffered before the offer are added now, in their order of arrival.
  for (const auto& c : std::exchange(pendingRemote_, {})) co_await pc->addIceCandidate(c);
}

void TestViewer::onControl(const QString& text) {
  auto m = parseJson(text.toStdString());
  if (!m || !m->is_object()) return;
  // Every JSON object is recorded, not only "sdp" messages.
  control.push_back(*m);
  // Only offers are answered here; the answer goes back over "ctl", without the fast-start change
  // and without signalling.
  if (m->value("t", "") == "sdp" && m->value("type", "") == "offer")
    spawn(answer(rtc::SessionDescription{QStringLiteral("offer"), qstr(m->value("sdp", ""))}, true),
          QStringLiteral("renegotiation"));
}

}  // namespace kelo::test
