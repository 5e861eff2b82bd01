// kelo-signal over real sockets where per-address fairness could turn against
// the clients it protects: an office of hosts behind one address while
// strangers fill the connection slots, a viewer and a stranger behind the same
// address, a viewer retrying while many addresses spend a device's budget, and
// a host flooded with requests from many addresses. Clients bind to addresses of
// their own in 127.0.0.0/8, or to IPv6 /64s inside a network namespace the
// test makes, so that each counts as another address for the server's limits.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <QElapsedTimer>
#include <QHostAddress>

#include "tests/server/raw_https.h"
#include "tests/server/signal_server_fixture.h"
#include "tests/support/netns_lan.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

QHostAddress v4(int third, int last) { return QHostAddress(QStringLiteral("127.0.%1.%2").arg(third).arg(last)); }

// The calling thread in a network namespace made here, with loopback up and
// `subnets` /64s of the documentation prefix on it, so that one machine is
// many IPv6 subscribers; programs started meanwhile live in it too. The thread
// goes back to its own namespace with the object.
class PrivateIpv6Network {
 public:
  explicit PrivateIpv6Network(int subnets) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
      error_ = QStringLiteral("unshare(CLONE_NEWNET): ") + QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    entered_ = true;
    const QString ip = systemProgram(QStringLiteral("ip"));
    QByteArray out;
    if (runProgram(ip, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, &out) != 0)
      error_ = QStringLiteral("lo up: ") + QString::fromLocal8Bit(out);
    for (int n = 1; n <= subnets && error_.isEmpty(); ++n)
      if (runProgram(ip, {QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"), host(n).toString() + QStringLiteral("/64"),
                          QStringLiteral("dev"), QStringLiteral("lo"), QStringLiteral("nodad")},
                     &out) != 0)
        error_ = QStringLiteral("ip -6 addr add: ") + QString::fromLocal8Bit(out);
  }
  ~PrivateIpv6Network() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }
  PrivateIpv6Network(const PrivateIpv6Network&) = delete;
  PrivateIpv6Network& operator=(const PrivateIpv6Network&) = delete;

  const QString& error() const { return error_; }
  // An address in the n-th /64.
  static QHostAddress host(int n) { return QHostAddress(QStringLiteral("2001:db8:0:%1::1").arg(n, 0, 16)); }

 private:
  int home_ = -1;
  bool entered_ = false;
  QString error_;
};

class SignalServerFairnessTest : public SignalServerTest {
 protected:
  // One client with a connection of its own from source.
  struct Client {
    std::unique_ptr<RawHttps> link;
    std::unique_ptr<TestPeer> peer;
  };

