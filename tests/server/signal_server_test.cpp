/*
 * Runs the real signal server as a separate process and drives it with TestPeer clients over
 * HTTPS. The tests cover registering a host, a viewer connecting, the relay of accept, offer,
 * answer and candidates, the ways a session ends, and device IDs that outlive a restart. Others
 * check that outsiders cannot reach a session, that malformed or misrouted requests get 400, 404
 * or 405 and change nothing, that connects are rate limited, and that the log holds no secrets.
 * The last test puts two app SignalClient objects through the same exchange, waiting on their
 * events signals.
 */
#include "app/core/signalling/signal_client.h"
#include "tests/server/signal_server_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

TEST_F(SignalServerTest, WholeRoadOfASession) {
  ASSERT_TRUE(startServer());
  auto host = peer();
  auto viewer = peer();
  std::string token;
  const std::string id = registerHost(*host, &token);

  // The pending reply carries the host's registered name, so the viewer learns who it is calling
  // before the host answers.
  Json in = viewer->send(connectTo(id));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["t"], "pending");
  EXPECT_EQ(in[0]["hostName"], "Ofis");
  const std::string sid = in[0]["sid"];

  in = host->poll();
  ASSERT_EQ(in.size(), 1u);
  // The request must reach the host with the viewer's name and the auth object exactly as the
  // viewer sent them.
  EXPECT_EQ(in[0], (Json{{"t", "request"}, {"sid", sid}, {"viewerName", "Dizüstü"},
                         {"auth", {{"dev", "DEVKEY-SECRET"}, {"pw", "PROOF-SECRET"}}}}));

  // The accept, the offer and a candidate go out in one poll; the viewer must receive all three in
  // the same order.
  host->poll(Json::array({withSid("accept", sid), signal(sid, {{"sdp", "v=0 OFFER-SDP"}, {"type", "offer"}}),
                          signal(sid, {{"candidate", "candidate:h"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}})}));
  in = viewer->poll(Json::array());
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0]["t"], "accepted");
  EXPECT_EQ(in[1]["data"]["type"], "offer");
  EXPECT_EQ(in[2]["data"]["candidate"], "candidate:h");

  // The candidate's sdpMid and sdpMLineIndex are null here, and they must still be null when they
  // reach the host.
  viewer->poll(Json::array({signal(sid, {{"sdp", "v=0 ANSWER-SDP"}, {"type", "answer"}}),
                            signal(sid, {{"candidate", "candidate:v"}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}})}));
  in = host->poll();
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0]["data"]["sdp"], "v=0 ANSWER-SDP");
  EXPECT_TRUE(in[1]["data"]["sdpMid"].is_null());

  viewer->send(withSid("bye", sid));
  in = host->poll();
  ASSERT_EQ(in.size(), 1u);
  // A bye from the viewer reaches the host as ended with reason bye.
  EXPECT_EQ(in[0], (Json{{"t", "ended"}, {"sid", sid}, {"reason", "bye"}}));

  const QByteArray log = server.log();
  // "SDP" matches both OFFER-SDP and ANSWER-SDP, and "candidate:" matches both candidates, so one
  // entry covers each pair.
  for (const char* secret : {token.c_str(), "SDP", "PROOF-SECRET", "DEVKEY-SECRET", "candidate:",
                             viewer->clientId().c_str(), host->clientId().c_str()})
    EXPECT_FALSE(log.contains(secret)) << secret;
  // The device ID is allowed in the log, which also shows that the log was written at all.
  EXPECT_TRUE(log.contains(QByteArray::fromStdString(id)));
}

TEST_F(SignalServerTest, RequestsEndTheWayTheHostOrViewerSays) {
  ASSERT_TRUE(startServer());
  auto host = peer();
  const std::string id = registerHost(*host);
  // byViewer picks who sends the message; the other side is the one polled for the ended message.
  struct Case {
    const char* name;
    bool byViewer;
    Json message;  // "sid" is filled in
    Json expected;
  } cases[] = {
      {"reject", false, Json{{"t", "reject"}}, Json{{"t", "ended"}, {"reason", "rejected"}}},
      {"reject locked", false, Json{{"t", "reject"}, {"reason", "locked"}}, Json{{"t", "ended"}, {"reason", "locked"}}},
      {"abandon", true, Json{{"t", "bye"}}, Json{{"t", "ended"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh viewer for each case, so every case gets its own request and sid.
    auto viewer = peer();
    const std::string sid = request(*host, id, *viewer);
    c.message["sid"] = sid;
    (c.byViewer ? *viewer : *host).send(c.message);
    Json in = (c.byViewer ? *host : *viewer).poll();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0]["t"], c.expected["t"]);
    EXPECT_EQ(in[0]["sid"], sid);
    // A missing reason reads as null on both sides, so the abandon case requires an ended message
    // that has no reason.
    EXPECT_EQ(in[0].value("reason", Json()), c.expected.value("reason", Json()));
  }

  auto lost = peer();
  // The reply must be exactly one error with code offline and no other field.
  Json in = lost->send(connectTo("000000001"));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], (Json{{"t", "error"}, {"code", "offline"}}));
}

