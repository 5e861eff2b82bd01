#include "app/core/signalling/signal_client.h"

#include <gtest/gtest.h>

#include "tests/support/hostile_https_server.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/test_tls.h"

using kelo::Json;
using kelo::SignalClient;
using kelo::SignalError;
using kelo::test::runTask;
using kelo::test::ScriptedHttpsServer;
using kelo::test::waitUntil;
using Reply = ScriptedHttpsServer::Reply;

namespace {

// A value nested 100,000 deep (200 KB): copied or written, it would overflow the stack.
const QByteArray kDeep = QByteArray(100'000, '[') + QByteArray(100'000, ']');

constexpr qint64 kLongAgo = 1'000'000'000'000;  // far from the epoch: a fresh client is quiet
// For tests whose server leaves a poll unanswered: short enough to keep them
// quick, long enough for the hello's TLS handshake on a loaded machine.
constexpr std::chrono::milliseconds kShortTimeout{1500};

// A signalling server on loopback that says hello as "c1" and answers polls from
// a script (default: nothing waiting), with a client that trusts its test CA and
// whose clock and poll timer the test drives.
struct SignalClientFixture : ::testing::Test {
  static inline kelo::test::TestTls* tls = nullptr;
  static void SetUpTestSuite() {
    tls = new kelo::test::TestTls;
    ASSERT_TRUE(tls->ok());
    qputenv("KELO_CA_FILE", tls->caFile().toLocal8Bit());
  }
  static void TearDownTestSuite() {
    delete tls;
    tls = nullptr;
  }

  ScriptedHttpsServer server{tls->certFile(), tls->keyFile()};
  std::deque<std::optional<Reply>> pollReplies;  // nullopt: never answer
  std::optional<Reply> helloReply = Reply{200, R"({"client":"c1"})"};
  qint64 clock = kLongAgo;
  std::unique_ptr<SignalClient> client;
  std::vector<Json> events;

  void SetUp() override {
    ASSERT_TRUE(server.listening());
    server.setHandler([this](const ScriptedHttpsServer::Request& req) -> std::optional<Reply> {
      auto body = kelo::parseJson(req.body.toStdString());
      if (body && body->contains("op")) return helloReply;
      if (pollReplies.empty()) return Reply{200, R"({"in":[]})"};
      auto r = pollReplies.front();
      pollReplies.pop_front();
      return r;
    });
    client = makeClient(std::chrono::seconds(10));
  }

  // The hello keeps a time-out of its own, so that a test of short poll
  // time-outs never loses its hello to a slow machine.
  std::unique_ptr<SignalClient> makeClient(std::chrono::milliseconds pollTimeout,
                                           std::chrono::milliseconds helloTimeout = std::chrono::seconds(10)) {
    SignalClient::Options o;
    o.url = QUrl(server.url());
    o.requestTimeout = pollTimeout;
    o.helloTimeout = helloTimeout;
    o.nowMs = [this] { return clock; };
    o.manualPollTimer = true;
    auto c = std::make_unique<SignalClient>(o);
    QObject::connect(c.get(), &SignalClient::events, [this](const Json& m) { events.push_back(m); });
    return c;
  }

  Json body(int i) const { return *kelo::parseJson(server.requests().at(i).body.toStdString()); }
  qsizetype requestCount() const { return server.requests().size(); }

  void connectClient() { runTask(client->connect()); }
  // Runs the armed poll and waits for its reply to be handled.
  void pollOnce() {
    const auto before = requestCount();
    client->pollNow();
    ASSERT_TRUE(waitUntil([&] { return requestCount() > before && !client->isBusy(); }));
    QCoreApplication::processEvents();  // deliver what the poll published
  }
};

TEST_F(SignalClientFixture, HelloOpensAndPollsAtOnceThenQuietly) {
  connectClient();
  EXPECT_TRUE(client->isOpen());
  EXPECT_EQ(client->clientId(), QStringLiteral("c1"));
  ASSERT_EQ(requestCount(), 1);
  EXPECT_EQ(body(0), Json::parse(R"({"op":"hello"})"));
  const auto& hello = server.requests().at(0);
  EXPECT_EQ(hello.method, "POST");
  EXPECT_EQ(hello.path, "/signal.php");
  EXPECT_EQ(hello.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(client->armedPollDelay(), 0);

  pollOnce();
  EXPECT_EQ(body(1), Json::parse(R"({"client":"c1","out":[]})"));
  EXPECT_EQ(client->armedPollDelay(), SignalClient::kQuietIntervalMs);
}

TEST_F(SignalClientFixture, FailedHelloLeavesTheClientClosed) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;
    std::string message;  // empty: any
  };
  const Case cases[] = {
      {"status 502", Reply{502, "{}"}, "HTTP 502"},
      {"status 204", Reply{204, ""}, "HTTP 204"},
      {"not json", Reply{200, "<html>"}, ""},
      {"array", Reply{200, "[1]"}, ""},
      {"no client", Reply{200, "{}"}, ""},
      {"client not a string", Reply{200, R"({"client":7})"}, ""},
      {"nested too deep", Reply{200, R"({"client":"c1","d":)" + kDeep + "}"}, ""},
  };
  for (const auto& c : cases) {
    helloReply = c.reply;
    auto fresh = makeClient(std::chrono::seconds(10));
    try {
      runTask(fresh->connect());
      ADD_FAILURE() << c.name << ": connect succeeded";
    } catch (const SignalError& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(e.what(), c.message) << c.name;
      }
    }
    EXPECT_FALSE(fresh->isOpen()) << c.name;
    EXPECT_FALSE(fresh->armedPollDelay()) << c.name;
  }
}

