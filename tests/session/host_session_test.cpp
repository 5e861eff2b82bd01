// The host session over fakes: registration, requests, acceptance, the
// release of a session, capture, codecs and quality.
#include "app/core/session/host_session.h"

#include <QJsonDocument>

#include "app/core/identity/credential_store.h"
#include "app/core/session/host_admission.h"
#include "base/signal_or_gone.h"
#include "base/prefs.h"
#include "tests/session/host_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

namespace kelo::test {
namespace {

using rtc::DataChannelState;
using rtc::PeerConnectionState;

// Reads the id back from the preferences file that SetUp gave this test.
std::optional<QString> storedId() { return runTask(Prefs::instance())->getString(QStringLiteral("host.id")); }
// Reads under the key SetUp removes, so any value found here was stored during this test.
std::optional<QString> storedToken() { return runTask(CredentialStore::read(QStringLiteral("host.token"))); }

// Lets a test start a task without awaiting it and later wait on the flag, which turns true once
// the task has returned.
QCoro::Task<> flagWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

// --- registration ----------------------------------------------------------------

TEST_F(HostSessionTest, FirstRegistrationCarriesNullsAndStoresWhatTheServerAssigns) {
  // A fixture session has not been started yet, so it is offline.
  EXPECT_EQ(session->state(), HostState::offline);
  runTask(session->start(QStringLiteral("Ofis")));
  ASSERT_TRUE(waitSent("register"));
  // The dump is compared as text, so key order counts. The nulls for id and token count too,
  // because SetUp left neither stored.
  EXPECT_EQ(server.receivedOfType("register")[0].dump(), R"({"t":"register","id":null,"token":null,"name":"Ofis"})");
  EXPECT_EQ(session->state(), HostState::connecting);

  deliver(Json{{"t", "registered"}, {"id", "123456789"}, {"token", "tok-1"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  EXPECT_EQ(session->id(), QStringLiteral("123456789"));
  EXPECT_EQ(session->lastError(), std::nullopt);
  EXPECT_EQ(storedId(), QStringLiteral("123456789"));
  EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));

  // A later start of the program registers with what was stored.
  newSession();
  // Cleared so that index 0 is the second session's register, not the first one's.
  server.received.clear();
  runTask(session->start(QStringLiteral("Ofis")));
  ASSERT_TRUE(waitSent("register"));
  EXPECT_EQ(server.receivedOfType("register")[0].dump(),
            R"({"t":"register","id":"123456789","token":"tok-1","name":"Ofis"})");
  // A "registered" without a token keeps the stored one.
  deliver(Json{{"t", "registered"}, {"id", "123456789"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));
}

// start is called once while ready and once during a session. Neither call opens a new hello or
// sends a second register.
TEST_F(HostSessionTest, StartDoesNothingUnlessOffline) {
  startReady();
  const int hellos = server.hellos;
  runTask(session->start(QStringLiteral("Başka")));
  acceptNew(QStringLiteral("s1"));
  runTask(session->start(QStringLiteral("Başka")));
  EXPECT_EQ(server.hellos, hellos);
  EXPECT_EQ(server.receivedOfType("register").size(), 1u);
}

TEST_F(HostSessionTest, UnreachableServerIsRetriedUntilItAnswers) {
  // Every hello fails, so start ends with the connect error and the session keeps retrying on the
  // short connectRetry.
  server.refuseHello = true;
  std::vector<HostState> states;
  QObject scope;  // ends the connection before what it captures
  QObject::connect(session.get(), &HostSession::changed, &scope, [&] { states.push_back(session->state()); });
  runTask(session->start(QStringLiteral("Ofis")));
  // start returns after the first failed attempt, already back to offline with the error set.
  EXPECT_EQ(session->state(), HostState::offline);
  EXPECT_EQ(session->lastError(), QStringLiteral("Sunucuya bağlanılamadı"));
  // Retried on its own: connecting again, failing again.
  ASSERT_TRUE(waitUntil([&] { return std::count(states.begin(), states.end(), HostState::connecting) >= 3; }));
  // Once hellos succeed, the next retry registers, and the registered answer clears lastError.
  server.refuseHello = false;
  ASSERT_TRUE(waitSent("register"));
  deliver(Json{{"t", "registered"}, {"id", "123456789"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  EXPECT_EQ(session->lastError(), std::nullopt);
}

// Uses the standard Timings on a manual clock, so only advance moves the retries. The fields are
// set directly instead of through useManualClock because timings must also change before
// newSession.
TEST_F(HostSessionTest, StartAgainFiveSecondsAfterAFailedConnectAndTwoAfterALoss) {
  auto manual = std::make_shared<ManualClock>();
  clock = manual;
  timings = HostSession::Timings{};
  newSession();
  server.refuseHello = true;
  runTask(session->start(QStringLiteral("Ofis")));
  ASSERT_EQ(session->state(), HostState::offline);
  // 4999 ms after the failed connect nothing has happened. The 5000th millisecond starts the
  // retry, which the server refuses again.
  manual->advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(session->state(), HostState::offline);
  manual->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(session->state(), HostState::connecting);
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::offline; }));

  server.refuseHello = false;
  // The next retry comes another 5000 ms later, and this time it registers.
  manual->advance(std::chrono::milliseconds(5000));
  ASSERT_TRUE(waitSent("register"));
  deliver(Json{{"t", "registered"}, {"id", "123456789"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));

  // Failing polls mark the server as lost. The retry after a loss waits 2000 ms, traced here as
  // 1999 ms and then 1 ms.
  server.failPolls = true;
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::offline; }));
  server.failPolls = false;
  manual->advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(session->state(), HostState::offline);
  manual->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(session->state(), HostState::connecting);
  // A count of 2, because received was not cleared after the first register.
  ASSERT_TRUE(waitSent("register", 2));
}

TEST_F(HostSessionTest, DocumentedDelays) {
  // Default-constructed, unlike the fixture's shortTimings. The two retry delays are measured in
  // the test above instead.
  const HostSession::Timings t;
  EXPECT_EQ(t.captureLimit.count(), 15000);
  EXPECT_EQ(t.lockPoll.count(), 700);
  EXPECT_EQ(t.unlockSettle.count(), 800);
  EXPECT_EQ(t.clipboardPoll.count(), 700);
  EXPECT_EQ(t.restartDelay.count(), 600);
}

TEST_F(HostSessionTest, LostServerDuringASessionLeavesTheSessionRunning) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  connectViewer();
  ASSERT_EQ(session->state(), HostState::inSession);
  std::vector<HostState> notified;
  QObject scope;  // ends the connection before what it captures
  QObject::connect(session.get(), &HostSession::changed, &scope, [&] { notified.push_back(session->state()); });

