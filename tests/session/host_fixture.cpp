/*
 * Builds a HostSession over fakes for each test and gives tests short ways to drive it. SetUp
 * points Prefs at a file in the test's temporary folder, removes the stored host token and makes
 * the first session. makeSession copies the fixture's fields into the session's dependencies, and
 * newSession records what the session publishes into requests, cancelled and changes. The test
 * plays the signalling side through server: deliver queues a message, request and acceptNew wait
 * for what the session publishes, and connectViewer answers the host's offer from an in-memory
 * viewer. A test calls startReady before it asks or accepts, and calls connectViewer only after an
 * acceptance built a peer connection.
 */
#include "tests/session/host_fixture.h"

#include "app/platform/input_services.h"

#include "app/core/identity/credential_store.h"
#include "app/core/system/system_tools.h"
#include "base/prefs.h"
#include "tests/support/program_environment.h"

namespace kelo::test {

// This must run before any fixture is built. The fixture's server takes its certificate and key
// from testCertFile and testKeyFile, and both return empty strings while no TLS environment is
// installed.
void installHostTestEnvironment() {
  ProgramEnvironment::install(ProgramEnvironment::Tls::trusted);
  // A session asked to restart the computer runs this instead, however the
  // program was started.
  SystemTools::setRestartCommand(harmlessRestart());
}

QStringList harmlessRestart() { return {QStringLiteral("true")}; }
// The static string is reassigned on every call, so the returned reference stays valid and
// reflects the environment at the latest call.
const QString& testCertFile() {
  static QString f;
  f = ProgramEnvironment::tls() ? ProgramEnvironment::tls()->certFile() : QString();
  return f;
}
const QString& testKeyFile() {
  static QString f;
  f = ProgramEnvironment::tls() ? ProgramEnvironment::tls()->keyFile() : QString();
  return f;
}

HostSession::Timings HostSessionTest::shortTimings() {
  HostSession::Timings t;
  t.connectRetry = std::chrono::milliseconds(100);
  t.reconnect = std::chrono::milliseconds(100);
  t.captureLimit = std::chrono::milliseconds(5000);
  t.lockPoll = std::chrono::milliseconds(20);
  t.unlockSettle = std::chrono::milliseconds(10);
  t.clipboardPoll = std::chrono::milliseconds(20);
  t.restartDelay = std::chrono::milliseconds(10);
  return t;
}

// The ASSERTs stop SetUp before any session exists. A fresh preferences file and no stored token
// make the first registration carry a null id and a null token.
void HostSessionTest::SetUp() {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(server.listening());
  Prefs::useFile(dir.filePath(QStringLiteral("prefs.ini")));
  runTask(CredentialStore::remove(QStringLiteral("host.token")));
  newSession();
}

void HostSessionTest::TearDown() {
  session.reset();
  viewer.reset();
  Prefs::useFile({});
}

std::unique_ptr<HostSession> HostSessionTest::makeSession() {
  HostSession::Dependencies deps;
  // Keeps a plain pointer to the client it makes so deliver can poll it. The session owns the
  // client through the returned unique_ptr.
  deps.signalClient = [this] {
    SignalClient::Options o;
    o.url = server.url();
    o.nowMs = [] { return qint64(0); };  // always busy: polls every 250 ms
    auto c = std::make_unique<SignalClient>(o);
    client = c.get();
    return c;
  };
  deps.capture = capture.get();
  deps.clipboard = clipboard;
  deps.clock = clock;
  deps.reportUsage = [this](std::chrono::milliseconds d) { usage.push_back(d); };
  deps.files.folders.downloads = dir.filePath(QStringLiteral("Downloads"));
  // Timings and clock are copied from the fixture here, so changing either field affects only a
  // session made afterwards.
  deps.timings = timings;
  return std::make_unique<HostSession>(std::move(deps));
}

// The old session is deleted before the new one is made. The recorded requests, cancellations and
// change count are not cleared, so they keep adding up across sessions.
void HostSessionTest::newSession() {
  session.reset();
  session = makeSession();
  QObject::connect(session.get(), &HostSession::requests, [this](const IncomingRequest& r) { requests.push_back(r); });
  QObject::connect(session.get(), &HostSession::cancelledRequests, [this](const QString& sid) { cancelled << sid; });
  QObject::connect(session.get(), &HostSession::changed, [this] { ++changes; });
}

std::shared_ptr<ManualClock> HostSessionTest::useManualClock() {
  auto manual = std::make_shared<ManualClock>();
  clock = manual;
  newSession();
  return manual;
}

void HostSessionTest::programRoundTrip() {
  const int before = program.count("focus");
  runTask(InputServices::channel().bringToFront());
  ASSERT_EQ(program.count("focus"), before + 1);
}

void HostSessionTest::startReady() {
  runTask(session->start(QStringLiteral("Ofis")));
  ASSERT_TRUE(waitSent("register"));
  deliver(Json{{"t", "registered"}, {"id", "123456789"}, {"token", "tok-1"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
}

void HostSessionTest::deliver(const Json& message) {
  server.push(message);
  // Until the session has made its client, the message only waits on the server for the client's
  // own poll.
  if (client) client->pollNow();
}

IncomingRequest HostSessionTest::request(const QString& sid, bool fileOnly) {
  Json auth = Json::object();
  auth["dev"] = "viewer-key";
  // The mode key is added only for a file-only request. Without it the session treats the request
  // as a normal one.
  if (fileOnly) auth["mode"] = "file";
  const size_t before = requests.size();
  deliver(Json{{"t", "request"}, {"sid", sstr(sid)}, {"viewerName", "Dizüstü"}, {"auth", auth}});
  // Compares against the size before delivery so an earlier request is never taken for this one.
  // On a timeout the test records a failure and gets an empty request.
  if (!waitUntil([&] { return requests.size() > before; })) {
    ADD_FAILURE() << "no request published";
    return {};
  }
  return requests.back();
}

IncomingRequest HostSessionTest::acceptNew(const QString& sid, bool elevated) {
  IncomingRequest r = request(sid);
  runTask(session->accept(r, elevated));
  return r;
}

namespace {
// The flag is shared so it outlives the caller's frame. It turns true whether accept returned or
// threw, and an exception is recorded as a test failure instead of leaving the coroutine.
QCoro::Task<> acceptAndFlag(QPointer<HostSession> session, IncomingRequest request, bool elevated,
                            std::shared_ptr<bool> done) {
  try {
    co_await session->accept(std::move(request), elevated);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "accept failed: " << e.what();
  }
  *done = true;
}
}  // namespace

std::shared_ptr<bool> HostSessionTest::acceptInBackground(const IncomingRequest& request, bool elevated) {
  auto done = std::make_shared<bool>(false);
  // The task is not awaited. The returned flag is the only sign that the acceptance ended.
  acceptAndFlag(session.get(), request, elevated, done);
  return done;
}

std::optional<QString> HostSessionTest::runningSid() const {
  if (HostPeerSession* peer = session->peer()) return peer->sid();
  return std::nullopt;
}

// Needs a host connection that already has its local offer. The host's ctl channel is kept for
// controlSent. The answer reaches the host through the signalling server under the running
// session's ID, which must exist, and the wait ends once the viewer's ctl reports open.
void HostSessionTest::connectViewer() {
  FakePeerConnection* host = hostPc();
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->localDescription());
  hostCtl = host->channel(QStringLiteral("ctl"));
  viewer = std::make_unique<FakePeerConnection>(QVariantMap{});
  FakePeerFactory::join(*host, *viewer);
  runTask(viewer->setRemoteDescription(*host->localDescription()));
  auto answer = runTask(viewer->createAnswer());
  runTask(viewer->setLocalDescription(answer));
  Json data = Json::object();
  data["sdp"] = sstr(answer.sdp);
  data["type"] = "answer";
  deliver(Json{{"t", "signal"}, {"sid", sstr(*runningSid())}, {"data", data}});
  ASSERT_TRUE(waitUntil([&] {
    auto ctl = viewer->channel(QStringLiteral("ctl"));
    return ctl && ctl->readyState() == rtc::DataChannelState::open;
  }));
}

std::vector<Json> HostSessionTest::controlSent() const {
  std::vector<Json> out;
  // Empty until connectViewer kept a host channel. A text that does not parse stays in the list as
  // a null Json, so positions follow the order sent.
  if (!hostCtl) return out;
  for (const QString& text : hostCtl->sentTexts())
    out.push_back(parseJson(text.toStdString()).value_or(Json()));
  return out;
}

std::vector<Json> HostSessionTest::controlSentOfType(const char* type) const {
  std::vector<Json> out;
  for (const Json& m : controlSent())
    if (m.value("t", "") == type) out.push_back(m);
  return out;
}

void HostSessionTest::fromViewer(const QString& text, const char* label) {
  auto channel = viewer ? viewer->channel(QString::fromLatin1(label)) : nullptr;
  ASSERT_TRUE(channel);
  ASSERT_TRUE(channel->sendText(text));
}

bool HostSessionTest::waitSent(const char* type, size_t count) {
  // Counts everything the server received since its list was last cleared, so a count of 2 waits
  // for a second message of that type.
  return waitUntil([&] { return server.receivedOfType(type).size() >= count; });
}

}  // namespace kelo::test