TEST_F(SignalClientFixture, AnUnansweredHelloFailsAfterItsOwnTimeOut) {
  helloReply = std::nullopt;
  auto fresh = makeClient(std::chrono::seconds(30), std::chrono::milliseconds(300));
  try {
    runTask(fresh->connect());
    ADD_FAILURE() << "connect succeeded";
  } catch (const SignalError& e) {
    EXPECT_STREQ(e.what(), "timed out");
  }
  EXPECT_FALSE(fresh->isOpen());
}

TEST_F(SignalClientFixture, UntrustedCertificateFailsTheHello) {
  kelo::test::TestTls other;
  ASSERT_TRUE(other.ok());
  ScriptedHttpsServer stranger(other.certFile(), other.keyFile());
  SignalClient::Options o;
  o.url = QUrl(stranger.url());
  o.manualPollTimer = true;
  SignalClient c(o);
  EXPECT_THROW(runTask(c.connect()), SignalError);
  EXPECT_TRUE(stranger.requests().isEmpty()) << "no request may pass an unverified handshake";
}

TEST_F(SignalClientFixture, MessagesOutsideOpenNeverReachTheServer) {
  client->send(Json{{"t", "early"}});
  connectClient();
  pollOnce();
  EXPECT_EQ(body(1)["out"], Json::array());
  runTask(client->close());
  client->send(Json{{"t", "late"}});
  EXPECT_TRUE(client->queue().empty());
  EXPECT_FALSE(client->armedPollDelay());
  QCoreApplication::processEvents();
  EXPECT_EQ(requestCount(), 2);
}

TEST_F(SignalClientFixture, SendQueuesAndPollsAtOnce) {
  connectClient();
  pollOnce();
  client->send(Json{{"t", "a"}});
  client->send(Json{{"t", "b"}});
  EXPECT_EQ(client->armedPollDelay(), 0);
  pollOnce();
  EXPECT_EQ(body(2)["out"], Json::parse(R"([{"t":"a"},{"t":"b"}])"));
  EXPECT_TRUE(client->queue().empty());
}

