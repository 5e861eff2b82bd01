// The viewer session over the real kelo-signal, against a host the test plays
// with in-memory peer connections.
#include "app/core/session/viewer_session.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include "app/core/protocol/control_messages.h"
#include "app/core/protocol/fast_start_sdp.h"
#include "app/core/identity/identity.h"
#include "app/core/protocol/input_msg.h"
#include "app/core/session/peer_setup.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_https_server.h"
#include "tests/viewer/bad_signalling.h"
#include "tests/viewer/viewer_fixture.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;
using rtc::PeerConnectionState;

// The second screen has no name, so the viewer's default name applies. "macs" mixes a string and a
// number, and the number must come through as the text "5".
Json screens(bool locked = false) {
  return Json{{"t", "screens"},
              {"cur", 1},
              {"list", Json::array({Json{{"i", 0}, {"name", "DP-1"}}, Json{{"i", 1}}})},
              {"q", "saver"},
              {"os", "macos"},
              {"macs", Json::array({"aa:bb", 5})},
              {"auto", true},
              {"priv", false},
              {"elev", true},
              {"locked", locked}};
}

// Yields the blocks one by one as a file's byte stream. The list is taken by value, so the blocks
// live as long as the generator.
FileTransfer::ByteStream blocksOf(QList<QByteArray> blocks) {
  for (QByteArray& block : blocks) co_yield block;
}

// --- the road to a session ---------------------------------------------------------

TEST_F(ViewerSessionTest, ReachesConnectedThroughTheServer) {
  QList<ViewerState> states;
  QObject scope;  // the listeners below go with the test body
  const QString id = host->registerHost();
  ASSERT_FALSE(id.isEmpty());
  viewer = makeViewer(id);
  QObject::connect(viewer.get(), &ViewerSession::changed, &scope, [&] {
    // Only changes of state are recorded, not every change signal. idle is never recorded, because
    // the listener only hears changes after start.
    if (states.isEmpty() || states.last() != viewer->state()) states << viewer->state();
  });
  EXPECT_EQ(viewer->state(), ViewerState::idle);
  spawn(viewer->start(), QStringLiteral("viewer start"));

  auto request = host->waitFor("request");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["viewerName"], "Dizüstü");
  EXPECT_EQ((*request)["auth"], (Json{{"dev", "VIEWER-DEVICE-KEY"}})) << "no password, not file-only";
  const QString sid = qstr((*request)["sid"].get<std::string>());
  ASSERT_TRUE(waitState(ViewerState::waitingApproval));
  EXPECT_EQ(viewer->sid(), sid);
  EXPECT_EQ(viewer->hostName(), QStringLiteral("Ofis"));
  EXPECT_EQ(viewer->peerConnection(), nullptr) << "no connection before the host accepts";

  host->accept(sid);
  host->offer(sid, 1280);
  ASSERT_TRUE(waitState(ViewerState::connected));
  // The session goes connecting → waitingApproval → connected, with no other state in between.
  EXPECT_EQ(states, (QList<ViewerState>{ViewerState::connecting, ViewerState::waitingApproval, ViewerState::connected}));

  FakePeerConnection* pc = viewerPc();
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->configuration(), PeerSetup::configuration());
  // The answer went out adjusted, and what was set locally is exactly what was sent.
  auto answer = host->waitFor("signal");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["data"]["type"], "answer");
  const QString sent = qstr((*answer)["data"]["sdp"].get<std::string>());
  // The answer on the wire is fastStartSdp applied to the fake's answer SDP, and it carries the
  // start bitrate checked on the next line.
  EXPECT_EQ(sent, fastStartSdp(FakePeerConnection::sampleSdp(QStringLiteral("answerer"))));
  EXPECT_TRUE(sent.contains(QStringLiteral("x-google-start-bitrate=6000")));
  ASSERT_TRUE(pc->localDescription());
  EXPECT_EQ(pc->localDescription()->sdp, sent);
  EXPECT_TRUE(viewer->remoteVideo()) << "the host's screen stream is shown";
  EXPECT_EQ(viewer->error(), std::nullopt);
}

