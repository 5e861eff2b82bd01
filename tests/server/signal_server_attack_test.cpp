// kelo-signal over real sockets against requests meant to stop it or to lock
// others out. Clients bind to addresses of their own in 127.0.0.0/8, so each
// counts as another address for the server's per-address limits.
#include <QFileInfo>
#include <QHostAddress>

#include "tests/server/raw_https.h"
#include "tests/server/signal_server_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

QHostAddress loopback(int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); }

class SignalServerAttackTest : public SignalServerTest {
 protected:
  std::unique_ptr<RawHttps> connectionFrom(int last) {
    auto c = std::make_unique<RawHttps>(tls.caFile(), server.url(), loopback(last));
    EXPECT_TRUE(c->connect());
    return c;
  }
  // The server still answers an ordinary client.
  void expectServing() {
    auto p = std::make_unique<TestPeer>(poster, server.url());
    EXPECT_TRUE(p->hello());
  }
};

TEST_F(SignalServerAttackTest, ChunkedBodiesAreRefusedWithoutReadingTheirMetadata) {
  ASSERT_TRUE(startServer());
  const QByteArray head = "POST /signal.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
  const QByteArray body = R"({"op":"hello"})";
  const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
  struct Case {
    const char* name;
    QByteArray request;
  } cases[] = {
      // A trailer field larger than the parser's field limit once ended the process.
      {"trailer field of 70 kB", head + chunk + "0\r\nX-Pad: " + QByteArray(70000, 'a') + "\r\n\r\n"},
      // Extensions and trailers were read and answered 200 however large.
      {"4 MB of chunk extensions", head + QByteArray::number(body.size(), 16) + ";x=" + QByteArray(4 << 20, 'e') +
                                       "\r\n" + body + "\r\n0\r\n\r\n"},
      {"4 MB of trailer fields", head + chunk + "0\r\n" + QByteArray("X-A: b\r\n").repeated(512 * 1024) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connectionFrom(1);
    connection->write(c.request);
    const RawHttps::Response response = connection->readResponse();
    EXPECT_NE(response.status, 200);
    EXPECT_TRUE(connection->waitClosed());
    expectServing();
  }
}

TEST_F(SignalServerAttackTest, BodyOfTensOfThousandsOfObjectsIsAnswered) {
  ASSERT_TRUE(startServer());
  auto p = peer();
  QByteArray objects = "{}";
  for (int i = 1; i < 87000; ++i) objects += ",{}";
  const QByteArray client = QByteArray::fromStdString(p->clientId());
  struct Case {
    const char* name;
    QByteArray body;
    int status;
  } cases[] = {
      {"as messages of one poll", "{\"client\":\"" + client + "\",\"out\":[" + objects + "]}", 400},
      {"inside one message", "{\"client\":\"" + client + "\",\"out\":[{\"t\":\"x\",\"data\":[" + objects + "]}]}", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(poster.post(server.url(), c.body).status, c.status);
  }
  expectServing();
}

TEST_F(SignalServerAttackTest, FloodFromOneAddressLeavesOthersAbleToConnect) {
  ASSERT_TRUE(startServer());
  auto host = peer();
  const std::string id = registerHost(*host);

  auto attackerLink = connectionFrom(2);
  TestPeer attacker(*attackerLink);
  ASSERT_TRUE(attacker.hello());
  int pending = 0, limited = 0;
  for (int i = 0; i < 30; ++i) {
    for (const Json& m : attacker.send(connectTo(id))) {
      if (m["t"] == "pending") ++pending;
      if (m.value("code", "") == "rate_limited") ++limited;
    }
  }
  // The host's user is shown a few of them, not the address's whole budget.
  EXPECT_EQ(pending, 6);
  EXPECT_EQ(limited, 24);

  // Another client from the attacker's address is held back; a viewer from elsewhere is not.
  TestPeer sameAddress(*attackerLink);
  ASSERT_TRUE(sameAddress.hello());
  EXPECT_EQ(sameAddress.send(connectTo(id)).at(0)["code"], "rate_limited");
  auto viewerLink = connectionFrom(3);
  TestPeer viewer(*viewerLink);
  ASSERT_TRUE(viewer.hello());
  EXPECT_EQ(viewer.send(connectTo(id)).at(0)["t"], "pending");
}

TEST_F(SignalServerAttackTest, OpenConnectionsAreCappedPerAddress) {
  ASSERT_TRUE(startServer({"--connections-per-address", "2"}));
  auto first = connectionFrom(4);
  auto second = connectionFrom(4);
  // A third takes the place of the address's idlest stranger: it never holds more than two.
  auto third = connectionFrom(4);
  EXPECT_TRUE(first->waitClosed());
  // Two hosts with standing hold the address's slots: a newcomer has nobody to take the place of.
  for (auto* link : {second.get(), third.get()}) {
    TestPeer host(*link);
    ASSERT_TRUE(host.hello());
    registerHost(host);
  }
  RawHttps fourth(tls.caFile(), server.url(), loopback(4));
  EXPECT_FALSE(fourth.connect());
  EXPECT_TRUE(second->isOpen());
  EXPECT_TRUE(third->isOpen());
  // Other addresses are not affected, and a closed connection makes room again.
  auto elsewhere = connectionFrom(5);
  EXPECT_EQ(elsewhere->post(Json{{"op", "hello"}}).status, 200);
  second.reset();
  EXPECT_TRUE(waitUntil([&] {
    RawHttps again(tls.caFile(), server.url(), loopback(4));
    return again.connect();
  }));
}

TEST_F(SignalServerAttackTest, NewIdsPerAddressAreLimited) {
  ASSERT_TRUE(startServer({"--register-limit", "2"}));
  auto link = connectionFrom(6);
  std::vector<std::string> answers;
  std::string id, token;
  for (int i = 0; i < 4; ++i) {
    TestPeer host(*link);
    ASSERT_TRUE(host.hello());
    Json in = host.send(registerAs(nullptr, nullptr, "Ofis"));
    ASSERT_EQ(in.size(), 1u);
    answers.push_back(in[0]["t"] == "registered" ? "registered" : in[0].value("code", ""));
    if (in[0]["t"] == "registered") {
      id = in[0]["id"];
      token = in[0]["token"];
    }
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"registered", "registered", "rate_limited", "rate_limited"}));
  // A known device still comes back under its ID.
  TestPeer again(*link);
  ASSERT_TRUE(again.hello());
  EXPECT_EQ(again.send(registerAs(id, token, "Ofis")).at(0)["id"], id);
  // The refusals are one log line, not one each.
  EXPECT_EQ(server.log().count("register refused"), 1);
}