  // A connection from source to the server (over IPv6 to ::1 from an IPv6
  // source; the certificate names localhost).
  std::unique_ptr<RawHttps> link(const QHostAddress& source) {
    QUrl url = server.url();
    const bool six = source.protocol() == QAbstractSocket::IPv6Protocol;
    url.setHost(six ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"));
    auto c = std::make_unique<RawHttps>(tls.caFile(), url, source);
    if (six) c->verifyPeerAs(QStringLiteral("localhost"));
    return c;
  }
  Client client(const QHostAddress& source) {
    Client c{link(source), nullptr};
    c.peer = std::make_unique<TestPeer>(*c.link);
    EXPECT_TRUE(c.peer->hello()) << qPrintable(source.toString()) << " status " << c.peer->lastStatus();
    return c;
  }
  // "pending", or the error code the viewer was answered with.
  static std::string answer(const Json& in) {
    if (in.empty()) return "no answer";
    return in[0]["t"] == "pending" ? std::string("pending") : in[0].value("code", std::string("?"));
  }
  // Requests the host's user is shown, as its next poll brings them.
  static int requestsIn(const Json& in) {
    int n = 0;
    for (const Json& m : in) n += m["t"] == "request";
    return n;
  }
  // A header announcing a body of `length` bytes.
  static QByteArray header(qsizetype length) {
    return "POST /signal.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
  }
};

TEST_F(SignalServerFairnessTest, OfficeBehindOneAddressKeepsItsHostsWhileStrangersFillTheSlots) {
  ASSERT_TRUE(startServer({"--max-connections", "40"}));
  // Sixteen hosts behind one address, registered and polling.
  const QHostAddress office = v4(3, 1);
  std::vector<Client> hosts;
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) {
    hosts.push_back(client(office));
    ids.push_back(registerHost(*hosts.back().peer));
  }
  // Strangers from twelve addresses open four connections each, more than the
  // slots left, and keep them busier than the hosts with a request each.
  std::vector<std::unique_ptr<RawHttps>> strangers;
  auto attack = [&] {
    for (int a = 1; a <= 12; ++a)
      for (int i = 0; i < 4; ++i) {
        auto c = link(v4(4, a));
        if (!c->connect()) continue;
        c->post(Json::object());
        strangers.push_back(std::move(c));
      }
  };
  struct Step {
    const char* name;
    bool reconnect;  // each host comes back on a new connection, as after a network blip
  } steps[] = {{"polls on", false}, {"comes back", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    attack();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      SCOPED_TRACE(i);
      if (step.reconnect) {
        EXPECT_TRUE(hosts[i].link->connect());
      } else {
        // The connection with standing was never the one to go.
        EXPECT_TRUE(hosts[i].link->isOpen());
      }
      hosts[i].peer->poll();
      EXPECT_EQ(hosts[i].peer->lastStatus(), 200);
    }
  }
  // A viewer from elsewhere finds every host online.
  Client viewer = client(v4(5, 1));
  for (const std::string& id : ids) {
    EXPECT_EQ(answer(viewer.peer->send(connectTo(id))), "pending") << id;
  }
  EXPECT_GT(server.log().count("connection slots full"), 0);
}

TEST_F(SignalServerFairnessTest, ClientsBehindOneAddressShareItsConnections) {
  ASSERT_TRUE(startServer({"--connections-per-address", "8"}));
  const QHostAddress shared = v4(6, 1);
  Client host = client(shared);
  const std::string id = registerHost(*host.peer);
  // One stranger of the same address holds every other slot of it, a request on each now and then.
  std::vector<std::unique_ptr<RawHttps>> stranger;
  for (int i = 0; i < 7; ++i) {
    stranger.push_back(link(shared));
    ASSERT_TRUE(stranger.back()->connect());
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (auto& c : stranger)
      if (c->isOpen()) c->post(Json::object());
    // A viewer behind the same address is served on a connection of its own.
    Client viewer = client(shared);
    EXPECT_EQ(answer(viewer.peer->send(connectTo(id))), "pending");
    // The host, whose connection has standing, keeps it.
    EXPECT_TRUE(host.link->isOpen());
    EXPECT_EQ(requestsIn(host.peer->poll()), 1);
  }
  EXPECT_GT(server.log().count("connections per address at the cap"), 0);
}

TEST_F(SignalServerFairnessTest, SlowBodiesOfOneClientDoNotShutItsAddressOut) {
  ASSERT_TRUE(startServer());
  const QHostAddress shared = v4(7, 1);
  Client host = client(shared);
  registerHost(*host.peer);
  // Sixteen connections of one client announce a body of 64 KiB each and send
  // one byte of it: the whole of the address's budget for bodies.
  std::vector<std::unique_ptr<RawHttps>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(link(shared));
    ASSERT_TRUE(slow.back()->connect());
    slow.back()->write(header(64 * 1024) + "{");
  }
  // Every ordinary request from the address is still served: new clients, and the host's polls.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto fresh = link(shared);
    EXPECT_EQ(fresh->post(Json{{"op", "hello"}}).status, 200);
    host.peer->poll();
    EXPECT_EQ(host.peer->lastStatus(), 200);
  }
  // What made room was a body held that long; once its room was made, the
  // ordinary requests, each let go when answered, fit in it.
  EXPECT_TRUE(waitUntil([&] {
    return std::count_if(slow.begin(), slow.end(), [](const auto& c) { return !c->isOpen(); }) >= 1;
  }));
}