TEST_F(ViewerSessionTest, RequestCarriesThePasswordProofAndTheFileMode) {
  struct Case {
    const char* name;
    std::optional<QString> password;
    bool fileOnly;
    Json auth;  // "pw" filled in below when a proof is expected
  };
  const QString id = host->registerHost();
  ASSERT_FALSE(id.isEmpty());
  // The cases are built after registration, because the password proof depends on the host ID. An
  // empty password gives the same auth as none at all.
  const Case cases[] = {
      {"no password", std::nullopt, false, Json{{"dev", "VIEWER-DEVICE-KEY"}}},
      {"empty password", QString(), false, Json{{"dev", "VIEWER-DEVICE-KEY"}}},
      {"password",
       QStringLiteral("gizli"),
       false,
       Json{{"dev", "VIEWER-DEVICE-KEY"}, {"pw", sstr(Identity::passwordProof(id, QStringLiteral("gizli")))}}},
      {"quick send", std::nullopt, true, Json{{"dev", "VIEWER-DEVICE-KEY"}, {"mode", "file"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = makeViewer(id, c.password, c.fileOnly);
    spawn(v->start(), QStringLiteral("viewer start"));
    // waitFor counts from the first event, so the running counter picks this viewer's request and
    // not an earlier one.
    auto request = host->waitFor("request", ++n);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["auth"], c.auth);
    // Each viewer is disposed before the next one starts, so only one request is open at a time.
    v->dispose();
  }
}

TEST_F(ViewerSessionTest, RefusalsAndUnknownIdsEndWithTheirTexts) {
  struct Case {
    const char* name;
    std::optional<QString> reason;  // the host's reject reason; nullopt with unknownId
    bool unknownId;
    const char* text;
  };
  const Case cases[] = {
      {"refused by the user", std::nullopt, false, "Bağlantı isteği reddedildi"},
      {"locked screen", QStringLiteral("locked"), false,
       "Karşı bilgisayarın ekranı kilitli. macOS kilit ekranı şimdilik paylaşılamıyor; bilgisayar başındaki birinin "
       "oturumu açması gerekir."},
      {"unknown ID", std::nullopt, true, "Bilgisayar çevrimdışı ya da ID yanlış"},
  };
  const QString id = host->registerHost();
  ASSERT_FALSE(id.isEmpty());
  int requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unknown-ID case uses an ID that the host did not register, so no request reaches the
    // host and the server ends the session.
    viewer = makeViewer(c.unknownId ? QStringLiteral("999999999") : id);
    spawn(viewer->start(), QStringLiteral("viewer start"));
    if (!c.unknownId) {
      auto request = host->waitFor("request", ++requests);
      ASSERT_TRUE(request);
      // With no reason the viewer shows the plain refusal; the reason "locked" selects the
      // locked-screen text.
      host->reject(qstr((*request)["sid"].get<std::string>()), c.reason);
    }
    ASSERT_TRUE(waitState(ViewerState::ended));
    EXPECT_EQ(viewer->error(), QString::fromUtf8(c.text));
    EXPECT_TRUE(waitUntil([&] { return viewer->signalClient() == nullptr; })) << "the release closed the client";
    viewer.reset();
  }
  // Usage is reported only for a session that reached connected, and none of these did.
  EXPECT_TRUE(usage.empty()) << "no session became connected";
}

TEST_F(ViewerSessionTest, AnUnreachableServerEndsTheSession) {
  auto deps = dependencies();
  // The session's client factory is replaced with one that points at a URL where the connect
  // fails, so start() ends with the text for an unreachable server.
  deps.signalClient = [] {
    SignalClient::Options o;
    o.url = QUrl(QStringLiteral("https://127.0.0.1:9/signal.php"));
    return std::make_unique<SignalClient>(o);
  };
  viewer = std::make_unique<ViewerSession>(QStringLiteral("123456789"), QStringLiteral("Dizüstü"), std::nullopt,
                                           false, deps);
  spawn(viewer->start(), QStringLiteral("viewer start"));
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(viewer->error(), QStringLiteral("Sunucuya bağlanılamadı"));
}

// --- endings ---------------------------------------------------------------------

TEST_F(ViewerSessionTest, ReasonsForEachEnding) {
  struct Case {
    const char* name;
    Json message;
    const char* text;
  };
  const Case cases[] = {
      {"error offline", {{"t", "error"}, {"code", "offline"}}, "Bilgisayar çevrimdışı ya da ID yanlış"},
      {"error rate_limited", {{"t", "error"}, {"code", "rate_limited"}}, "Çok fazla deneme. Bir dakika sonra tekrar dene"},
      {"error rejected", {{"t", "error"}, {"code", "rejected"}}, "Bağlantı isteği reddedildi"},
      {"error peer_left", {{"t", "error"}, {"code", "peer_left"}}, "Karşı taraf ayrıldı"},
      {"error bye", {{"t", "error"}, {"code", "bye"}}, "Oturum kapatıldı"},
      {"error unknown", {{"t", "error"}, {"code", "busy"}}, "Hata: busy"},
      {"error number", {{"t", "error"}, {"code", 42}}, "Hata: 42"},
      {"error without code", {{"t", "error"}}, "Hata: null"},
      {"ended locked", {{"t", "ended"}, {"reason", "locked"}},
       "Karşı bilgisayarın ekranı kilitli. macOS kilit ekranı şimdilik paylaşılamıyor; bilgisayar başındaki birinin "
       "oturumu açması gerekir."},
      {"ended bye", {{"t", "ended"}, {"sid", "s"}, {"reason", "bye"}}, "Oturum kapatıldı"},
      {"ended peer_left", {{"t", "ended"}, {"reason", "peer_left"}}, "Karşı taraf ayrıldı"},
      {"ended without reason", {{"t", "ended"}, {"sid", "s"}}, "Oturum bitti"},
      {"ended null reason", {{"t", "ended"}, {"reason", nullptr}}, "Oturum bitti"},
      {"ended unknown reason", {{"t", "ended"}, {"reason", "other"}}, "Oturum bitti"},
      {"server lost", {{"t", "socket_closed"}}, "Sunucu bağlantısı koptu"},
  };
  // A fresh idle viewer gets each message straight through the probe, without any server. Known
  // codes and reasons map to their own texts. An unknown code is shown after "Hata: ", and a
  // missing code shows as "null". Unknown or missing "ended" reasons give "Oturum bitti".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = makeViewer(QStringLiteral("123456789"));
    runTask(ViewerSessionProbe::signal(*v, c.message));
    EXPECT_EQ(v->state(), ViewerState::ended);
    EXPECT_EQ(v->error(), QString::fromUtf8(c.text));
    // The first text stays.
    runTask(ViewerSessionProbe::signal(*v, Json{{"t", "ended"}, {"reason", "bye"}}));
    EXPECT_EQ(v->error(), QString::fromUtf8(c.text));
  }
  // Checks that the session's table of ending reasons has exactly six entries.
  EXPECT_EQ(ViewerSession::reasons().size(), 6);
}

TEST_F(ViewerSessionTest, AConnectedSessionIgnoresErrorsAndServerLossButEndsOnEnded) {
  ASSERT_FALSE(connectSession().isEmpty());
  // Once the session is connected, server errors and the loss of the signalling socket leave it
  // connected; only "ended" ends it.
  runTask(ViewerSessionProbe::signal(*viewer, Json{{"t", "error"}, {"code", "offline"}}));
  runTask(ViewerSessionProbe::signal(*viewer, Json{{"t", "socket_closed"}}));
  EXPECT_EQ(viewer->state(), ViewerState::connected);
  runTask(ViewerSessionProbe::signal(*viewer, Json{{"t", "ended"}, {"reason", "peer_left"}}));
  EXPECT_EQ(viewer->state(), ViewerState::ended);
  EXPECT_EQ(viewer->error(), QStringLiteral("Karşı taraf ayrıldı"));
}

TEST_F(ViewerSessionTest, ALatePendingNeverTakesAConnectedSessionBackToWaiting) {
  ASSERT_FALSE(connectSession().isEmpty());
  // A "pending" message after connected, or after the end, does not move the state back to
  // waitingApproval.
  runTask(ViewerSessionProbe::signal(*viewer, Json{{"t", "pending"}, {"sid", "again"}, {"hostName", "Ofis"}}));
  EXPECT_EQ(viewer->state(), ViewerState::connected);
  runTask(ViewerSessionProbe::signal(*viewer, Json{{"t", "ended"}, {"reason", "bye"}}));
  runTask(ViewerSessionProbe::signal(*viewer, Json{{"t", "pending"}, {"sid", "after"}, {"hostName", "Ofis"}}));
  EXPECT_EQ(viewer->state(), ViewerState::ended);
}

TEST_F(ViewerSessionTest, HostHangUpEndsAndReleasesTheSession) {
  const QString sid = connectSession();
  ASSERT_FALSE(sid.isEmpty());
  QPointer<FakePeerConnection> pc = viewerPc();
  // The 6 s on the manual clock between connected and the host's bye become the single usage
  // report checked below.
  clock->advance(6s);
  host->bye(sid);
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(viewer->error(), QStringLiteral("Oturum kapatıldı"));
  EXPECT_TRUE(waitUntil([&] { return viewer->signalClient() == nullptr; }));
  // The connection may already be deleted (the QPointer is then null); if it still exists it must
  // be closed.
  EXPECT_TRUE(!pc || pc->closed());
  EXPECT_EQ(viewer->peerConnection(), nullptr);
  // Any statistics, clipboard or move timer left running would keep a count above zero on the
  // manual clock.
  EXPECT_EQ(clock->armedTimers(), 0) << "statistics, clipboard and move timers stopped";
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0], 6s);
  // The page hangs up and disposes after an ending: still one report, the text stays.
  runTask(viewer->hangUp());
  viewer->dispose();
  EXPECT_EQ(usage.size(), 1u);
  EXPECT_EQ(viewer->error(), QStringLiteral("Oturum kapatıldı"));
}