  // While in session, the loss moves the state to offline but emits no changed signal, and the
  // peer connection and capture are left alone.
  server.failPolls = true;
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::offline; }));
  EXPECT_TRUE(notified.empty()) << "offline is not announced while a session runs";
  server.failPolls = false;
  ASSERT_TRUE(waitUntil([&] { return server.receivedOfType("register").size() == 2; }));
  // By the time the second register arrives, only the return to connecting has been announced.
  EXPECT_EQ(notified, std::vector<HostState>{HostState::connecting});
  // The re-register carries the id the server assigned earlier.
  EXPECT_EQ(server.receivedOfType("register")[1].value("id", ""), "123456789");
  deliver(Json{{"t", "registered"}, {"id", "123456789"}});
  // A registered answer during a session returns the state to inSession, not ready.
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::inSession; }));
  EXPECT_EQ(runningSid(), QStringLiteral("s1"));
  EXPECT_FALSE(hostPc()->closed());
  EXPECT_EQ(capture->running(), 1);
}

TEST_F(HostSessionTest, LostServerWithoutASessionIsAnnounced) {
  startReady();
  std::vector<HostState> notified;
  QObject scope;  // ends the connection before what it captures
  QObject::connect(session.get(), &HostSession::changed, &scope, [&] { notified.push_back(session->state()); });
  // Without a session the loss is announced, and offline is the first state reported.
  server.failPolls = true;
  ASSERT_TRUE(waitUntil([&] { return !notified.empty(); }));
  EXPECT_EQ(notified.front(), HostState::offline);
  server.failPolls = false;
  ASSERT_TRUE(waitUntil([&] { return server.receivedOfType("register").size() == 2; }));
  deliver(Json{{"t", "registered"}, {"id", "123456789"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
}

// The network drops while the approval dialog is open, and the user approves:
// the session runs without the server, and the host still finds the server
// again, whether it comes back during the session or after it.
TEST_F(HostSessionTest, AServerLostWhileARequestWaitsIsFoundAgain) {
  for (const bool backDuringTheSession : {true, false}) {
    SCOPED_TRACE(backDuringTheSession ? "back during the session" : "back after the session");
    // The session's retries wait on a clock the test moves, so none is under
    // way when the acceptance ends.
    const auto manual = useManualClock();
    server.received.clear();
    startReady();
    const IncomingRequest asked = request(QStringLiteral("s1"));
    // Refused hellos make every retry fail, and failed polls make the session notice the loss.
    server.refuseHello = true;
    server.failPolls = true;
    ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::offline; }));
    // Advancing by reconnect starts the first retry after the loss. The wait confirms that retry
    // failed with the connect error.
    manual->advance(timings.reconnect);
    ASSERT_TRUE(waitUntil([&] {
      return session->state() == HostState::offline && session->lastError() == QStringLiteral("Sunucuya bağlanılamadı");
    })) << "the first retry failed as well";
    // Accepting needs no server: the session runs even though the host is offline.
    runTask(session->accept(asked));
    ASSERT_EQ(session->state(), HostState::inSession);
    server.refuseHello = false;
    server.failPolls = false;
    if (backDuringTheSession) {
      // connectRetry after the failed retry brings the next attempt, which is now answered.
      manual->advance(timings.connectRetry);
      ASSERT_TRUE(waitSent("register", 2)) << "registers again while the session runs";
      deliver(Json{{"t", "registered"}, {"id", "123456789"}});
      ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::inSession && !session->lastError(); }));
      runTask(session->stopSession());
      // The server was reached again during the session, so stopping the session leaves the host
      // ready.
      EXPECT_EQ(session->state(), HostState::ready);
    } else {
      runTask(session->stopSession());
      EXPECT_EQ(session->state(), HostState::offline) << "not reachable, so not ready";
      // Only the next retry, connectRetry later, registers again.
      manual->advance(timings.connectRetry);
      ASSERT_TRUE(waitSent("register", 2)) << "registers again after the session";
      deliver(Json{{"t", "registered"}, {"id", "123456789"}});
      ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
    }
  }
}

// --- signalling messages -------------------------------------------------------

TEST_F(HostSessionTest, RequestsArePublishedWithTheReadersDefaults) {
  startReady();
  struct Case {
    const char* name;
    Json message;
    IncomingRequest expected;
  };
  // Each expected value lists the file-only flag first, then sid, viewerName, and the auth's dev
  // and pw. Absent fields become "Misafir" and empty strings, and only the exact string "file"
  // marks a file-only request.
  const Case cases[] = {
      {"bare", Json{{"t", "request"}, {"sid", "a"}}, {false, "a", "Misafir", "", ""}},
      {"full", Json{{"t", "request"}, {"sid", "b"}, {"viewerName", "Ev"}, {"auth", {{"dev", "K"}, {"pw", "P"}, {"mode", "file"}}}},
       {true, "b", "Ev", "K", "P"}},
      {"mode in other case", Json{{"t", "request"}, {"sid", "c"}, {"auth", {{"mode", "File"}}}}, {false, "c", "Misafir", "", ""}},
      {"mode not a string", Json{{"t", "request"}, {"sid", "d"}, {"auth", {{"mode", 1}}}}, {false, "d", "Misafir", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each case so that front holds this case's request.
    requests.clear();
    deliver(c.message);
    ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }));
    EXPECT_EQ(requests.front(), c.expected);
  }
}

TEST_F(HostSessionTest, AMalformedMessageDoesNotStopTheOnesAfterIt) {
  startReady();
  // A non-string sid, a non-string id and an unknown type are each dropped without stopping the
  // queue. The id stays the one registered earlier.
  deliver(Json{{"t", "request"}, {"sid", 5}});
  deliver(Json{{"t", "registered"}, {"id", 123}});
  deliver(Json{{"t", "whatever"}});
  deliver(Json{{"t", "request"}, {"sid", "ok"}});
  ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }));
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].sid, QStringLiteral("ok"));
  EXPECT_EQ(session->id(), QStringLiteral("123456789"));
}