TEST_F(SignalServerAttackTest, DatabaseIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(startServer());
  registerHost(*peer());
  const QFile::Permissions all = QFileInfo(data.filePath(QStringLiteral("devices.sqlite"))).permissions();
  EXPECT_EQ(all & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

// A request's header with an announced body of `length` bytes.
QByteArray header(const QByteArray& path, qsizetype length) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(length) + "\r\n\r\n";
}

TEST_F(SignalServerAttackTest, BodiesBeyondTheirPathsLimitAreRefused) {
  ASSERT_TRUE(startServer());
  // Well-formed requests, only too long for what their path ever needs.
  const QByteArray paddedHello = R"({"op":"hello","pad":")" + QByteArray(100 * 1024, 'x') + R"("})";
  const QByteArray longForm = "kod=" + QByteArray(32, 'a') + "&ad=" + QByteArray(5000, 'A') + "&eposta=a%40b.org";
  struct Case {
    const char* path;
    QByteArray body;
  } cases[] = {{"/signal.php", paddedHello}, {"/api.php", paddedHello}, {"/giris", longForm}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto connection = connectionFrom(7);
    const HttpsPoster::Reply reply = connection->post(c.body, c.path);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, (Json{{"error", "body too large"}}));
    EXPECT_TRUE(connection->waitClosed());
  }
  // A huge one is answered on its header alone.
  auto connection = connectionFrom(7);
  connection->write(header("/signal.php", 2 << 20));
  EXPECT_EQ(connection->readResponse().status, 400);
  EXPECT_TRUE(connection->waitClosed());
  expectServing();
}

TEST_F(SignalServerAttackTest, BodiesHeldByOneAddressAreBounded) {
  ASSERT_TRUE(startServer());
  // Twenty connections from one address, each announcing a body of 64 KiB and
  // sending 1 KiB of it: the address may hold 1 MiB in all, sixteen of them.
  std::vector<std::unique_ptr<RawHttps>> holders;
  for (int i = 0; i < 20; ++i) holders.push_back(connectionFrom(8));
  for (auto& h : holders) h->write(header("/signal.php", 64 * 1024) + QByteArray(1024, ' '));
  // Another address is served meanwhile.
  auto other = connectionFrom(9);
  EXPECT_EQ(other->post(Json{{"op", "hello"}}).status, 200);
  // The four beyond the budget take the place of the four held longest, which
  // close at once; the others are closed unanswered when their body does not
  // follow in time. None is ever read whole.
  int refused = 0, closed = 0;
  for (auto& h : holders) {
    const int status = h->readResponse().status;
    refused += status == 429;
    closed += status == 0;
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(closed, 20);
  // Once they are gone, the address is served again.
  EXPECT_EQ(connectionFrom(8)->post(Json{{"op", "hello"}}).status, 200);
}

TEST_F(SignalServerAttackTest, AddressesFillingEveryConnectionSlotCannotLockANewAddressOut) {
  ASSERT_TRUE(startServer({"--max-connections", "24"}));
  // Four addresses open ten connections each, more than all the slots, and hold
  // them: idle, or in the middle of a body that never comes.
  std::vector<std::unique_ptr<RawHttps>> hogs;
  int opened = 0;
  for (int last = 10; last < 14; ++last)
    for (int i = 0; i < 10; ++i) {
      auto c = std::make_unique<RawHttps>(tls.caFile(), server.url(), loopback(last));
      if (!c->connect()) continue;
      ++opened;
      if (i % 2) c->write(header("/signal.php", 1000) + "{");
      hogs.push_back(std::move(c));
    }
  EXPECT_GT(opened, 24);  // a newcomer evicted another's idlest connection rather than being refused
  // A bystander from a fifth address is served, poll after poll.
  auto link = connectionFrom(20);
  TestPeer bystander(*link);
  ASSERT_TRUE(bystander.hello());
  for (int i = 0; i < 5; ++i) {
    bystander.poll();
    EXPECT_EQ(bystander.lastStatus(), 200);
  }
  EXPECT_EQ(server.log().count("connection slots full"), 1);  // written once, with a count later
}

}  // namespace
}  // namespace kelo::test