TEST_F(SignalServerTest, IdSurvivesARestartButNotAWrongToken) {
  ASSERT_TRUE(startServer());
  std::string token, id;
  {
    auto host = peer();
    id = registerHost(*host, &token);
  }
  server.stop();
  // The restart reuses the same temporary directory, so the database written before the stop is
  // read again.
  ASSERT_TRUE(startServer());
  auto host = peer();
  Json in = host->send(registerAs(id, token, "Ofis"));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["id"], id);

  auto thief = peer();
  // One character off (never the same one: tokens are random hex).
  const std::string wrong = (token[0] == 'f' ? "e" : "f") + token.substr(1);
  in = thief->send(registerAs(id, wrong, "Hırsız"));
  ASSERT_EQ(in.size(), 1u);
  // A wrong token does not fail the register; the caller gets some ID other than the one it asked
  // for.
  EXPECT_NE(in[0]["id"], id);
  // Requests for the ID still reach its owner.
  auto viewer = peer();
  viewer->send(connectTo(id));
  // The thief's poll stays empty while the host's poll holds the viewer's request.
  EXPECT_TRUE(thief->poll().empty());
  EXPECT_EQ(host->poll().size(), 1u);
}

TEST_F(SignalServerTest, ThirdClientCannotInjectIntoASession) {
  ASSERT_TRUE(startServer());
  auto host = peer();
  auto viewer = peer();
  auto intruder = peer();
  // registerHost runs as an argument, so the host is registered before the viewer connects.
  const std::string sid = request(*host, registerHost(*host), *viewer);
  host->send(withSid("accept", sid));
  ASSERT_EQ(viewer->poll().size(), 1u);

  // The intruder sends a signal, a bye and a reject for a sid it is not part of; the server
  // answers 200 but passes none of them on.
  intruder->poll(Json::array({signal(sid, {{"sdp", "v=0 evil"}, {"type", "offer"}}), withSid("bye", sid),
                              Json{{"t", "reject"}, {"sid", sid}, {"reason", "locked"}}}));
  EXPECT_EQ(intruder->lastStatus(), 200);
  EXPECT_TRUE(viewer->poll().empty());
  EXPECT_TRUE(host->poll().empty());

  // Nor with the sid and someone else's client identifier guessed wrong.
  Json forged = Json{{"client", viewer->clientId() + "0"}, {"out", Json::array({signal(sid, {{"candidate", "x"}})})}};
  EXPECT_EQ(poster.post(server.url(), forged).status, 404);
  EXPECT_TRUE(host->poll().empty());

  // The session itself still carries its members' messages.
  viewer->send(signal(sid, {{"candidate", "candidate:v"}}));
  EXPECT_EQ(host->poll().size(), 1u);
}

TEST_F(SignalServerTest, MalformedRequestsAreRefusedAndChangeNothing) {
  ASSERT_TRUE(startServer());
  auto host = peer();
  auto viewer = peer();
  const std::string id = registerHost(*host);
  viewer->send(connectTo(id));  // a request now waits for the host

  const QByteArray client = QByteArray::fromStdString(host->clientId());
  // A valid register followed by an invalid element: the whole body must be refused, so the
  // register must not be applied either.
  const QByteArray batchWithBadTail = "{\"client\":\"" + client + "\",\"out\":[{\"t\":\"register\",\"id\":null,\"token\":null,\"name\":\"x\"},{\"x\":1}]}";
  const QByteArray bodies[] = {
      "not json",
      "[1,2]",
      "{\"client\":\"" + client + "\",\"out\":{}}",
      "{\"client\":\"" + client + "\",\"out\":[\"register\"]}",
      batchWithBadTail,
      "{\"client\":\"" + client + "\",\"out\":[" + QByteArray(300 * 1024, ' ') + "]}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.left(80).toStdString());
    EXPECT_EQ(poster.post(server.url(), body).status, 400);
  }
  // The same hello sent with GET must get 405 instead of being handled.
  EXPECT_EQ(poster.post(server.url(), QByteArray("{\"op\":\"hello\"}"), "GET").status, 405);
  QUrl elsewhere = server.url();
  elsewhere.setPath(QStringLiteral("/other.php"));
  EXPECT_EQ(poster.post(elsewhere, QByteArray("{\"op\":\"hello\"}")).status, 404);

  // The waiting request is still there, and no new device was made.
  Json in = host->poll();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["t"], "request");
  // One registered-as-new line, from registerHost only, so none of the refused bodies made a
  // device.
  EXPECT_EQ(server.log().count("registered as new"), 1);
}