TEST_F(HostSessionTest, EndedForAnotherSidWithdrawsARequest) {
  startReady();
  // An ended for a sid that is not running is published as a cancelled request, even one the
  // session never saw.
  deliver(Json{{"t", "ended"}, {"sid", "old"}, {"reason", "bye"}});
  ASSERT_TRUE(waitUntil([&] { return cancelled.size() == 1; }));
  EXPECT_EQ(cancelled, QStringList{QStringLiteral("old")});

  acceptNew(QStringLiteral("s1"));
  // During session s1, an end for another sid cancels only that sid, and s1 keeps running.
  deliver(Json{{"t", "ended"}, {"sid", "other"}});
  ASSERT_TRUE(waitUntil([&] { return cancelled.size() == 2; }));
  EXPECT_EQ(runningSid(), QStringLiteral("s1"));
  EXPECT_EQ(session->state(), HostState::inSession);
}

// The admission reads the trust store and brings the window forward before it
// asks; a request the server withdraws meanwhile is never put to the user.
TEST_F(HostSessionTest, ARequestWithdrawnBeforeTheQuestionIsNeverAsked) {
  for (const bool whileBringingForward : {false, true}) {
    SCOPED_TRACE(whileBringingForward ? "while the window is brought forward" : "while the trust store is read");
    newSession();
    startReady();
    program.clear();
    // With focus held, the admission stops while bringing the window forward. Otherwise it stops
    // inside isTrusted.
    if (whileBringingForward) program.hold = {"focus"};
    // The trust store answers for "s1" only once the gate is gone.
    QPointer<QObject> gate = new QObject;
    bool readStarted = false;
    HostAdmission::Dependencies deps;
    deps.isTrusted = [&](QString) -> QCoro::Task<bool> {
      readStarted = true;
      if (!whileBringingForward) co_await SignalOrGone(gate.data(), &QObject::destroyed);
      co_return false;
    };
    deps.checkPassword = [](QString) -> QCoro::Task<bool> { co_return false; };
    deps.trust = [](QString, QString) -> QCoro::Task<> { co_return; };
    // An admission over this session with fakes: the password never matches and trust does
    // nothing.
    HostAdmission admission(*session, deps);
    QStringList asked, withdrawn;
    QObject::connect(&admission, &HostAdmission::question, [&](const IncomingRequest& r) { asked << r.sid; });
    QObject::connect(&admission, &HostAdmission::withdrawn, [&](const QString& sid) { withdrawn << sid; });

    request(QStringLiteral("s1"));
    // Waits until the admission is suspended at the chosen step, and only then does the server
    // withdraw the request.
    if (whileBringingForward)
      ASSERT_TRUE(waitUntil([&] { return program.heldCalls() == 1; }));
    else
      ASSERT_TRUE(waitUntil([&] { return readStarted; }));
    deliver(Json{{"t", "ended"}, {"sid", "s1"}});
    ASSERT_TRUE(waitUntil([&] { return withdrawn == QStringList{QStringLiteral("s1")}; }));
    // Deleting the gate and answering the held call let the withdrawn admission resume, and it
    // must still not ask.
    delete gate.data();
    program.hold.clear();
    program.answerHeld();

    // A later request is asked about; by then the first one's decision is long over.
    request(QStringLiteral("s2"));
    // The s2 request reaches the question, and s1 never does.
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("s2")});
    // An answer for the withdrawn s1 leaves the host ready.
    runTask(admission.answer(QStringLiteral("s1"), true));
    EXPECT_EQ(session->state(), HostState::ready) << "an answer for the withdrawn request does nothing";
  }
}

TEST_F(HostSessionTest, SignalsForAnotherSidAreIgnored) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  // A candidate for s2 while s1 runs is dropped. Only s1's answer and its later candidate reach
  // the connection.
  deliver(Json{{"t", "signal"}, {"sid", "s2"}, {"data", {{"candidate", "c"}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}}}});
  deliver(Json{{"t", "signal"}, {"sid", "s1"}, {"data", {{"sdp", "x"}, {"type", "answer"}}}});
  ASSERT_TRUE(waitUntil([&] { return !hostPc()->remoteHistory.isEmpty(); }));
  deliver(Json{{"t", "signal"}, {"sid", "s1"}, {"data", {{"candidate", "c1"}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}}}});
  ASSERT_TRUE(waitUntil([&] { return !hostPc()->addedCandidates.isEmpty(); }));
  ASSERT_EQ(hostPc()->addedCandidates.size(), 1);
  EXPECT_EQ(hostPc()->addedCandidates[0].candidate, QStringLiteral("c1"));
  // A null sdpMid arrives as no value.
  EXPECT_EQ(hostPc()->addedCandidates[0].sdpMid, std::nullopt);
  EXPECT_EQ(hostPc()->remoteHistory.size(), 1);
}

// --- acceptance ----------------------------------------------------------------