TEST_F(ViewerSessionTest, ViewerHangUpSaysByeAndEndsWithoutAnError) {
  const QString sid = connectSession();
  ASSERT_FALSE(sid.isEmpty());
  clock->advance(5s);
  // A hang-up by the viewer sends "ended" with reason "bye" to the host and leaves the error
  // empty, so the page shows no failure.
  runTask(viewer->hangUp());
  EXPECT_EQ(viewer->state(), ViewerState::ended);
  EXPECT_EQ(viewer->error(), std::nullopt);
  auto ended = host->waitFor("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["sid"], sstr(sid));
  EXPECT_EQ((*ended)["reason"], "bye");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0], 5s);
}

TEST_F(ViewerSessionTest, HangUpBeforeThePendingSendsNoBye) {
  viewer = makeViewer(QStringLiteral("123456789"));
  // Before start there is no signalling client, so nothing is sent and no usage is reported.
  runTask(viewer->hangUp());
  EXPECT_EQ(viewer->state(), ViewerState::ended);
  EXPECT_EQ(viewer->error(), std::nullopt);
  EXPECT_EQ(viewer->signalClient(), nullptr);
  EXPECT_TRUE(usage.empty());
}

TEST_F(ViewerSessionTest, DisposeRightAfterHangUpStillDeliversTheBye) {
  const QString sid = connectSession();
  ASSERT_FALSE(sid.isEmpty());
  int changesAfterDispose = 0;
  // The hang-up is started but not awaited before the session is disposed and destroyed; the bye
  // must still reach the host.
  spawn(viewer->hangUp(), QStringLiteral("hang up"));
  viewer->dispose();
  // This listener is connected after dispose, so any change emitted later would be counted; the
  // count must stay 0.
  QObject::connect(viewer.get(), &ViewerSession::changed, [&] { ++changesAfterDispose; });
  EXPECT_EQ(viewer->remoteVideo(), nullptr);
  viewer.reset();  // the page is gone at once
  auto ended = host->waitFor("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["reason"], "bye");
  EXPECT_EQ(changesAfterDispose, 0);
}

TEST_F(ViewerSessionTest, DisposedWhileConnectingLeavesNothingBehind) {
  const QString id = host->registerHost();
  ASSERT_FALSE(id.isEmpty());
  // Each viewer is disposed right after start, three times, while its first exchange with the
  // server is still under way.
  for (int i = 0; i < 3; ++i) {
    viewer = makeViewer(id);
    spawn(viewer->start(), QStringLiteral("viewer start"));
    viewer->dispose();
    viewer.reset();
  }
  // The hellos come back to sessions that are gone; nothing more happens.
  QCoreApplication::processEvents();
  // None of the disposed sessions went on to make a peer connection.
  EXPECT_TRUE(peers.made.isEmpty());
}

// The user hangs up, or the page closes, while the first request to the server
// is still under way: the release cuts that request short, and the session
// ends as the hang-up it is, without a word to a page that is gone.
TEST_F(ViewerSessionTest, LeavingWhileTheServerIsFirstAskedStaysAHangUp) {
  // An HTTPS server with the test certificate that never answers keeps the first request pending
  // for as long as the test needs.
  ScriptedHttpsServer silent(SignalServerEnvironment::instance().tls().certFile(),
                             SignalServerEnvironment::instance().tls().keyFile());
  ASSERT_TRUE(silent.listening());
  silent.setHandler([](const ScriptedHttpsServer::Request&) { return std::nullopt; });  // never answers
  for (const bool dispose : {false, true}) {
    SCOPED_TRACE(dispose ? "dispose" : "hang-up");
    auto deps = dependencies();
    deps.signalClient = [&silent] {
      SignalClient::Options o;
      o.url = QUrl(silent.url());
      return std::make_unique<SignalClient>(o);
    };
    viewer = std::make_unique<ViewerSession>(QStringLiteral("123456789"), QStringLiteral("Dizüstü"), std::nullopt,
                                             false, deps);
    // The silent server is shared by both passes, so the request count is taken again as a new
    // baseline each time.
    const auto asked = silent.requests().size();
    spawn(viewer->start(), QStringLiteral("viewer start"));
    ASSERT_TRUE(waitUntil([&] { return silent.requests().size() > asked; })) << "the hello is under way";
    ASSERT_EQ(viewer->state(), ViewerState::connecting);
    if (dispose) {
      int heard = 0;
      QObject::connect(viewer.get(), &ViewerSession::changed, [&] { ++heard; });
      viewer->dispose();
      EXPECT_EQ(heard, 0) << "nothing is told during dispose";
      QCoreApplication::processEvents();
      EXPECT_EQ(heard, 0);
      // A dispose is not a failure: the state is not moved to ended and no error is set.
      EXPECT_NE(viewer->state(), ViewerState::ended) << "a disposed session is not failed";
      EXPECT_EQ(viewer->error(), std::nullopt);
      viewer.reset();
    } else {
      runTask(viewer->hangUp());
      EXPECT_EQ(viewer->state(), ViewerState::ended);
      EXPECT_EQ(viewer->error(), std::nullopt) << "a hang-up, not a server that cannot be reached";
    }
  }
}

// --- the peer connection ---------------------------------------------------------------

TEST_F(ViewerSessionTest, ConnectionTroubleIsANoticeAndFailureAnEnd) {
  ASSERT_FALSE(connectSession().isEmpty());
  // A disconnected connection only raises a notice and keeps the session connected.
  viewerPc()->setConnectionState(PeerConnectionState::disconnected);
  ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Bağlantı zayıfladı, yeniden bağlanılıyor…")); }));
  EXPECT_EQ(viewer->state(), ViewerState::connected);
  viewerPc()->setConnectionState(PeerConnectionState::failed);
  // A failed connection ends the session at once, without waiting on the event loop, and sets the
  // network text.
  EXPECT_EQ(viewer->state(), ViewerState::ended);
  EXPECT_EQ(viewer->error(), QStringLiteral("Doğrudan bağlantı kurulamadı (ağ engelliyor olabilir)"));
}

TEST_F(ViewerSessionTest, CandidatesTravelBothWaysAndEarlyOnesAreDropped) {
  auto early = makeViewer(QStringLiteral("123456789"));
  // A candidate that reaches an idle viewer is dropped: no connection is made and the state does
  // not move.
  runTask(ViewerSessionProbe::signal(
      *early, Json{{"t", "signal"}, {"sid", "s"}, {"data", {{"candidate", "c"}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}}}}));
  EXPECT_EQ(early->state(), ViewerState::idle);
  EXPECT_EQ(early->peerConnection(), nullptr);

  const QString sid = connectSession();
  ASSERT_FALSE(sid.isEmpty());
  viewerPc()->emitIceCandidate({QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 5000 typ host"), QStringLiteral("0"), 0});
  // An empty candidate marks the end of candidates; no signal is sent for it.
  viewerPc()->emitIceCandidate({std::nullopt, std::nullopt, std::nullopt});  // end of candidates: nothing sent
  host->pc()->emitIceCandidate({QStringLiteral("candidate:2 1 UDP 1 127.0.0.1 6000 typ host"), std::nullopt, std::nullopt});
  // The host's first "signal" event was the viewer's answer, so the second one is this candidate.
  auto fromViewer = host->waitFor("signal", 2);
  ASSERT_TRUE(fromViewer);
  EXPECT_EQ((*fromViewer)["sid"], sstr(sid));
  EXPECT_EQ((*fromViewer)["data"],
            (Json{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 5000 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
  ASSERT_TRUE(waitUntil([&] { return viewerPc()->addedCandidates.size() == 1; }));
  // A candidate from the host without sdpMid is added on the viewer's side with no mid.
  EXPECT_EQ(viewerPc()->addedCandidates[0].sdpMid, std::nullopt);
  // The clock is advanced and events are processed so that a late message for the end of
  // candidates would have had time to arrive.
  clock->advance(1s);
  QCoreApplication::processEvents();
  EXPECT_EQ(host->count("signal"), 2) << "no message for the end of candidates";
}

// --- control messages of the host --------------------------------------------------------

TEST_F(ViewerSessionTest, ScreensFillTheListsAndFlags) {
  ASSERT_FALSE(connectSession().isEmpty());
  host->sendCtl(screens());
  ASSERT_TRUE(waitUntil([&] { return viewer->screens().size() == 2; }));
  // The unnamed screen gets the name "Ekran".
  EXPECT_EQ(viewer->screens()[0], (ScreenInfo{0, QStringLiteral("DP-1")}));
  EXPECT_EQ(viewer->screens()[1], (ScreenInfo{1, QStringLiteral("Ekran")}));
  EXPECT_EQ(viewer->screenIndex(), 1);
  EXPECT_EQ(viewer->quality(), QualityMode::saver);
  EXPECT_EQ(viewer->os(), QStringLiteral("macos"));
  EXPECT_EQ(viewer->macs(), (QStringList{QStringLiteral("aa:bb"), QStringLiteral("5")}));
  EXPECT_TRUE(viewer->autostart());
  EXPECT_FALSE(viewer->privacy());
  EXPECT_TRUE(viewer->elevated());

  // Already connected: a locked flag changes only the lists and flags.
  Json locked = screens(true);
  locked["list"] = Json::array({Json{{"i", 3}, {"name", "X"}}});
  host->sendCtl(locked);
  ASSERT_TRUE(waitUntil([&] { return viewer->screens().size() == 1; }));
  // locked is not set by this message, and the state stays connected.
  EXPECT_FALSE(viewer->locked());
  EXPECT_EQ(viewer->state(), ViewerState::connected);

  // A list entry without "i" makes the whole message malformed.
  Json bad = screens();
  bad["list"] = Json::array({Json{{"name", "Y"}}});
  bad["cur"] = 0;
  // The malformed message is dropped as a whole. The following minimal message has no "q" or
  // "elev", so quality falls back to speed and elevated to false.
  host->sendCtl(bad);
  host->sendCtl(Json{{"t", "screens"}, {"cur", 0}, {"list", Json::array()}});
  // Waiting for the empty list shows that both messages were handled, in the order sent.
  ASSERT_TRUE(waitUntil([&] { return viewer->screens().isEmpty(); }));
  EXPECT_EQ(viewer->quality(), QualityMode::speed);
  EXPECT_FALSE(viewer->elevated());
}

TEST_F(ViewerSessionTest, PrivacyRestartNoticesAndChat) {
  ASSERT_FALSE(connectSession().isEmpty());
  viewer->setPrivacy(true);
  // setPrivacy only sends the request; the viewer's privacy flag follows the host's privacyState
  // report alone.
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "privacy").size() == 1; }));
  EXPECT_FALSE(viewer->privacy()) << "only the host's report switches it";
  host->sendCtl(Json{{"t", "privacyState"}, {"on", true}, {"ok", true}});
  ASSERT_TRUE(waitUntil([&] { return viewer->privacy(); }));
  // A report with "ok" false turns privacy off and raises the notice that it could not be enabled.
  host->sendCtl(Json{{"t", "privacyState"}, {"on", false}, {"ok", false}});
  ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Gizlilik modu bu bilgisayarda açılamadı")); }));
  EXPECT_FALSE(viewer->privacy());

  host->sendCtl(Json{{"t", "restarting"}, {"auto", true}});
  ASSERT_TRUE(waitUntil([&] { return viewer->restarting(); }));
  EXPECT_TRUE(viewer->autostart());
  // A notice from the host clears the restarting flag and is passed on to the page.
  host->sendCtl(Json{{"t", "notice"}, {"s", "Bilgisayar yeniden başlatılamadı (izin gerekebilir)"}});
  ASSERT_TRUE(waitUntil([&] { return !viewer->restarting(); }));
  ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Bilgisayar yeniden başlatılamadı (izin gerekebilir)")); }));

  // Chat text is trimmed, a line of only spaces is dropped, and a 5000-character line is cut to
  // 4000. pong and text that is not JSON add nothing to the chat.
  host->sendCtl(Json{{"t", "chat"}, {"s", "  merhaba  "}});
  host->sendCtl(Json{{"t", "chat"}, {"s", "   "}});
  host->sendCtl(Json{{"t", "chat"}, {"s", std::string(5000, 'a')}});
  host->sendCtl(Json{{"t", "pong"}, {"ts", 1}});
  ASSERT_TRUE(host->channel("ctl")->sendText(QStringLiteral("not json")));
  ASSERT_TRUE(waitUntil([&] { return viewer->chat().messages().size() == 2; }));
  EXPECT_EQ(viewer->chat().messages()[0].text(), QStringLiteral("merhaba"));
  EXPECT_FALSE(viewer->chat().messages()[0].mine());
  EXPECT_EQ(viewer->chat().messages()[1].text().size(), 4000);
  EXPECT_EQ(viewer->chat().unread(), 2);

  viewer->sendChat(QStringLiteral("  selam "));
  viewer->sendChat(QStringLiteral("   "));
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "chat").size() == 1; }));
  EXPECT_EQ(host->receivedOfType("ctl", "chat")[0], (Json{{"t", "chat"}, {"s", "selam"}}));
  ASSERT_EQ(viewer->chat().messages().size(), 3);
  EXPECT_TRUE(viewer->chat().messages()[2].mine());
  // The viewer's own line does not raise the unread count, which stays at the two lines from the
  // host.
  EXPECT_EQ(viewer->chat().unread(), 2);
}