TEST_F(SignalServerFairnessTest, RetryingViewerGetsThroughWhileManyAddressesSpendADevicesBudget) {
  PrivateIpv6Network net(31);
  ASSERT_TRUE(net.error().isEmpty()) << qPrintable(net.error());
  // Dual-stack, so that IPv4 and IPv6 clients meet the same server.
  ASSERT_TRUE(startServer({}, QStringLiteral("[::]:0")));
  struct Attack {
    const char* name;
    std::vector<QHostAddress> addresses;
    int rounds;  // connect attempts of each address: together, the device's whole budget of 60
    QHostAddress viewer;
    Client host;
    std::string id;
    Client retrying;
    bool through = false;
  };
  Attack attacks[2];
  attacks[0].name = "12 IPv4 addresses";
  for (int a = 1; a <= 12; ++a) attacks[0].addresses.push_back(v4(9, a));
  attacks[0].rounds = 5;
  attacks[0].viewer = v4(10, 1);
  attacks[1].name = "30 IPv6 /64s";
  for (int n = 1; n <= 30; ++n) attacks[1].addresses.push_back(PrivateIpv6Network::host(n));
  attacks[1].rounds = 2;
  attacks[1].viewer = PrivateIpv6Network::host(31);
  for (int i = 0; i < 2; ++i) {
    Attack& attack = attacks[i];
    SCOPED_TRACE(attack.name);
    attack.host = client(v4(8, i + 1));
    attack.id = registerHost(*attack.host.peer);
    std::vector<Client> attackers;
    for (const QHostAddress& a : attack.addresses) attackers.push_back(client(a));
    int pending = 0;
    for (int round = 0; round < attack.rounds; ++round)
      for (Client& c : attackers) pending += answer(c.peer->send(connectTo(attack.id))) == "pending";
    EXPECT_EQ(pending, 60);
    // The budget is spent, and every attacking address took part in spending it.
    for (Client& c : attackers) EXPECT_EQ(answer(c.peer->send(connectTo(attack.id))), "rate_limited");
    // A viewer from an address that took no part gets through, and withdraws.
    attack.retrying = client(attack.viewer);
    Json in = attack.retrying.peer->send(connectTo(attack.id));
    ASSERT_EQ(answer(in), "pending");
    attack.retrying.peer->send(withSid("bye", in[0]["sid"]));
  }
  // The viewers try again every 11 s, as a user would (never more than the six
  // tries a minute an address has for one device), while the hosts poll: each
  // gets through again within 30 s, while the attacking addresses are still
  // refused. The wait is the server's own rule for how often one address is
  // let past a spent budget.
  for (int attempt = 0; attempt < 4; ++attempt) {
    QElapsedTimer paced;
    paced.start();
    waitUntil(
        [&] {
          for (Attack& attack : attacks) attack.host.peer->poll();
          return paced.hasExpired(11000);
        },
        std::chrono::seconds(15));
    for (Attack& attack : attacks) {
      if (attack.through) continue;
      attack.retrying.peer->hello();
      attack.through = answer(attack.retrying.peer->send(connectTo(attack.id))) == "pending";
    }
  }
  for (const Attack& attack : attacks) EXPECT_TRUE(attack.through) << attack.name;
}

TEST_F(SignalServerFairnessTest, HostIsShownABoundedNumberOfRequestsWhateverTheNumberOfAddresses) {
  ASSERT_TRUE(startServer({"--target-limit", "10"}));
  struct Case {
    int addresses;
  } cases[] = {{20}, {60}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.addresses);
    Client host = client(v4(11, static_cast<int>(i) + 1));
    const std::string id = registerHost(*host.peer);
    // Each address tries the device once, from a client of its own.
    int pending = 0, busy = 0;
    for (int a = 1; a <= c.addresses; ++a) {
      Client viewer = client(v4(12 + static_cast<int>(i), a));
      const std::string got = answer(viewer.peer->send(connectTo(id)));
      pending += got == "pending";
      busy += got == "rate_limited";
    }
    // The device's budget of 10, and 6 a minute from addresses that took no
    // part in spending it; the rest are answered as busy.
    EXPECT_EQ(requestsIn(host.peer->poll()), 16);
    EXPECT_EQ(pending, 16);
    EXPECT_EQ(busy, c.addresses - 16);
  }
}

}  // namespace
}  // namespace kelo::test