TEST_F(SignalServerTest, TooManyConnectsAreRateLimited) {
  ASSERT_TRUE(startServer({"--connect-limit", "2"}));
  auto host = peer();
  const std::string id = registerHost(*host);
  auto viewer = peer();
  std::vector<Json> answers;
  // at(0) throws if a reply is empty, which fails the test instead of reading past the end.
  for (int i = 0; i < 3; ++i) answers.push_back(viewer->send(connectTo(id)).at(0));
  EXPECT_EQ(answers[0]["t"], "pending");
  EXPECT_EQ(answers[1]["t"], "pending");
  EXPECT_EQ(answers[2], (Json{{"t", "error"}, {"code", "rate_limited"}}));
  // Another viewer from the same address, to the same ID, is held back too.
  auto other = peer();
  // A different peer has a different client ID but the same loopback address, and it is refused
  // too.
  EXPECT_EQ(other->send(connectTo(id)).at(0)["code"], "rate_limited");
  // Only the two connects that got through reached the host.
  EXPECT_EQ(host->poll().size(), 2u);
}

TEST_F(SignalServerTest, AppSignalClientsMeetThroughTheServer) {
  ASSERT_TRUE(startServer());
  // Set to the test CA file before the clients are made, and removed again at the end of the test.
  qputenv("KELO_CA_FILE", tls.caFile().toUtf8());
  SignalClient::Options options;
  options.url = server.url();
  SignalClient host(options);
  SignalClient viewer(options);
  std::vector<Json> hostIn, viewerIn;
  QObject::connect(&host, &SignalClient::events, [&](const Json& m) { hostIn.push_back(m); });
  QObject::connect(&viewer, &SignalClient::events, [&](const Json& m) { viewerIn.push_back(m); });
  // Looks only at the newest event, so a wait ends when that event is the newest one.
  auto lastOf = [](const std::vector<Json>& in, const char* type) {
    return !in.empty() && in.back()["t"] == type;
  };

  runTask(host.connect());
  runTask(viewer.connect());
  host.send(registerAs(nullptr, nullptr, "Ofis"));
  ASSERT_TRUE(waitUntil([&] { return lastOf(hostIn, "registered"); }));
  const std::string id = hostIn.back()["id"];

  viewer.send(connectTo(id));
  ASSERT_TRUE(waitUntil([&] { return lastOf(viewerIn, "pending") && lastOf(hostIn, "request"); }));
  const std::string sid = viewerIn.back()["sid"];
  host.send(withSid("accept", sid));
  host.send(signal(sid, {{"sdp", "v=0"}, {"type", "offer"}}));
  ASSERT_TRUE(waitUntil([&] { return lastOf(viewerIn, "signal"); }));
  // The accepted event must be the one just before the signal, so it arrived first.
  EXPECT_EQ(viewerIn[viewerIn.size() - 2]["t"], "accepted");
  viewer.send(signal(sid, {{"sdp", "v=0"}, {"type", "answer"}}));
  ASSERT_TRUE(waitUntil([&] { return lastOf(hostIn, "signal"); }));
  EXPECT_EQ(hostIn.back()["data"]["type"], "answer");
  viewer.send(withSid("bye", sid));
  ASSERT_TRUE(waitUntil([&] { return lastOf(hostIn, "ended"); }));
  // Neither client counted a failure during the whole exchange.
  EXPECT_EQ(host.failures(), 0);
  EXPECT_EQ(viewer.failures(), 0);
  runTask(host.close());
  runTask(viewer.close());
  qunsetenv("KELO_CA_FILE");
}

}  // namespace
}  // namespace kelo::test

KELO_QT_TEST_MAIN()