// A line longer than the host keeps is cut before it goes, so that both logs
// show the same text.
TEST_F(ViewerSessionTest, ALongChatLineIsCutBeforeItGoes) {
  ASSERT_FALSE(connectSession().isEmpty());
  // 4100 copies of ğ between spaces are trimmed and then cut to 4000 characters. The limit counts
  // characters, although each ğ takes two bytes in UTF-8.
  viewer->sendChat(QStringLiteral("  ") + QString(4100, QChar(0x011F)) + QStringLiteral("  "));
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "chat").size() == 1; }));
  const QString sent = qstr(host->receivedOfType("ctl", "chat")[0]["s"].get<std::string>());
  EXPECT_EQ(sent, QString(4000, QChar(0x011F)));
  EXPECT_EQ(viewer->chat().messages().last().text(), sent);
}

TEST_F(ViewerSessionTest, ChatBeforeTheControlChannelIsDropped) {
  viewer = makeViewer(QStringLiteral("123456789"));
  // Without a control channel the line is dropped entirely, not even added to the viewer's own
  // log.
  viewer->sendChat(QStringLiteral("erken"));
  EXPECT_TRUE(viewer->chat().messages().isEmpty());
}

TEST_F(ViewerSessionTest, SessionOperationsWriteTheirMessages) {
  ASSERT_FALSE(connectSession().isEmpty());
  // Of the six operations only setQuality and selectScreen change the viewer's own state, so
  // exactly two change signals are expected.
  int before = changes;
  viewer->sendDraw(1, {0.1, 0.25}, 0xFF0000, false);
  viewer->sendDraw(1, {}, 0xFF0000, true);
  viewer->clearDrawing();
  viewer->restartRemote();
  viewer->setQuality(QualityMode::saver);
  viewer->selectScreen(1);
  EXPECT_EQ(viewer->quality(), QualityMode::saver);
  EXPECT_EQ(viewer->screenIndex(), 1);
  EXPECT_EQ(changes, before + 2);
  ASSERT_TRUE(waitUntil([&] { return host->received("ctl").size() >= 6; }));
  // The colour 0xFF0000 is written as 16711680, the draw width defaults to 5.0, and the messages
  // keep the order of the calls.
  const std::vector<Json> want{
      Json::parse(R"({"t":"draw","id":1,"pts":[0.1,0.25],"c":16711680,"w":5.0,"end":false})"),
      Json::parse(R"({"t":"draw","id":1,"pts":[],"c":16711680,"w":5.0,"end":true})"),
      Json{{"t", "drawClear"}},
      Json{{"t", "restart"}},
      Json{{"t", "q"}, {"m", "saver"}},
      Json{{"t", "scr"}, {"i", 1}},
  };
  EXPECT_EQ(host->received("ctl"), want);
  EXPECT_FALSE(viewer->restarting()) << "nothing changes until the host answers";
}