TEST_F(HostSessionTest, AcceptanceBuildsTheSessionInItsOrder) {
  // The scripted program reports autostart on, and the peer session takes that value over.
  program.autostart = true;
  startReady();
  const IncomingRequest r = acceptNew(QStringLiteral("s1"));
  EXPECT_EQ(session->state(), HostState::inSession);
  EXPECT_EQ(runningSid(), QStringLiteral("s1"));
  EXPECT_EQ(session->peerName(), QStringLiteral("Dizüstü"));
  EXPECT_FALSE(session->peer()->elevated());
  EXPECT_TRUE(session->peer()->autostart());

  // The lock was asked; the input follows the first display.
  EXPECT_EQ(program.count("screenLocked"), 1);
  // The input goes to display 101 at index 0, the first of the fake's two displays.
  ASSERT_EQ(program.count("setDisplay"), 1);
  EXPECT_EQ(program.callsOf("setDisplay")[0],
            engine::Value(engine::ValueMap{{"id", engine::Value("101")}, {"index", engine::Value(0)}}));
  // The first display at the preset's frame rate.
  ASSERT_EQ(capture->displayRequests.size(), 1);
  // The capture asks for exactly display 101, at the default preset's 60 frames per second and
  // with no audio.
  const QVariantMap video = capture->displayRequests[0].value(QStringLiteral("video")).toMap();
  EXPECT_EQ(video.value(QStringLiteral("deviceId")).toMap().value(QStringLiteral("exact")).toString(), QStringLiteral("101"));
  EXPECT_EQ(video.value(QStringLiteral("mandatory")).toMap().value(QStringLiteral("frameRate")).toDouble(), 60.0);
  EXPECT_EQ(capture->displayRequests[0].value(QStringLiteral("audio")).toBool(), false);
  EXPECT_EQ(session->peer()->screens().size(), 2);
  EXPECT_EQ(session->peer()->captureWidth(), 2560);

  FakePeerConnection* pc = hostPc();
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->configuration().value(QStringLiteral("bundlePolicy")).toString(), QStringLiteral("max-bundle"));
  EXPECT_TRUE(pc->configuration().value(QStringLiteral("iceServers")).toList().isEmpty()) << "no STUN in tests";
  // Video track, H.264 first, speed on a 2560-pixel display.
  ASSERT_EQ(pc->senders.size(), 1);
  EXPECT_EQ(pc->senders[0]->track()->kind(), QStringLiteral("video"));
  ASSERT_EQ(pc->transceivers.size(), 1);
  ASSERT_FALSE(pc->transceivers[0]->codecPreferences.isEmpty());
  EXPECT_EQ(pc->transceivers[0]->codecPreferences[0].mimeType, QStringLiteral("video/H264"));
  // The preset's limits reach the sender as 12000000 bit/s and 60 fps. The 2560-pixel display is
  // scaled down by 2560 / 1920, about 1.333, to a width of 1920.
  const rtc::RtpParameters p = pc->senders[0]->getParameters();
  EXPECT_EQ(p.degradationPreference, QStringLiteral("maintain-framerate"));
  ASSERT_EQ(p.encodings.size(), 1);
  EXPECT_EQ(p.encodings[0].maxBitrate, 12000000);
  EXPECT_EQ(p.encodings[0].maxFramerate, 60.0);
  EXPECT_DOUBLE_EQ(*p.encodings[0].scaleResolutionDownBy, 2560.0 / 1920.0);
  // The three channels in order with their options.
  ASSERT_EQ(pc->channels.size(), 3);
  EXPECT_EQ(pc->channels[0]->label(), QStringLiteral("mv"));
  EXPECT_FALSE(pc->channels[0]->ordered());
  EXPECT_EQ(pc->channels[0]->maxRetransmits(), 0);
  EXPECT_EQ(pc->channels[1]->label(), QStringLiteral("ctl"));
  EXPECT_TRUE(pc->channels[1]->ordered());
  EXPECT_EQ(pc->channels[1]->maxRetransmits(), -1);
  EXPECT_EQ(pc->channels[2]->label(), QStringLiteral("file"));
  EXPECT_EQ(pc->channels[2]->protocol(), QStringLiteral("sctp"));

  // "accept", then the adjusted offer, exactly as set locally.
  ASSERT_TRUE(waitSent("signal"));
  // accept goes out before the offer. The offer sent is the SDP set locally, start-bitrate line
  // included, and sdp is the first key of data.
  EXPECT_EQ(server.receivedOfType("accept")[0].dump(), R"({"t":"accept","sid":"s1"})");
  const Json offer = server.receivedOfType("signal")[0];
  EXPECT_EQ(offer["sid"], "s1");
  EXPECT_EQ(offer["data"]["type"], "offer");
  const QString sdp = qstr(offer["data"]["sdp"]);
  EXPECT_TRUE(sdp.contains(QLatin1String("x-google-start-bitrate=6000")));
  EXPECT_EQ(pc->localDescription()->sdp, sdp);
  EXPECT_EQ(offer["data"].begin().key(), "sdp");

  // Candidates go out with the accepted sid; the end of gathering does not.
  pc->emitIceCandidate(rtc::IceCandidate{QStringLiteral("candidate:1"), QStringLiteral("0"), 0});
  // An empty candidate marks the end of gathering and is not forwarded. The processEvents below
  // gives a wrongly sent third signal the chance to show up.
  pc->emitIceCandidate(rtc::IceCandidate{});
  ASSERT_TRUE(waitSent("signal", 2));
  EXPECT_EQ(server.receivedOfType("signal")[1].dump(),
            R"({"t":"signal","sid":"s1","data":{"candidate":"candidate:1","sdpMid":"0","sdpMLineIndex":0}})");
  QCoreApplication::processEvents();
  EXPECT_EQ(server.receivedOfType("signal").size(), 2u);
}

TEST_F(HostSessionTest, LockedScreenRefusesARequestThatIsNotElevated) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  // Only the second request meets the locked screen. Since it is not elevated it is rejected with
  // reason locked, and s1 keeps running with its single capture.
  program.screenLocked = true;
  const IncomingRequest second = request(QStringLiteral("s2"));
  runTask(session->accept(second));
  ASSERT_TRUE(waitSent("reject"));
  EXPECT_EQ(server.receivedOfType("reject")[0].dump(), R"({"t":"reject","sid":"s2","reason":"locked"})");
  EXPECT_EQ(server.receivedOfType("accept").size(), 1u);
  EXPECT_TRUE(server.receivedOfType("bye").empty()) << "the running session goes on";
  EXPECT_EQ(runningSid(), QStringLiteral("s1"));
  EXPECT_EQ(capture->displayRequests.size(), 1);
}

TEST_F(HostSessionTest, RejectCarriesNoReason) {
  startReady();
  // A plain reject sends no reason, and the host stays ready.
  session->reject(request(QStringLiteral("s1")));
  ASSERT_TRUE(waitSent("reject"));
  EXPECT_EQ(server.receivedOfType("reject")[0].dump(), R"({"t":"reject","sid":"s1"})");
  EXPECT_EQ(session->state(), HostState::ready);
}

TEST_F(HostSessionTest, FileOnlyRequestNeitherAsksForTheLockNorCaptures) {
  // Even with the screen locked, a file-only acceptance never asks about the lock and captures
  // nothing. It has no video sender but still has all three channels.
  program.screenLocked = true;
  startReady();
  const IncomingRequest r = request(QStringLiteral("f1"), /*fileOnly=*/true);
  runTask(session->accept(r, /*elevated=*/true));
  EXPECT_EQ(program.count("screenLocked"), 0);
  EXPECT_TRUE(capture->displayRequests.isEmpty());
  EXPECT_EQ(session->state(), HostState::inSession);
  EXPECT_TRUE(session->peer()->fileOnly());
  EXPECT_FALSE(session->peer()->elevated()) << "a file-only session is never elevated";
  EXPECT_FALSE(session->peer()->locked());
  EXPECT_TRUE(hostPc()->senders.isEmpty());
  EXPECT_EQ(hostPc()->channels.size(), 3);
  ASSERT_TRUE(waitSent("signal"));
}