TEST_F(SignalClientFixture, IntervalTurnsQuietExactlyFifteenSecondsAfterActivity) {
  connectClient();
  pollOnce();
  const struct {
    qint64 after;
    int interval;
  } cases[] = {{0, 250}, {14'999, 250}, {15'000, 2500}, {60'000, 2500}};
  for (const auto& c : cases) {
    const qint64 sentAt = clock;
    client->send(Json{{"t", "x"}});
    clock = sentAt + c.after;
    pollOnce();
    EXPECT_EQ(client->armedPollDelay(), c.interval) << "after " << c.after << " ms";
    clock = sentAt + 1'000'000;
  }
}

TEST_F(SignalClientFixture, IncomingMessagesArePublishedInOrderAndCountAsActivity) {
  connectClient();
  pollReplies.push_back(Reply{200, R"({"in":[{"t":"pending","sid":"s"},{"t":"accepted"}]})"});
  client->pollNow();
  ASSERT_TRUE(waitUntil([&] { return requestCount() == 2 && !client->isBusy(); }));
  ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[0]["t"], "pending");
  EXPECT_EQ(events[1]["t"], "accepted");
  EXPECT_EQ(client->lastActivity(), clock);
  EXPECT_EQ(client->armedPollDelay(), SignalClient::kBusyIntervalMs);
}

TEST_F(SignalClientFixture, EmptyInIsNotActivity) {
  connectClient();
  for (const char* reply : {R"({"in":null})", "{}", R"({"in":[]})"}) {
    pollReplies.push_back(Reply{200, reply});
    pollOnce();
    EXPECT_TRUE(events.empty()) << reply;
    EXPECT_EQ(client->lastActivity(), 0) << reply;
    EXPECT_EQ(client->failures(), 0) << reply;
  }
}

TEST_F(SignalClientFixture, BadRepliesCountAsFailedPollsAndKeepTheBatch) {
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"status 204", Reply{204, ""}},
      {"status 500", Reply{500, R"({"in":[]})"}},
      {"not json", Reply{200, "{in:"}},
      {"json array", Reply{200, "[]"}},
      {"in is text", Reply{200, R"({"in":"x"})"}},
      {"in is an object", Reply{200, R"({"in":{"t":"x"}})"}},
      {"invalid utf-8", Reply{200, "{\"in\":[{\"t\":\"\xff\"}]}"}},
      {"a message nested too deep", Reply{200, R"({"in":[{"t":"x","d":)" + kDeep + "}]}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = makeClient(std::chrono::seconds(10));
    std::swap(client, fresh);
    connectClient();
    client->send(Json{{"t", "m"}});
    pollReplies.push_back(c.reply);
    pollOnce();
    EXPECT_EQ(client->failures(), 1);
    ASSERT_EQ(client->queue().size(), 1u);
    EXPECT_EQ(client->queue().front()["t"], "m");
    EXPECT_EQ(client->armedPollDelay(), 0) << "the kept batch goes out again at once";
    EXPECT_TRUE(client->isOpen());
  }
}

// A reply larger than any server sends is cut off where the limit is passed,
// whether its length was announced or not, and the call fails.
TEST_F(SignalClientFixture, AHugeReplyFailsTheCallWithoutBeingReadToItsEnd) {
  using kelo::test::HostileHttpsServer;
  constexpr qint64 kHuge = 300'000'000;
  for (auto framing : {HostileHttpsServer::Framing::contentLength, HostileHttpsServer::Framing::chunked}) {
    SCOPED_TRACE(framing == HostileHttpsServer::Framing::chunked ? "chunked" : "content length");
    HostileHttpsServer hostile(tls->certFile(), tls->keyFile(), kHuge, framing);
    ASSERT_TRUE(hostile.listening());
    SignalClient::Options o;
    o.url = QUrl(hostile.url());
    o.helloTimeout = std::chrono::minutes(5);
    o.manualPollTimer = true;
    SignalClient fresh(o);
    EXPECT_THROW(runTask(fresh.connect()), SignalError);
    EXPECT_FALSE(fresh.isOpen());
    // What the sockets' buffers held on top of the limit, far from the whole.
    EXPECT_LT(hostile.bodyBytesSent(), 64 * 1024 * 1024);
  }
}

TEST_F(SignalClientFixture, AnUnusableInIsOneFailureAfterTheAnswerResetTheCount) {
  // The server did answer, so the earlier failures are forgotten; the reply then
  // counts as one failure of its own instead of closing a client at three.
  for (const char* reply : {R"({"in":"x"})", R"({"in":{"t":"x"}})", R"({"in":[5]})"}) {
    SCOPED_TRACE(reply);
    auto fresh = makeClient(std::chrono::seconds(10));
    std::swap(client, fresh);
    connectClient();
    for (int i = 0; i < 3; ++i) {
      pollReplies.push_back(Reply{503, ""});
      pollOnce();
    }
    ASSERT_EQ(client->failures(), 3);
    pollReplies.push_back(Reply{200, reply});
    pollOnce();
    EXPECT_EQ(client->failures(), 1);
    EXPECT_TRUE(client->isOpen());
  }
}

TEST_F(SignalClientFixture, RedirectsAreRefusedNotFollowed) {
  // Following one would turn the poll into a GET without its batch elsewhere, and
  // a 200 there would drop the queued messages as if they had been delivered.
  const QByteArray elsewhere = server.url(QStringLiteral("/elsewhere.php")).toUtf8();
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const Reply redirect{status, "", "text/html", {{"Location", elsewhere}}};
    auto fresh = makeClient(std::chrono::seconds(10));
    std::swap(client, fresh);
    server.clearRequests();

    helloReply = redirect;
    try {
      runTask(client->connect());
      ADD_FAILURE() << "connect succeeded";
    } catch (const SignalError& e) {
      EXPECT_EQ(e.what(), "HTTP " + std::to_string(status));
    }
    helloReply = Reply{200, R"({"client":"c1"})"};
    connectClient();
    client->send(Json{{"t", "m"}});
    pollReplies.push_back(redirect);
    pollOnce();
    EXPECT_EQ(client->failures(), 1);
    ASSERT_EQ(client->queue().size(), 1u);
    EXPECT_EQ(client->queue().front()["t"], "m");
    QCoreApplication::processEvents();
    for (const auto& r : server.requests()) {
      EXPECT_EQ(r.path, "/signal.php");
      EXPECT_EQ(r.method, "POST");
    }
  }
}