// --- input ---------------------------------------------------------------------------------

TEST_F(ViewerSessionTest, MovesAreCoalescedOntoMoveAndFlushedBeforeOtherInput) {
  ASSERT_FALSE(connectSession().isEmpty());
  // Twenty moves within one tick collapse into one "mm" on the "mv" channel, carrying the last
  // position: 20/40 = 0.5.
  for (int i = 1; i <= 20; ++i) viewer->sendMove(i / 40.0, 0.5);
  clock->advance(8ms);
  ASSERT_TRUE(waitUntil([&] { return host->received("mv").size() == 1; }));
  EXPECT_EQ(host->received("mv")[0], (Json{{"t", "mm"}, {"x", 0.5}, {"y", 0.5}}));

  // A pending move is sent on "ctl" just ahead of the next input, so the click lands where the
  // pointer was.
  viewer->sendMove(0.25, 0.75);
  viewer->sendInput(InputMsg::down(0));
  viewer->sendInput(InputMsg::up(0));
  viewer->sendInput(InputMsg::keyDown(225));
  viewer->sendInput(InputMsg::text(QStringLiteral("ğüş")));
  clock->advance(20ms);
  ASSERT_TRUE(waitUntil([&] { return host->received("ctl").size() == 5; }));
  const std::vector<Json> want{InputMsg::move(0.25, 0.75), InputMsg::down(0), InputMsg::up(0),
                               InputMsg::keyDown(225), InputMsg::text(QStringLiteral("ğüş"))};
  EXPECT_EQ(host->received("ctl"), want);
  // The move flushed onto "ctl" is not sent again on "mv" when the tick comes.
  EXPECT_EQ(host->received("mv").size(), 1u) << "the flushed move does not go out again";
}

// --- clipboard ---------------------------------------------------------------------------

TEST_F(ViewerSessionTest, ClipboardSyncBaselineEchoAndLimit) {
  clipboard->value = QStringLiteral("önceden");
  ASSERT_FALSE(connectSession().isEmpty());
  // The sync reads the clipboard every 700 ms; the first reading only sets the baseline, so
  // "önceden" is never sent.
  clock->advance(700ms);  // the first reading only sets the baseline
  clipboard->value = QStringLiteral("ikinci");
  clock->advance(700ms);
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "clip").size() == 1; }));
  EXPECT_EQ(host->receivedOfType("ctl", "clip")[0], (Json{{"t", "clip"}, {"s", "ikinci"}}));

  // From the host: onto the clipboard, and not sent back.
  host->sendCtl(Json{{"t", "clip"}, {"s", "uzaktan"}});
  ASSERT_TRUE(waitUntil([&] { return clipboard->value == QStringLiteral("uzaktan"); }));
  // Two further readings see the text that came from the host and do not send it back.
  clock->advance(1400ms);

  // 600000 characters are over the sync's limit, and a failing read yields no text, so neither is
  // sent.
  const QString huge(600000, QLatin1Char('x'));
  clipboard->value = huge;
  clock->advance(700ms);
  clipboard->failing = true;
  clock->advance(700ms);
  clipboard->failing = false;
  QCoreApplication::processEvents();
  EXPECT_EQ(host->receivedOfType("ctl", "clip").size(), 1u) << "neither the echo nor the long text went out";

  // On request a text goes whatever the sync's limit, in parts that each fit
  // one message of the channel; a text too long even so is said not to go.
  const auto textsFrom = [&](size_t first) {
    QStringList texts;
    QString joined;
    const auto clips = host->receivedOfType("ctl", "clip");
    for (size_t i = first; i < clips.size(); ++i) {
      joined += qstr(clips[i]["s"].get<std::string>());
      if (clips[i].value("more", Json(false)) != Json(true)) texts << std::exchange(joined, QString());
    }
    return texts;
  };
  clipboard->value = huge;
  runTask(viewer->pushClipboard());
  // Index 1 skips the "ikinci" message sent by the sync.
  ASSERT_TRUE(waitUntil([&] { return textsFrom(1) == QStringList{huge}; }));
  EXPECT_GT(host->receivedOfType("ctl", "clip").size(), 2u) << "in parts";
  ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Pano gönderildi")); }));
  const auto messages = host->receivedOfType("ctl", "clip").size();
  // One character over control::Clip::kJoinLimit is refused with a notice instead of being sent.
  clipboard->value = QString(control::Clip::kJoinLimit + 1, QLatin1Char('y'));
  runTask(viewer->pushClipboard());
  ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Panodaki metin gönderilemeyecek kadar büyük")); }));
  // An empty clipboard sends no message and raises no "sent" notice.
  clipboard->value = QString();
  runTask(viewer->pushClipboard());
  QCoreApplication::processEvents();
  EXPECT_EQ(host->receivedOfType("ctl", "clip").size(), messages);
  EXPECT_EQ(notices.count(QStringLiteral("Pano gönderildi")), 1) << "an empty clipboard sends nothing";
}

