/*
 * Supports the viewer session tests with one signalling server per test program, a host that the
 * test scripts by hand, and a gtest fixture that wires a ViewerSession to both. The server
 * environment starts once and exports the server URL and CA file through environment variables, so
 * any signalling client built afterwards reaches it. ScriptedHost owns its own SignalClient and
 * records every event it receives; signal messages are applied to its fake peer connection only
 * after accept() has made one. The fixture helpers build on each other: register the host, start a
 * viewer against that ID, accept, then offer, waiting on the viewer's state between steps.
 */
#include "tests/viewer/viewer_fixture.h"

#include "app/core/session/peer_setup.h"
#include "app/core/signalling/signal_messages.h"
#include "rtc/media_stream.h"

namespace kelo::test {

namespace {
// Accept and bye need only the type and the session ID, so both are built here from the same two
// fields.
Json message(const char* type, const QString& sid) { return Json{{"t", type}, {"sid", sstr(sid)}}; }
}  // namespace

// --- the server -------------------------------------------------------------------

SignalServerEnvironment& SignalServerEnvironment::instance() {
  // The environment is heap-allocated and never freed, so it is not destroyed during static
  // teardown while a server process may still be running.
  static auto* env = new SignalServerEnvironment;
  return *env;
}

bool SignalServerEnvironment::start(const QStringList& settings, const QString& listen) {
  // Gives up before touching the environment when the test certificate material or the temporary
  // data folder could not be made.
  if (!tls_.ok() || !data_.isValid()) return false;
  // This is set before the server starts, so any signalling client made later trusts the test
  // certificate authority.
  qputenv("KELO_CA_FILE", tls_.caFile().toLocal8Bit());
  // Caller settings are appended after the defaults. The defaults name the test certificate and
  // key, a database inside the temporary folder, and connect and address-target limits of 10000.
  const bool ok = server_.start(QStringList{"--cert", tls_.certFile(), "--key", tls_.keyFile(), "--db",
                                            data_.filePath(QStringLiteral("devices.sqlite")), "--connect-limit",
                                            "10000", "--address-target-limit", "10000"} +
                                settings,
                                listen);
  // The URL is exported only after a successful start, because with a listen address ending in
  // ":0" the real port is known only then.
  if (ok) qputenv("KELO_SIGNAL_URL", server_.url().toString().toUtf8());
  return ok;
}

// --- the scripted host ------------------------------------------------------------

ScriptedHost::ScriptedHost(QString name) : name_(std::move(name)), client_(std::make_unique<SignalClient>()) {
  // The client is both the sender and the context of this connection, so the connection goes away
  // together with the client.
  QObject::connect(client_.get(), &SignalClient::events, client_.get(), [this](const Json& m) { onEvent(m); });
}

ScriptedHost::~ScriptedHost() {
  // The connection made by accept() is closed and awaited here, so it does not stay open after the
  // host is gone.
  if (owned_) runTask(owned_->close());
}

// Connects, sends a Register carrying the host name, and waits for the server's "registered"
// reply, taking the ID from its "id" field. A failed connect or a missing reply fails the test and
// returns an empty text, which every caller checks.
QString ScriptedHost::registerHost() {
  try {
    runTask(client_->connect());
  } catch (const std::exception& e) {
    ADD_FAILURE() << "host connect: " << e.what();
    return {};
  }
  signal::Register r;
  r.name = name_;
  client_->send(r.toJson());
  auto registered = waitFor("registered");
  if (!registered) return {};
  id_ = qstr((*registered)["id"].get<std::string>());
  return id_;
}

// Each message is recorded before it is parsed, so waitFor and count see non-signal messages as
// well. Signals that arrive before accept() (when pc_ is null) are recorded but not applied.
void ScriptedHost::onEvent(const Json& m) {
  events.push_back(m);
  auto s = signal::Signal::read(m);
  if (!s || !pc_) return;
  if (const auto* d = s->description()) {
    // onEvent is a plain slot and cannot await, so the description and the candidates are applied
    // as background tasks, each with a label.
    spawn(pc_->setRemoteDescription(*d), QStringLiteral("host: remote description"));
  } else if (const auto* c = s->candidate()) {
    spawn(pc_->addIceCandidate(*c), QStringLiteral("host: candidate"));
  }
}

// Matches are counted from the start of events, not from the time of the call. For example,
// waitFor("request", 2) returns the second request the host has ever received, which is why the
// tests keep a running counter across viewers.
std::optional<Json> ScriptedHost::waitFor(const char* type, int n) {
  if (!waitUntil([&] { return count(type) >= n; })) {
    ADD_FAILURE() << "the host got no " << type;
    return std::nullopt;
  }
  int seen = 0;
  for (const auto& e : events)
    if (signal::typeOf(e) == QLatin1String(type) && ++seen == n) return e;
  return std::nullopt;
}

int ScriptedHost::count(const char* type) const {
  return static_cast<int>(
      std::count_if(events.begin(), events.end(), [&](const Json& e) { return signal::typeOf(e) == QLatin1String(type); }));
}

// The connection uses the same configuration as the viewer's, so the test can compare the two.
void ScriptedHost::accept(const QString& sid) {
  // The connection exists before the viewer can make its own, so the two are joined.
  owned_ = rtc::PeerConnection::create(PeerSetup::configuration());
  // The cast succeeds only for connections made by the fake factory; otherwise pc_ stays null and
  // offer() fails its assertion.
  pc_ = qobject_cast<FakePeerConnection*>(owned_.get());
  // Each local candidate is sent to the viewer through the server. Candidates for which
  // candidateSignal yields nothing are dropped.
  QObject::connect(pc_, &rtc::PeerConnection::iceCandidate, pc_, [this, sid](const rtc::IceCandidate& c) {
    if (auto m = PeerSetup::candidateSignal(sid, c)) client_->send(*m);
  });
  // Accept goes out only after pc_ exists, so a signal that answers it cannot arrive while onEvent
  // would still skip it.
  client_->send(message("accept", sid));
}

void ScriptedHost::reject(const QString& sid, std::optional<QString> reason) {
  signal::Reject r;
  r.sid = sid;
  r.reason = std::move(reason);
  client_->send(r.toJson());
}

void ScriptedHost::bye(const QString& sid) { client_->send(message("bye", sid)); }

// ASSERT_TRUE in a void function fails the test and returns at once, so no offer is sent without a
// connection.
void ScriptedHost::offer(const QString& sid, int videoWidth) {
  ASSERT_TRUE(pc_) << "accept first";
  // A width of 0 leaves out the screen track, as the locked-screen and file-only tests need.
  if (videoWidth > 0) {
    auto track = std::make_shared<FakeTrack>(QStringLiteral("video"), QStringLiteral("screen"),
                                             QVariantMap{{QStringLiteral("width"), videoWidth}});
    auto stream = std::make_shared<rtc::MediaStream>(QStringLiteral("screen"));
    stream->addTrack(track);
    runTask(pc_->addTrack(track, stream));
  }
  // The channels are made in PeerSetup's order. The text received on each channel is stored under
  // that channel's label for received().
  for (const auto& wanted : PeerSetup::channels()) {
    auto channel = runTask(pc_->createDataChannel(wanted.label, wanted.init));
    const QString label = wanted.label;
    QObject::connect(channel.get(), &rtc::DataChannel::textMessage, pc_,
                     [this, label](const QString& t) { received_[label] << t.toUtf8(); });
  }
  // The offer is set as the local description before it is sent, so the viewer's answer can be
  // applied to it when it comes back.
  auto offer = runTask(pc_->createOffer());
  runTask(pc_->setLocalDescription(offer));
  client_->send(signal::Signal::make(sid, signal::toJson(offer)));
}

std::shared_ptr<FakeDataChannel> ScriptedHost::channel(const char* label) const {
  return pc_ ? pc_->channel(QString::fromLatin1(label)) : nullptr;
}

std::vector<Json> ScriptedHost::received(const char* label) const {
  std::vector<Json> out;
  // Text that is not JSON is kept as a JSON string, so input such as "not json" still shows up in
  // what was received.
  for (const auto& text : received_.value(QString::fromLatin1(label))) {
    auto parsed = parseJson(text.toStdString());
    out.push_back(parsed ? *parsed : Json(text.toStdString()));
  }
  return out;
}

std::vector<Json> ScriptedHost::receivedOfType(const char* label, const char* type) const {
  std::vector<Json> out;
  // Values that are not objects are skipped before "t" is read.
  for (const auto& m : received(label))
    if (m.is_object() && m.value("t", "") == type) out.push_back(m);
  return out;
}

void ScriptedHost::sendCtl(const Json& m) {
  // A failed assertion here fails the test but returns only from sendCtl; the caller carries on.
  auto ctl = channel("ctl");
  ASSERT_TRUE(ctl);
  ASSERT_TRUE(ctl->sendText(qstr(toJsonText(m))));
}

// --- the fixture --------------------------------------------------------------------

void ViewerSessionTest::SetUpTestSuite() {
  // The first suite to run starts the server; later suites find it running and reuse it.
  auto& env = SignalServerEnvironment::instance();
  if (!env.running()) {
    ASSERT_TRUE(env.start()) << "kelo-signal did not start";
  }
}

void ViewerSessionTest::SetUp() {
  ASSERT_TRUE(SignalServerEnvironment::instance().running());
  ASSERT_TRUE(downloads.isValid());
  // This joins the host's and the viewer's fake connections made through the factory, so what one
  // sends the other receives.
  peers.joinPairs = true;
  host = std::make_unique<ScriptedHost>();
}

void ViewerSessionTest::TearDown() {
  // The viewer is disposed and destroyed before the host is reset.
  if (viewer) {
    viewer->dispose();
    viewer.reset();
  }
  host.reset();
}

// The device key is fixed so that the "auth" field of a request can be compared exactly. Usage
// reports are collected in usage, and received files and temporary files share the one temporary
// folder.
ViewerSession::Dependencies ViewerSessionTest::dependencies() {
  ViewerSession::Dependencies d;
  d.clock = clock;
  d.clipboard = clipboard;
  d.capture = &capture;
  d.deviceKey = []() -> QCoro::Task<QString> { co_return QStringLiteral("VIEWER-DEVICE-KEY"); };
  d.reportUsage = [this](std::chrono::milliseconds duration) { usage.push_back(duration); };
  d.files.folders.downloads = downloads.path();
  d.files.folders.temp = downloads.path();
  d.timings = timings;
  return d;
}

std::unique_ptr<ViewerSession> ViewerSessionTest::makeViewer(const QString& id, std::optional<QString> password,
                                                             bool fileOnly) {
  // Every viewer uses the same viewer name. The notice and change listeners use the viewer as
  // their context, so they go away with it.
  auto v = std::make_unique<ViewerSession>(id, QStringLiteral("Dizüstü"), std::move(password), fileOnly,
                                           dependencies());
  QObject::connect(v.get(), &ViewerSession::notice, v.get(), [this](const QString& t) { notices << t; });
  QObject::connect(v.get(), &ViewerSession::changed, v.get(), [this] { ++changes; });
  return v;
}

// Each step returns an empty text on failure, and the assertion that failed has already been
// recorded. The sid is taken from the host's copy of the request.
QString ViewerSessionTest::requestSession(std::optional<QString> password, bool fileOnly) {
  const QString id = host->registerHost();
  if (id.isEmpty()) return {};
  viewer = makeViewer(id, std::move(password), fileOnly);
  spawn(viewer->start(), QStringLiteral("viewer start"));
  auto request = host->waitFor("request");
  if (!request) return {};
  if (!waitState(ViewerState::waitingApproval)) return {};
  return qstr((*request)["sid"].get<std::string>());
}

QString ViewerSessionTest::connectSession(int videoWidth, bool fileOnly) {
  const QString sid = requestSession(std::nullopt, fileOnly);
  if (sid.isEmpty()) return {};
  host->accept(sid);
  // A file-only session always gets an offer without video, whatever width was asked for.
  host->offer(sid, fileOnly ? 0 : videoWidth);
  if (!waitState(ViewerState::connected)) return {};
  return sid;
}

bool ViewerSessionTest::waitState(ViewerState state) {
  const bool reached = waitUntil([&] { return viewer->state() == state; });
  // States are printed as integers, together with the viewer's error text, to show where the
  // session stopped.
  if (!reached)
    ADD_FAILURE() << "viewer state " << static_cast<int>(viewer->state()) << ", wanted " << static_cast<int>(state)
                  << "; error: " << viewer->error().value_or(QString()).toStdString();
  return reached;
}

FakePeerConnection* ViewerSessionTest::viewerPc() const {
  return qobject_cast<FakePeerConnection*>(viewer->peerConnection());
}

}  // namespace kelo::test