TEST_F(SignalClientFixture, ANonObjectElementFailsThePollAfterWhatCameBefore) {
  connectClient();
  client->send(Json{{"t", "mine"}});
  pollReplies.push_back(Reply{200, R"({"in":[{"t":"first"},5,{"t":"never"}]})"});
  pollOnce();
  ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["t"], "first");
  EXPECT_EQ(client->failures(), 1);
  pollOnce();
  EXPECT_EQ(body(requestCount() - 1)["out"], Json::parse(R"([{"t":"mine"}])"));
  EXPECT_EQ(client->failures(), 0);
}

TEST_F(SignalClientFixture, FourFailuresInARowCloseWithOneSocketClosed) {
  connectClient();
  for (int i = 0; i < 4; ++i) {
    pollReplies.push_back(Reply{204, ""});
    pollOnce();
  }
  EXPECT_FALSE(client->isOpen());
  EXPECT_FALSE(client->armedPollDelay());
  ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
  client->pollNow();  // a closed client does not poll
  QCoreApplication::processEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], Json::parse(R"({"t":"socket_closed"})"));
  EXPECT_EQ(requestCount(), 5);

  // Reconnecting keeps the count: one more failure closes again; a success resets it.
  connectClient();
  EXPECT_TRUE(client->isOpen());
  EXPECT_EQ(client->failures(), 4);
  pollReplies.push_back(Reply{500, ""});
  pollOnce();
  EXPECT_FALSE(client->isOpen());
  EXPECT_EQ(client->failures(), 5);
  ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
  connectClient();
  pollOnce();
  EXPECT_EQ(client->failures(), 0);
  EXPECT_TRUE(client->isOpen());
}