TEST_F(HostSessionTest, ASecondViewerEndsTheFirstWithByeBeforeItsAccept) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  QPointer<FakePeerConnection> first = hostPc();
  acceptNew(QStringLiteral("s2"));
  ASSERT_TRUE(waitSent("accept", 2));
  QStringList order;
  // Collects accept and bye in the order the server received them: s1 gets its bye before s2's
  // accept.
  for (const Json& m : server.received)
    if (m["t"] == "accept" || m["t"] == "bye") order << qstr(m["t"]) + QLatin1Char(':') + qstr(m["sid"]);
  EXPECT_EQ(order, (QStringList{"accept:s1", "bye:s1", "accept:s2"}));
  EXPECT_TRUE(first.isNull()) << "the first connection was closed and dropped";
  EXPECT_NE(hostPc(), nullptr);
  EXPECT_EQ(runningSid(), QStringLiteral("s2"));
  EXPECT_EQ(capture->running(), 1) << "the first session's capture was stopped";
}

TEST_F(HostSessionTest, CaptureFailureEndsTheNewSession) {
  startReady();
  // With capture failing, the acceptance ends its own session. It sends bye for s1 and sets the
  // error to "Ekran paylaşılamadı: " plus the failure text, and it builds no peer connection.
  capture->failCapture = QStringLiteral("display gone");
  acceptNew(QStringLiteral("s1"));
  ASSERT_TRUE(waitSent("bye"));
  EXPECT_EQ(server.receivedOfType("bye")[0]["sid"], "s1");
  EXPECT_EQ(session->lastError(), QStringLiteral("Ekran paylaşılamadı: display gone"));
  EXPECT_EQ(session->state(), HostState::ready);
  EXPECT_EQ(runningSid(), std::nullopt);
  EXPECT_EQ(hostPc(), nullptr) << "no peer connection was made";
}

TEST_F(HostSessionTest, ACaptureThatNeverStartsTimesOutAndIsStoppedWhenItDoes) {
  // A 100 ms limit makes the held capture time out. It is set before newSession because the
  // session copies timings when it is made.
  timings.captureLimit = std::chrono::milliseconds(100);
  newSession();
  startReady();
  capture->holdCapture = true;
  acceptNew(QStringLiteral("s1"));
  ASSERT_TRUE(waitSent("bye"));
  EXPECT_TRUE(session->lastError().value_or(QString()).startsWith(QStringLiteral("Ekran paylaşılamadı: ")))
      << session->lastError().value_or(QStringLiteral("none")).toStdString();
  EXPECT_EQ(session->state(), HostState::ready);
  // The capture finishing after the timeout yields one stream, which is stopped rather than used.
  capture->release();
  ASSERT_TRUE(waitUntil([&] { return capture->streams.size() == 1 && capture->running() == 0; }));
}

// The session ends (by the server, or from this side) while the acceptance
// waits for its capture: nothing of it may keep running.
TEST_F(HostSessionTest, SessionEndedWhileAcceptWaitsForTheCaptureLeavesNothingRunning) {
  // Both passes end the session while the acceptance waits for its capture. Each pass uses its own
  // sid.
  for (bool byServer : {true, false}) {
    SCOPED_TRACE(byServer ? "ended by the server" : "stopped from this side");
    newSession();
    startReady();
    capture->holdCapture = true;
    const QString sid = byServer ? QStringLiteral("e1") : QStringLiteral("e2");
    const IncomingRequest r = request(sid);
    auto done = acceptInBackground(r);
    // One waiting capture means the acceptance is suspended inside it.
    ASSERT_TRUE(waitUntil([&] { return capture->waiting == 1; }));
    if (byServer)
      deliver(Json{{"t", "ended"}, {"sid", sstr(sid)}, {"reason", "peer_left"}});
    else
      runTask(session->stopSession());
    ASSERT_TRUE(waitUntil([&] { return runningSid() == std::nullopt; }));
    // The held capture is released so the acceptance can resume. What it then gets must be
    // stopped, and no connection or signal may follow.
    capture->holdCapture = false;
    capture->release();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(capture->running(), 0);
    EXPECT_EQ(session->peer(), nullptr);
    EXPECT_EQ(hostPc(), nullptr) << "no peer connection was made";
    EXPECT_EQ(session->state(), HostState::ready);
    EXPECT_TRUE(server.receivedOfType("signal").empty());
  }
}

TEST_F(HostSessionTest, SessionEndedWhileAcceptAsksTheHostProgramStopsTheBuilding) {
  startReady();
  // Holding the autostart call suspends the acceptance while it is asking the host program.
  program.hold = {"autostart"};
  const IncomingRequest r = request(QStringLiteral("s1"));
  auto done = acceptInBackground(r);
  ASSERT_TRUE(waitUntil([&] { return program.heldCalls() == 1; }));
  deliver(Json{{"t", "ended"}, {"sid", "s1"}});
  ASSERT_TRUE(waitUntil([&] { return runningSid() == std::nullopt; }));
  program.answerHeld();
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  EXPECT_EQ(capture->running(), 0);
  EXPECT_EQ(session->peer(), nullptr);
  EXPECT_EQ(hostPc(), nullptr);
  EXPECT_EQ(session->state(), HostState::ready);
}

// --- the end of a session --------------------------------------------------------