// --- microphone ------------------------------------------------------------------------------

TEST_F(ViewerSessionTest, MicrophoneRenegotiatesOnceThenToggles) {
  ASSERT_FALSE(connectSession().isEmpty());
  // When the microphone cannot be opened, a notice is raised and nothing goes to the host.
  capture.failMicrophone = true;
  runTask(viewer->toggleMic());
  ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Mikrofona erişilemedi")); }));
  EXPECT_FALSE(viewer->micOn());
  EXPECT_TRUE(host->received("ctl").empty());

  capture.failMicrophone = false;
  runTask(viewer->toggleMic());
  EXPECT_TRUE(viewer->micOn());
  ASSERT_EQ(capture.microphoneRequests.size(), 2);
  EXPECT_EQ(capture.microphoneRequests[1],
            (QVariantMap{{"audio", QVariantMap{{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}}},
                         {"video", false}}));
  // The first working toggle adds a track and renegotiates: an unadjusted "sdp" offer on "ctl",
  // then "mic" on.
  ASSERT_TRUE(waitUntil([&] { return host->received("ctl").size() == 2; }));
  const auto sent = host->received("ctl");
  EXPECT_EQ(sent[0]["t"], "sdp");
  EXPECT_EQ(sent[0]["type"], "offer");
  EXPECT_EQ(qstr(sent[0]["sdp"].get<std::string>()), viewerPc()->offerSdp) << "a renegotiation offer is not adjusted";
  EXPECT_EQ(sent[1], (Json{{"t", "mic"}, {"on", true}}));
  ASSERT_EQ(viewerPc()->senders.size(), 1);
  auto track = viewerPc()->senders[0]->track();
  EXPECT_EQ(track->kind(), QStringLiteral("audio"));

  // Later toggles only enable or disable the same track and send "mic"; no further offer is made.
  runTask(viewer->toggleMic());
  EXPECT_FALSE(viewer->micOn());
  EXPECT_FALSE(track->enabled());
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "mic").size() == 2; }));
  EXPECT_EQ(host->receivedOfType("ctl", "mic")[1], (Json{{"t", "mic"}, {"on", false}}));
  EXPECT_EQ(viewerPc()->offersCreated, 1) << "toggling does not renegotiate";

  runTask(viewer->toggleMic());
  ASSERT_TRUE(viewer->micOn());
  runTask(viewer->hangUp());
  // Releasing the session stops the microphone track and reports the microphone as off.
  EXPECT_TRUE(track->ended()) << "the release stops the microphone";
  EXPECT_FALSE(viewer->micOn()) << "a released session has no microphone on";
}

TEST_F(ViewerSessionTest, RenegotiationOfferFromTheHostIsAnsweredUnadjusted) {
  ASSERT_FALSE(connectSession().isEmpty());
  // The host's renegotiation offer comes over "ctl", and the viewer answers there with its SDP
  // unadjusted.
  host->sendCtl(Json{{"t", "sdp"}, {"type", "offer"}, {"sdp", sstr(host->pc()->offerSdp)}});
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "sdp").size() == 1; }));
  const Json answer = host->receivedOfType("ctl", "sdp")[0];
  EXPECT_EQ(answer["type"], "answer");
  EXPECT_EQ(qstr(answer["sdp"].get<std::string>()), viewerPc()->answerSdp);
  // An answer only sets the remote description; nothing is sent.
  host->sendCtl(Json{{"t", "sdp"}, {"type", "answer"}, {"sdp", "v=0"}});
  // The three remote descriptions are the first offer, the host's renegotiation offer and this
  // answer.
  ASSERT_TRUE(waitUntil([&] { return viewerPc()->remoteHistory.size() == 3; }));
  EXPECT_EQ(host->receivedOfType("ctl", "sdp").size(), 1u);
}

// --- a host whose screen is locked ---------------------------------------------------------------

TEST_F(ViewerSessionTest, LockedHostConnectsOnScreensAndVideoFollowsTheUnlock) {
  const QString sid = requestSession();
  ASSERT_FALSE(sid.isEmpty());
  host->accept(sid);
  // Without a video track the channels can open while the viewer still waits for approval.
  host->offer(sid, 0);  // no video while locked
  ASSERT_TRUE(waitUntil([&] { return host->channel("ctl") && host->channel("ctl")->readyState() == rtc::DataChannelState::open; }));
  EXPECT_EQ(viewer->state(), ViewerState::waitingApproval);
  // These 3 s pass before the locked "screens" and are not counted as usage.
  clock->advance(3s);
  // The locked "screens" message connects the session, with no video yet.
  host->sendCtl(screens(true));
  ASSERT_TRUE(waitState(ViewerState::connected));
  EXPECT_TRUE(viewer->locked());
  EXPECT_EQ(viewer->remoteVideo(), nullptr);
  viewerPc()->stats = {rtc::StatsReport{"v", "inbound-rtp", 1000, {{"kind", "video"}, {"frameWidth", 800}}}};
  clock->advance(2s);
  QCoreApplication::processEvents();
  // Statistics are not read before there is video, even though the fake connection has a report
  // ready.
  EXPECT_EQ(viewer->stats().frameWidth, 0) << "no statistics before the video";

  // The unlock: the host adds its screen and offers again over "ctl".
  auto track = std::make_shared<FakeTrack>(QStringLiteral("video"), QStringLiteral("screen"));
  auto stream = std::make_shared<rtc::MediaStream>(QStringLiteral("screen"));
  stream->addTrack(track);
  runTask(host->pc()->addTrack(track, stream));
  auto offer = runTask(host->pc()->createOffer());
  // The host adjusts its unlock offer the same way as the first one and sends it over "ctl".
  offer.sdp = fastStartSdp(offer.sdp);
  runTask(host->pc()->setLocalDescription(offer));
  host->sendCtl(Json{{"t", "sdp"}, {"type", "offer"}, {"sdp", sstr(offer.sdp)}});
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "sdp").size() == 1; }));
  const Json answer = host->receivedOfType("ctl", "sdp")[0];
  runTask(host->pc()->setRemoteDescription({qstr(answer["type"].get<std::string>()), qstr(answer["sdp"].get<std::string>())}));
  ASSERT_TRUE(waitUntil([&] { return !viewer->locked(); }));
  EXPECT_TRUE(viewer->remoteVideo());
  EXPECT_EQ(viewer->state(), ViewerState::connected);
  clock->advance(1s);
  ASSERT_TRUE(waitUntil([&] { return viewer->stats().frameWidth == 800; }));

  clock->advance(1s);
  runTask(viewer->hangUp());
  ASSERT_EQ(usage.size(), 1u);
  // 2 s + 1 s + 1 s after the locked "screens" make 4 s of usage.
  EXPECT_EQ(usage[0], 4s) << "counted from the locked \"screens\"";
}

// --- files -----------------------------------------------------------------------------------