TEST_F(SignalClientFixture, AFailedBatchGoesOutAheadOfMessagesQueuedMeanwhile) {
  client = makeClient(kShortTimeout);
  connectClient();
  client->send(Json{{"t", "m1"}});
  pollReplies.push_back(std::nullopt);  // the server never answers: the poll times out
  client->pollNow();
  ASSERT_TRUE(client->isBusy()) << "the poll took m1 and is under way";
  client->send(Json{{"t", "m2"}});
  client->send(Json{{"t", "m3"}});
  ASSERT_TRUE(waitUntil([&] { return !client->isBusy(); }));
  EXPECT_EQ(client->failures(), 1);
  ASSERT_EQ(client->queue().size(), 3u);
  EXPECT_EQ(client->queue()[0]["t"], "m1");
  EXPECT_EQ(client->queue()[1]["t"], "m2");
  EXPECT_EQ(client->queue()[2]["t"], "m3");
  pollOnce();
  EXPECT_EQ(body(requestCount() - 1)["out"], Json::parse(R"([{"t":"m1"},{"t":"m2"},{"t":"m3"}])"));
}

TEST_F(SignalClientFixture, CloseIsSilentButAPollInFlightStillDelivers) {
  connectClient();
  pollReplies.push_back(std::nullopt);  // held until the test answers it
  client->pollNow();
  ASSERT_TRUE(waitUntil([&] { return requestCount() == 2; }));
  runTask(client->close());
  QCoreApplication::processEvents();
  EXPECT_TRUE(events.empty()) << "close publishes nothing";
  EXPECT_TRUE(client->isBusy());

  ASSERT_TRUE(server.answerHeld(Reply{200, R"({"in":[{"t":"ended","sid":"s"}]})"}));
  ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0]["t"], "ended");
  EXPECT_FALSE(client->isBusy());
  EXPECT_FALSE(client->armedPollDelay()) << "no poll follows a close";
  QCoreApplication::processEvents();
  EXPECT_EQ(requestCount(), 2);
}

TEST_F(SignalClientFixture, DestroyingTheClientWithAPollInFlightIsSafe) {
  connectClient();
  pollReplies.push_back(std::nullopt);
  client->pollNow();
  ASSERT_TRUE(waitUntil([&] { return requestCount() == 2; }));
  client.reset();
  // The poll's request is aborted with its client; a late answer finds nobody
  // (AddressSanitizer would report a touch of the freed client).
  server.answerHeld(Reply{200, R"({"in":[{"t":"late"}]})"});
  QCoreApplication::processEvents();
}

TEST_F(SignalClientFixture, ATimedOutPollIsAFailureLikeAnyOther) {
  client = makeClient(kShortTimeout);
  connectClient();
  for (int i = 0; i < 4; ++i) {
    pollReplies.push_back(std::nullopt);
    client->pollNow();
    // On a loaded machine the time-out may come before the request reaches
    // the server: a failure all the same.
    ASSERT_TRUE(waitUntil([&] { return !client->isBusy(); }));
    EXPECT_EQ(client->failures(), i + 1);
  }
  EXPECT_FALSE(client->isOpen());
  ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0]["t"], "socket_closed");
}

TEST_F(SignalClientFixture, ReplyIsDecodedByItsCharset) {
  connectClient();
  Reply r{200, QByteArray("{\"in\":[{\"t\":\"x\",\"s\":\"\xE7\xFD\"}]}"), "application/json; charset=ISO-8859-9"};
  pollReplies.push_back(r);
  pollOnce();
  ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0]["s"], "çı");
}

}  // namespace