TEST_F(HostSessionTest, EndedForTheRunningSessionReleasesEverythingWithoutBye) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  connectViewer();
  // Privacy is turned on first so that the release has privacy to turn off.
  runTask(session->peer()->setPrivacy(true));
  ASSERT_TRUE(session->peer()->privacy());
  QPointer<FakePeerConnection> pc = hostPc();
  // Cleared so that the calls checked below are only the release's.
  program.clear();
  int readyNotices = 0;
  QObject scope;  // ends the connection before what it captures
  // Counts the changed notifications that see ready; the release must produce exactly one.
  QObject::connect(session.get(), &HostSession::changed, &scope, [&] { readyNotices += session->state() == HostState::ready; });

  deliver(Json{{"t", "ended"}, {"sid", "s1"}, {"reason", "bye"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  EXPECT_EQ(readyNotices, 1);
  // The server ended the session, so no bye is sent back.
  EXPECT_TRUE(server.receivedOfType("bye").empty());
  EXPECT_TRUE(pc.isNull()) << "the connection was closed and dropped";
  EXPECT_EQ(session->peer(), nullptr);
  EXPECT_EQ(capture->running(), 0);
  EXPECT_EQ(runningSid(), std::nullopt);
  EXPECT_EQ(session->peerName(), std::nullopt);
  // What the viewer held let go, privacy off, the overlay cleared, in this order.
  std::vector<std::string> methods;
  for (const auto& c : program.calls) methods.push_back(c.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"releaseInput", "privacy", "draw"}));
  EXPECT_EQ(program.callsOf("privacy")[0], engine::Value(engine::ValueMap{{"on", engine::Value(false)}}));
  EXPECT_EQ(program.callsOf("draw")[0], engine::Value(engine::ValueMap{{"t", engine::Value("drawClear")}}));
  // The viewer heard that privacy went off.
  const auto states = controlSentOfType("privacyState");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().dump(), R"({"t":"privacyState","on":false,"ok":true})");
}

TEST_F(HostSessionTest, FailedOrClosedConnectionEndsTheSessionOnlyWhenItIsTheCurrentOne) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  FakePeerConnection* first = hostPc();
  // While the first session is being released for the second viewer, its
  // connection reports that it closed: that ends nothing more.
  program.hold = {"draw"};
  // With draw, the last call of a release, held, the first session stays half released while the
  // second acceptance waits.
  const IncomingRequest second = request(QStringLiteral("s2"));
  auto done = acceptInBackground(second);
  ASSERT_TRUE(waitUntil([&] { return program.heldCalls() == 1; }));
  // A closed report from the replaced connection during its release must not end the new session
  // or start a second release.
  Q_EMIT first->connectionStateChanged(PeerConnectionState::closed);
  QCoreApplication::processEvents();
  program.hold.clear();
  program.answerHeld();
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  EXPECT_EQ(runningSid(), QStringLiteral("s2"));
  EXPECT_EQ(session->state(), HostState::inSession);
  EXPECT_EQ(program.count("draw"), 1) << "one release";

  // Connecting, connected and disconnected leave the session running. Only failed ends it, and its
  // bye for s2 is the second bye after s1's.
  for (PeerConnectionState s : {PeerConnectionState::connecting, PeerConnectionState::connected,
                                PeerConnectionState::disconnected}) {
    hostPc()->setConnectionState(s);
    QCoreApplication::processEvents();
    EXPECT_EQ(runningSid(), QStringLiteral("s2"));
  }
  hostPc()->setConnectionState(PeerConnectionState::failed);
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  ASSERT_TRUE(waitSent("bye", 2));
  EXPECT_EQ(server.receivedOfType("bye")[1]["sid"], "s2");
}

// The viewer left and its session is still giving back what it took when
// the next viewer is accepted: the new session begins once the last one is gone.
TEST_F(HostSessionTest, AnAcceptanceDuringAReleaseWaitsForIt) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  // The s2 request is published before s1 ends, so it can be accepted during the release.
  const IncomingRequest second = request(QStringLiteral("s2"));
  program.hold = {"draw"};
  // With draw held, the release stops at its last call.
  deliver(Json{{"t", "ended"}, {"sid", "s1"}});
  ASSERT_TRUE(waitUntil([&] { return program.heldCalls() == 1; }));
  EXPECT_EQ(session->peer(), nullptr) << "over the moment it ended";
  auto done = acceptInBackground(second);
  // The round trip gives the background acceptance time to get as far as it can, and it must not
  // have sent accept yet.
  programRoundTrip();
  EXPECT_TRUE(server.receivedOfType("accept").size() == 1) << "the second viewer waits for the release";
  program.hold.clear();
  program.answerHeld();
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  EXPECT_EQ(runningSid(), QStringLiteral("s2"));
  EXPECT_EQ(session->state(), HostState::inSession);
  ASSERT_TRUE(waitSent("accept", 2));
  EXPECT_EQ(server.receivedOfType("accept")[1]["sid"], "s2");
}

TEST_F(HostSessionTest, StopSessionSaysByeAndReleases) {
  startReady();
  runTask(session->stopSession());
  // stopSession without a session reports no usage. With a session it reports once, sends bye,
  // stops the capture and drops the connection.
  EXPECT_TRUE(usage.empty()) << "no session, no usage report";
  acceptNew(QStringLiteral("s1"));
  runTask(session->stopSession());
  EXPECT_EQ(usage.size(), 1u) << "one usage report per session";
  EXPECT_EQ(session->state(), HostState::ready);
  ASSERT_TRUE(waitSent("bye"));
  EXPECT_EQ(server.receivedOfType("bye")[0].dump(), R"({"t":"bye","sid":"s1"})");
  EXPECT_EQ(capture->running(), 0);
  EXPECT_EQ(hostPc(), nullptr) << "the connection was closed and dropped";
}

TEST_F(HostSessionTest, DisposeDeliversTheByeBeforeTheClientCloses) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  // dispose sends the bye before it closes the client, so the server already has it when dispose
  // returns.
  runTask(session->dispose());
  EXPECT_EQ(server.receivedOfType("bye").size(), 1u) << "the bye left before the client closed";
  EXPECT_FALSE(client->isOpen());
  EXPECT_EQ(capture->running(), 0);
  EXPECT_EQ(hostPc(), nullptr);
  session.reset();
}

// --- capture, quality and display switch ----------------------------------------