TEST_F(ViewerSessionTest, FilesBothWaysAndASecondWaitsWhileOneIsSending) {
  ASSERT_FALSE(connectSession().isEmpty());
  QList<QByteArray> atHost;
  QList<std::pair<QString, FileFailure>> failed;
  QObject scope;  // the listeners below go with the test body
  QObject::connect(host->channel("file").get(), &rtc::DataChannel::binaryMessage, &scope,
                   [&](const QByteArray& b) { atHost << b; });
  QObject::connect(viewer.get(), &ViewerSession::fileFailed, &scope,
                   [&](const QString& name, FileFailure failure) { failed.append({name, failure}); });
  const auto ended = [&](size_t count) {
    return waitUntil([&] { return host->receivedOfType("ctl", "fe").size() == count; });
  };
  // A QCoro task starts running at once, so the file is sent without awaiting the task here.
  QCoro::Task<bool> first = viewer->sendFile(QStringLiteral("a.bin"), 200000, blocksOf({QByteArray(200000, 'a')}));
  ASSERT_TRUE(ended(1));
  // "fs" announces the name and size on "ctl"; the 200000 bytes go on "file" and "fe" follows.
  EXPECT_EQ(host->receivedOfType("ctl", "fs")[0], (Json{{"t", "fs"}, {"name", "a.bin"}, {"size", 200000}}));
  EXPECT_EQ(atHost.join().size(), 200000);

  // Not yet confirmed: a second file waits in the session's queue, unread.
  bool read = false;
  auto watched = [&]() -> FileTransfer::ByteStream {
    read = true;
    co_yield QByteArray("x");
  };
  QCoro::Task<bool> second = viewer->sendFile(QStringLiteral("b.bin"), 1, watched());
  ASSERT_TRUE(waitUntil([&] { return viewer->files().queue().waiting() == 1; }));
  EXPECT_FALSE(read);
  EXPECT_EQ(host->receivedOfType("ctl", "fs").size(), 1);

  // The host's "fok" lets the first task finish with true and lets the queued file start.
  host->sendCtl(Json{{"t", "fok"}, {"name", "a.bin"}, {"got", 200000}, {"size", 200000}});
  EXPECT_TRUE(runTask(std::move(first)));
  ASSERT_TRUE(waitUntil([&] {
    return notices.contains(QStringLiteral("\"a.bin\" karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi"));
  }));
  // Answered: the second goes now.
  ASSERT_TRUE(ended(2));
  EXPECT_TRUE(read);
  EXPECT_EQ(host->receivedOfType("ctl", "fs")[1], (Json{{"t", "fs"}, {"name", "b.bin"}, {"size", 1}}));
  host->sendCtl(Json{{"t", "fok"}, {"name", "b.bin"}, {"got", 1}, {"size", 1}});
  EXPECT_TRUE(runTask(std::move(second)));

  QCoro::Task<bool> third = viewer->sendFile(QStringLiteral("c.bin"), 3, blocksOf({QByteArray("abc")}));
  ASSERT_TRUE(ended(3));
  // The host could not save it: the user interface is told, and the next file may go.
  host->sendCtl(Json{{"t", "fok"}, {"name", "c.bin"}, {"got", 0}, {"size", 3}, {"err", "No space left on device"}});
  EXPECT_FALSE(runTask(std::move(third)));
  ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
  EXPECT_EQ(failed, (QList<std::pair<QString, FileFailure>>{{QStringLiteral("c.bin"), FileFailure::notSaved}}));
  EXPECT_FALSE(viewer->file()->done);
  QCoro::Task<bool> fourth = viewer->sendFile(QStringLiteral("d.bin"), 1, blocksOf({QByteArray("d")}));
  ASSERT_TRUE(ended(4));
  host->sendCtl(Json{{"t", "fok"}, {"name", "d.bin"}, {"got", 1}, {"size", 1}});
  EXPECT_TRUE(runTask(std::move(fourth)));

  // From the host.
  QList<FileProgress> received;
  QObject::connect(&viewer->files(), &FileTransfer::received, &scope, [&](const FileProgress& f) { received << f; });
  // For a file from the host, "fs" on "ctl", the bytes on "file" and "fe" make the viewer save the
  // file and answer with "fok" carrying "n" 1.
  host->sendCtl(Json{{"t", "fs"}, {"name", "rapor.txt"}, {"size", 5}});
  ASSERT_TRUE(host->channel("file")->sendBinary("hello"));
  host->sendCtl(Json{{"t", "fe"}});
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  ASSERT_TRUE(received[0].path);
  QFile saved(*received[0].path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "hello");
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "fok").size() == 1; }));
  EXPECT_EQ(host->receivedOfType("ctl", "fok")[0],
            (Json{{"t", "fok"}, {"name", "rapor.txt"}, {"got", 5}, {"size", 5}, {"n", 1}}));
}

// The picture may show before the data channels are open (they open in no fixed
// order after it): a file dropped at once waits for them instead of going nowhere.
class ChannelsLateTest : public ViewerSessionTest {
 protected:
  // Connected, with the picture, and the data channels still connecting.
  void connectBeforeTheChannels() {
    const QString sid = requestSession();
    ASSERT_FALSE(sid.isEmpty());
    host->accept(sid);
    // With holdChannels the host's data channels stay connecting until openHeldChannels is called,
    // while the video still connects the session.
    host->pc()->holdChannels = true;
    host->offer(sid);
    ASSERT_TRUE(waitState(ViewerState::connected));
  }
};

TEST_F(ChannelsLateTest, AFileOfferedBeforeTheChannelsOpenGoesOnceTheyDo) {
  ASSERT_NO_FATAL_FAILURE(connectBeforeTheChannels());
  // The file is offered before the channels open and is sent once they do.
  QCoro::Task<bool> sending = viewer->sendFile(QStringLiteral("a.bin"), 3, blocksOf({QByteArray("abc")}));
  QList<QByteArray> atHost;
  QObject scope;
  QObject::connect(host->channel("file").get(), &rtc::DataChannel::binaryMessage, &scope,
                   [&](const QByteArray& b) { atHost << b; });
  host->pc()->openHeldChannels();
  ASSERT_TRUE(waitUntil([&] { return host->receivedOfType("ctl", "fe").size() == 1; }));
  EXPECT_EQ(host->receivedOfType("ctl", "fs")[0], (Json{{"t", "fs"}, {"name", "a.bin"}, {"size", 3}}));
  EXPECT_EQ(atHost.join(), "abc");
  host->sendCtl(Json{{"t", "fok"}, {"name", "a.bin"}, {"got", 3}, {"size", 3}});
  EXPECT_TRUE(runTask(std::move(sending)));
}

TEST_F(ChannelsLateTest, AFileWaitingForTheChannelsFailsWhenTheSessionEnds) {
  ASSERT_NO_FATAL_FAILURE(connectBeforeTheChannels());
  bool read = false;
  auto watched = [&]() -> FileTransfer::ByteStream {
    read = true;
    co_yield QByteArray("x");
  };
  QCoro::Task<bool> sending = viewer->sendFile(QStringLiteral("a.bin"), 1, watched());
  // A hang-up while the file still waits for the channels makes the task return false without
  // reading its stream.
  runTask(viewer->hangUp());
  EXPECT_FALSE(runTask(std::move(sending)));
  EXPECT_FALSE(read);
}