TEST_F(HostSessionTest, QualityPresetAppliesToTheSenderAndStaysForTheNextSession) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  connectViewer();
  // Saver lowers the sender to 2500000 bit/s and 30 fps and scales by 2.0. It also tells the
  // viewer through screens, with q set to saver.
  runTask(session->peer()->setQuality(QualityMode::saver));
  const rtc::RtpParameters p = hostPc()->senders[0]->getParameters();
  EXPECT_EQ(p.encodings[0].maxBitrate, 2500000);
  EXPECT_EQ(p.encodings[0].maxFramerate, 30.0);
  EXPECT_DOUBLE_EQ(*p.encodings[0].scaleResolutionDownBy, 2.0);
  EXPECT_EQ(p.degradationPreference, QStringLiteral("maintain-framerate"));
  ASSERT_FALSE(controlSentOfType("screens").empty());
  EXPECT_EQ(controlSentOfType("screens").back()["q"], "saver");

  // Quality switches the degradation preference to balanced and sends full resolution, scale 1.0.
  runTask(session->peer()->setQuality(QualityMode::quality));
  EXPECT_EQ(hostPc()->senders[0]->getParameters().degradationPreference, QStringLiteral("balanced"));
  EXPECT_DOUBLE_EQ(*hostPc()->senders[0]->getParameters().encodings[0].scaleResolutionDownBy, 1.0);

  // The session keeps saver, set last, for the next acceptance: both its sender and its capture
  // request at 30 fps.
  runTask(session->peer()->setQuality(QualityMode::saver));
  runTask(session->stopSession());
  acceptNew(QStringLiteral("s2"));
  EXPECT_EQ(session->quality(), QualityMode::saver);
  EXPECT_EQ(hostPc()->senders[0]->getParameters().encodings[0].maxBitrate, 2500000);
  const QVariantMap video = capture->displayRequests.last().value(QStringLiteral("video")).toMap();
  EXPECT_EQ(video.value(QStringLiteral("mandatory")).toMap().value(QStringLiteral("frameRate")).toDouble(), 30.0)
      << QJsonDocument::fromVariant(capture->displayRequests.last()).toJson().toStdString();
}

TEST_F(HostSessionTest, DisplaySwitchReplacesTheTrackWithoutRenegotiation) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  connectViewer();
  const int offers = hostPc()->offersCreated;
  auto sender = hostPc()->senders[0];
  const auto firstStream = session->peer()->screenStream();
  const auto firstTrack = firstStream->getVideoTracks()[0];

  // 0 is the current display, and 2, -1 and 99 fall outside the two displays, so none of these
  // replaces the stream.
  for (int ignored : {0, 2, -1, 99}) {
    runTask(session->peer()->switchScreen(ignored));
    EXPECT_EQ(session->peer()->screenStream(), firstStream) << ignored;
  }
  program.clear();
  // Switching to display 1 captures it anew and replaces the sender's track with no new offer. The
  // old track is ended, and only one capture runs.
  runTask(session->peer()->switchScreen(1));
  EXPECT_EQ(session->peer()->screenIndex(), 1);
  EXPECT_NE(session->peer()->screenStream(), firstStream);
  ASSERT_EQ(sender->replacedWith.size(), 1);
  EXPECT_EQ(sender->replacedWith[0], session->peer()->screenStream()->getVideoTracks()[0]);
  EXPECT_TRUE(firstTrack->ended());
  EXPECT_EQ(capture->running(), 1);
  // Display 1 is 1280 pixels wide, within 1920, so scaleResolutionDownBy is 1.0.
  EXPECT_EQ(session->peer()->captureWidth(), 1280);
  EXPECT_DOUBLE_EQ(*sender->getParameters().encodings[0].scaleResolutionDownBy, 1.0);
  // The input follows to display 102 at index 1.
  EXPECT_EQ(program.callsOf("setDisplay")[0],
            engine::Value(engine::ValueMap{{"id", engine::Value("102")}, {"index", engine::Value(1)}}));
  EXPECT_EQ(hostPc()->offersCreated, offers);
  EXPECT_EQ(controlSentOfType("screens").back()["cur"], 1);
}

// Two switches whose captures finish in the reverse order: the video follows
// the last one asked, as the input did when it began.
TEST_F(HostSessionTest, OfTwoDisplaySwitchesTheLastAskedWinsWhicheverFinishesFirst) {
  startReady();
  acceptNew(QStringLiteral("s1"));
  connectViewer();
  auto sender = hostPc()->senders[0];
  program.clear();
  capture->holdCapture = true;
  // before is the index of the first switch's capture request, and before + 1 is the second's.
  const int before = int(capture->displayRequests.size());
  auto firstDone = std::make_shared<bool>(false);
  auto lastDone = std::make_shared<bool>(false);
  flagWhenDone(session->peer()->switchScreen(1), firstDone);
  ASSERT_TRUE(waitUntil([&] { return capture->waiting == 1; }));
  flagWhenDone(session->peer()->switchScreen(0), lastDone);
  ASSERT_TRUE(waitUntil([&] { return capture->waiting == 2; }));
  // The second switch's capture finishes first, then the first switch's.
  capture->releaseRequest(before + 1);
  ASSERT_TRUE(waitUntil([&] { return *lastDone; }));
  capture->releaseRequest(before);
  ASSERT_TRUE(waitUntil([&] { return *firstDone; }));

  // The last switch asked, to display 0, keeps the video even though its capture finished first.
  EXPECT_EQ(session->peer()->screenIndex(), 0);
  const auto shown = session->peer()->screenStream()->getVideoTracks()[0];
  EXPECT_EQ(shown->getSettings().value(QStringLiteral("deviceId")).toString(), QStringLiteral("101"));
  ASSERT_FALSE(sender->replacedWith.isEmpty());
  EXPECT_EQ(sender->replacedWith.last(), shown);
  // setDisplay went out in the order the switches were asked, whatever order the captures finished
  // in.
  const auto displays = program.callsOf("setDisplay");
  ASSERT_EQ(displays.size(), 2);
  EXPECT_EQ(displays.back(), engine::Value(engine::ValueMap{{"id", engine::Value("101")}, {"index", engine::Value(0)}}));
  EXPECT_TRUE(waitUntil([&] { return capture->running() == 1; })) << "the overtaken capture is stopped";
  EXPECT_EQ(controlSentOfType("screens").back()["cur"], 0);
}

TEST_F(HostSessionTest, WithoutADisplayListTheStackChoosesTheDisplay) {
  // With no display list, the capture request holds only video: true, and the input is not pointed
  // at any display.
  capture->failList = true;
  startReady();
  acceptNew(QStringLiteral("s1"));
  EXPECT_TRUE(session->peer()->screens().isEmpty());
  ASSERT_EQ(capture->displayRequests.size(), 1);
  EXPECT_EQ(capture->displayRequests[0].value(QStringLiteral("video")).toBool(), true);
  EXPECT_EQ(program.count("setDisplay"), 0);
  EXPECT_EQ(session->state(), HostState::inSession);
}

// --- a session accepted on a locked screen ---------------------------------------

TEST_F(HostSessionTest, ElevatedRequestOnALockedScreenGetsVideoAfterTheUnlock) {
  // Lock polling runs on a manual clock, so each advance by lockPoll makes exactly one query.
  const auto manual = useManualClock();
  program.screenLocked = true;
  startReady();
  acceptNew(QStringLiteral("s1"), /*elevated=*/true);
  // Elevated on a locked screen, the session starts with no capture and no sender. It tells the
  // viewer it is locked and sends an empty list.
  EXPECT_TRUE(session->peer()->locked());
  EXPECT_TRUE(session->peer()->elevated());
  EXPECT_TRUE(capture->displayRequests.isEmpty());
  EXPECT_TRUE(hostPc()->senders.isEmpty());
  connectViewer();
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("screens").empty(); }));
  EXPECT_EQ(controlSentOfType("screens")[0]["locked"], true);
  EXPECT_EQ(controlSentOfType("screens")[0]["list"], Json::array());
  // The watch keeps asking while the screen stays locked.
  const int asked = program.count("screenLocked");
  for (int i = 1; i <= 3; ++i) {
    manual->advance(timings.lockPoll);
    ASSERT_TRUE(waitUntil([&] { return program.count("screenLocked") == asked + i; }));
    programRoundTrip();  // its answer is in: the next tick asks again
  }
  EXPECT_TRUE(capture->displayRequests.isEmpty());

  int changesBefore = changes;
  // Once a poll sees the screen unlocked, the host captures and adds a sender. It sends its new
  // offer over ctl as an sdp message, not through the signalling server.
  program.screenLocked = false;
  manual->advance(timings.lockPoll);
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("sdp").empty(); }));
  const Json offer = controlSentOfType("sdp")[0];
  EXPECT_EQ(offer["type"], "offer");
  EXPECT_TRUE(qstr(offer["sdp"]).contains(QLatin1String("x-google-start-bitrate")));
  EXPECT_EQ(hostPc()->localDescription()->sdp, qstr(offer["sdp"]));
  EXPECT_FALSE(session->peer()->locked());
  ASSERT_EQ(hostPc()->senders.size(), 1);
  EXPECT_EQ(capture->running(), 1);
  ASSERT_TRUE(waitUntil([&] { return controlSentOfType("screens").size() == 2; }));
  EXPECT_EQ(controlSentOfType("screens")[1]["locked"], false);
  EXPECT_EQ(controlSentOfType("screens")[1]["list"].size(), 2u);
  // The unlock is also announced to the session's own listeners through changed.
  EXPECT_GT(changes, changesBefore);
  // The watch stopped.
  const int after = program.count("screenLocked");
  // Three more poll periods pass with no query, which shows the watch has ended.
  manual->advance(timings.lockPoll * 3);
  programRoundTrip();
  EXPECT_EQ(program.count("screenLocked"), after);
}

// The displays of an earlier session are not a locked session's: it lists
// none, and a switch asked before its video starts captures nothing.
TEST_F(HostSessionTest, ALockedSessionAfterANormalOneListsAndSwitchesNoDisplay) {
  // The first session listed two displays, and the elevated session on a locked screen must not
  // take them over.
  startReady();
  acceptNew(QStringLiteral("s1"));
  connectViewer();
  ASSERT_EQ(session->peer()->screens().size(), 2);
  runTask(session->stopSession());
  program.screenLocked = true;
  acceptNew(QStringLiteral("s2"), /*elevated=*/true);
  connectViewer();
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("screens").empty(); }));
  EXPECT_TRUE(session->peer()->screens().isEmpty());
  EXPECT_EQ(controlSentOfType("screens")[0]["list"], Json::array());
  EXPECT_EQ(controlSentOfType("screens")[0]["cur"], 0);

  const auto captures = capture->displayRequests.size();
  program.clear();
  // A switch to display 1 is sent, then a ping. ctl is ordered, so the pong shows the switch was
  // handled first, and it captured nothing.
  fromViewer(QStringLiteral(R"({"t":"scr","i":1})"));
  fromViewer(QStringLiteral(R"({"t":"ping","ts":1})"));
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("pong").empty(); }));
  programRoundTrip();
  EXPECT_EQ(capture->displayRequests.size(), captures);
  EXPECT_EQ(program.count("setDisplay"), 0);
  EXPECT_TRUE(session->peer()->locked());
}

TEST_F(HostSessionTest, CaptureFailingAfterTheUnlockKeepsTheSessionWithoutVideo) {
  // No manual clock here: the lock watch polls every 20 ms of shortTimings on the standard clock.
  program.screenLocked = true;
  startReady();
  acceptNew(QStringLiteral("s1"), true);
  connectViewer();
  // Capture fails only once the unlock is seen. The session sends a notice, stays locked and in
  // session, and sends no offer.
  capture->failCapture = QStringLiteral("no display");
  program.screenLocked = false;
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("notice").empty(); }));
  EXPECT_EQ(controlSentOfType("notice")[0]["s"], "Kilit açıldı ama ekran paylaşılamadı: no display");
  EXPECT_TRUE(session->peer()->locked());
  EXPECT_EQ(session->state(), HostState::inSession);
  EXPECT_TRUE(controlSentOfType("sdp").empty());
}

TEST_F(HostSessionTest, SessionEndingDuringTheLockWatchStopsIt) {
  // The watch has asked at least twice when the session stops. After that no query follows, even
  // with the screen unlocked and three poll periods passed.
  const auto manual = useManualClock();
  program.screenLocked = true;
  startReady();
  acceptNew(QStringLiteral("s1"), true);
  connectViewer();
  manual->advance(timings.lockPoll);
  ASSERT_TRUE(waitUntil([&] { return program.count("screenLocked") >= 2; }));
  runTask(session->stopSession());
  programRoundTrip();
  const int asked = program.count("screenLocked");
  program.screenLocked = false;
  manual->advance(timings.lockPoll * 3);
  programRoundTrip();
  EXPECT_EQ(program.count("screenLocked"), asked);
  EXPECT_TRUE(capture->displayRequests.isEmpty());
}

}  // namespace
}  // namespace kelo::test