// --- the quick send ---------------------------------------------------------------------------------

TEST_F(ViewerSessionTest, FileOnlySessionConnectsOnTheFileChannel) {
  const QString sid = requestSession(std::nullopt, true);
  ASSERT_FALSE(sid.isEmpty());
  host->accept(sid);
  host->offer(sid, 0);
  ASSERT_TRUE(waitState(ViewerState::connected));
  EXPECT_EQ(viewer->remoteVideo(), nullptr);
  // A file-only session starts no statistics or clipboard timers.
  EXPECT_EQ(clock->armedTimers(), 0) << "no statistics, no clipboard sync";
  clock->advance(7s);
  runTask(viewer->hangUp());
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0], 7s);
}

TEST_F(ViewerSessionTest, FileOnlySessionWaitsForTheControlChannelToo) {
  // A file is announced on "ctl": connected with only "file" open would send
  // the first file's announcement into a channel that is not open yet.
  const QString sid = requestSession(std::nullopt, true);
  ASSERT_FALSE(sid.isEmpty());
  host->accept(sid);
  // The channels open in reverse order, so "file" can be open before "ctl".
  host->pc()->openChannelsInReverse = true;
  std::optional<rtc::DataChannelState> controlAtConnect;
  QObject scope;  // the recorder goes before what it writes to
  QObject::connect(viewer.get(), &ViewerSession::changed, &scope, [&] {
    if (viewer->state() == ViewerState::connected && !controlAtConnect)
      controlAtConnect = host->channel("ctl")->readyState();
  });
  host->offer(sid, 0);
  ASSERT_TRUE(waitState(ViewerState::connected));
  EXPECT_EQ(controlAtConnect, rtc::DataChannelState::open);
}

// --- statistics -----------------------------------------------------------------------------------

TEST_F(ViewerSessionTest, StatisticsOncePerSecondFromTheConnection) {
  ASSERT_FALSE(connectSession().isEmpty());
  // Timestamps are in milliseconds. The second report comes 1000 ms after the first, with 500000
  // more bytes: 500000 × 8 bits in 1 s is 4000 kbps.
  auto report = [](double ts, qint64 bytes) {
    return QList<rtc::StatsReport>{
        {"in", "inbound-rtp", ts,
         {{"kind", "video"}, {"framesPerSecond", 30.0}, {"frameWidth", 1280}, {"frameHeight", 800},
          {"bytesReceived", bytes}, {"codecId", "c"}}},
        {"c", "codec", ts, {{"mimeType", "video/H264"}}},
        {"p", "candidate-pair", ts,
         {{"state", "succeeded"}, {"nominated", true}, {"localCandidateId", "l"}, {"remoteCandidateId", "r"},
          {"currentRoundTripTime", 0.002}}},
        {"l", "local-candidate", ts, {{"candidateType", "host"}}},
        {"r", "remote-candidate", ts, {{"candidateType", "host"}}}};
  };
  viewerPc()->stats = report(1000, 0);
  const int before = changes;
  // Statistics are read once per second, so nothing changes at 999 ms and the first reading comes
  // 1 ms later.
  clock->advance(999ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer->stats(), LinkStats{});
  clock->advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return viewer->stats().fps == 30.0; }));
  EXPECT_GT(changes, before);
  viewerPc()->stats = report(2000, 500000);
  clock->advance(1s);
  ASSERT_TRUE(waitUntil([&] { return viewer->stats().kbps > 0; }));
  const LinkStats s = viewer->stats();
  EXPECT_EQ(s.frameWidth, 1280);
  EXPECT_EQ(s.frameHeight, 800);
  EXPECT_DOUBLE_EQ(s.kbps, 4000);
  // A round-trip time of 0.002 s becomes 2 ms. Two host candidates give the route "Yerel ağ", and
  // the codec is the mimeType without "video/".
  EXPECT_DOUBLE_EQ(s.rttMs, 2);
  EXPECT_EQ(s.route, QStringLiteral("Yerel ağ"));
  EXPECT_EQ(s.codec, QStringLiteral("H264"));
}

// --- bad input -------------------------------------------------------------------------------------

TEST_F(ViewerSessionTest, MalformedSignallingThroughTheChainLeavesAConnectedSessionAlone) {
  ASSERT_FALSE(connectSession().isEmpty());
  for (const Json& m : malformedSignalling()) {
    // These act on any well-formed value, by design.
    const auto t = m.value("t", Json());
    if (t == "pending" || t == "accepted" || t == "ended") continue;
    // Messages are pushed straight onto the session's chain, bypassing the server, which would
    // never pass them on.
    ViewerSessionProbe::event(*viewer, m);
  }
  // The chain goes on behind the dropped messages: a last one is handled.
  ViewerSessionProbe::event(*viewer, Json{{"t", "ended"}, {"reason", "bye"}});
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(viewer->error(), QStringLiteral("Oturum kapatıldı"));
}

TEST_F(ViewerSessionTest, ControlMessagesWithKeysMissingOrMistyped) {
  ASSERT_FALSE(connectSession().isEmpty());
  const char* texts[] = {
      "", "{", "[]", "5", "null", R"({"t":5})", R"({"t":"screens"})", R"({"t":"screens","list":5})",
      R"({"t":"screens","list":[{"i":"x"}]})", R"({"t":"screens","list":[],"cur":"1","q":4,"macs":{}})",
      R"({"t":"clip"})", R"({"t":"clip","s":5})", R"({"t":"sdp"})", R"({"t":"sdp","type":"offer"})",
      R"({"t":"sdp","type":"offer","sdp":"garbage"})", R"({"t":"fok"})", R"({"t":"fok","name":7,"got":"x"})",
      R"({"t":"fs","name":5})", R"({"t":"fs","size":"big"})", R"({"t":"fe","x":1})", R"({"t":"chat","s":[]})",
      R"({"t":"privacyState","on":"yes","ok":0})", R"({"t":"restarting","auto":1})", R"({"t":"notice","s":{}})",
      R"({"t":"mm","x":0.5,"y":0.5})", R"({"t":"unknown"})",
  };
  // Each text goes straight to the control dispatch: empty, cut off, not objects, or with missing
  // or mistyped keys.
  for (const char* text : texts) ViewerSessionProbe::control(*viewer, QString::fromUtf8(text));
  // A real chat line afterwards shows that the channel still works and that the session stayed
  // connected.
  host->sendCtl(Json{{"t", "chat"}, {"s", "hâlâ burada"}});
  ASSERT_TRUE(waitUntil([&] {
    return !viewer->chat().messages().isEmpty() && viewer->chat().messages().last().text() == QStringLiteral("hâlâ burada");
  }));
  EXPECT_EQ(viewer->state(), ViewerState::connected);
}

}  // namespace
}  // namespace kelo::test
