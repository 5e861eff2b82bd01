// Wake-on-LAN on a network of namespaces made for this test (two members on a
// bridge of their own): the sender runs inside one member, the receivers inside
// the other, so no packet can leave them.
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "app/core/system/system_tools.h"
#include "tests/support/netns_lan.h"
#include "tests/support/qt_test_main.h"

using namespace kelo;
using kelo::test::runTask;
using kelo::test::waitUntil;

namespace {

// Runs f with this thread inside the named namespace; sockets made there stay there.
template <typename F>
void inNamespace(const QString& name, F&& f) {
  ASSERT_TRUE(kelo::test::inNamespace(name, f)) << "cannot enter " << name.toStdString();
}

// Members 0 and 1 of the test's own network (see NetnsLan).
constexpr const char* kSenderIp = "10.77.0.1";
constexpr const char* kReceiverIp = "10.77.0.2";
constexpr const char* kSubnetBroadcast = "10.77.0.255";

struct Datagram {
  QString destination;
  QByteArray payload;
  bool operator==(const Datagram&) const = default;
};

void PrintTo(const Datagram& d, std::ostream* os) {
  *os << d.destination.toStdString() << " " << d.payload.size() << "B " << d.payload.left(12).toHex().toStdString();
}

struct WakeTest : ::testing::Test {
  std::unique_ptr<kelo::test::NetnsLan> lan;
  QString sender, receiver;
  QUdpSocket port9, port7;

  void SetUp() override {
    lan = std::make_unique<kelo::test::NetnsLan>(2);
    ASSERT_TRUE(lan->error().isEmpty()) << lan->error().toStdString();
    sender = lan->member(0);
    receiver = lan->member(1);
    ASSERT_EQ(lan->address(0), kSenderIp);
    ASSERT_EQ(lan->address(1), kReceiverIp);
    inNamespace(receiver, [&] {
      ASSERT_TRUE(port9.bind(QHostAddress(QHostAddress::AnyIPv4), 9));
      ASSERT_TRUE(port7.bind(QHostAddress(QHostAddress::AnyIPv4), 7));
    });
  }

  void TearDown() override {
    port9.close();
    port7.close();
    lan.reset();
  }

  bool wake(const QStringList& macs) {
    bool result = false;
    inNamespace(sender, [&] { result = runTask(SystemTools::wake(macs)); });
    return result;
  }

  // Everything that reached one port up to a unicast marker sent after the wake
  // call: the veth keeps the order, so nothing of the call can still be on its way.
  std::vector<Datagram> drain(QUdpSocket& socket, quint16 port) {
    const QByteArray marker = "end-of-test-" + QByteArray::number(port);
    inNamespace(sender, [&] {
      QUdpSocket s;
      ASSERT_TRUE(s.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
      ASSERT_EQ(s.writeDatagram(marker, QHostAddress(kReceiverIp), port), marker.size());
    });
    std::vector<Datagram> got;
    bool ended = false;
    waitUntil([&] {
      while (!ended && socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        if (d.data() == marker) {
          ended = true;
          break;
        }
        EXPECT_EQ(d.senderAddress().toString(), kSenderIp);
        got.push_back({d.destinationAddress().toString(), d.data()});
      }
      return ended;
    });
    EXPECT_TRUE(ended) << "marker did not arrive on port " << port;
    return got;
  }
};

QByteArray packetFor(const char* hex) { return QByteArray(6, '\xff') + QByteArray::fromHex(hex).repeated(16); }

// Three rounds of the limited broadcast and the /24 broadcast of the sender's
// only address, for each packet in order.
std::vector<Datagram> expectedPerPort(const std::vector<QByteArray>& packets) {
  std::vector<Datagram> out;
  for (const QByteArray& p : packets)
    for (int round = 0; round < 3; ++round) {
      out.push_back({"255.255.255.255", p});
      out.push_back({kSubnetBroadcast, p});
    }
  return out;
}

TEST_F(WakeTest, SendsExactlyTheMagicPacketsToEveryTarget) {
  struct Case {
    const char* name;
    QStringList macs;
    bool result;
    std::vector<QByteArray> sent;
  } cases[] = {
      {"one MAC", {"0a:1b:2c:3d:4e:5f"}, true, {packetFor("0a1b2c3d4e5f")}},
      {"dash separators, upper case", {"0A-1B-2C-3D-4E-5F"}, true, {packetFor("0a1b2c3d4e5f")}},
      {"mixed separators", {"0a-1b:2c-3d:4e-5f"}, true, {packetFor("0a1b2c3d4e5f")}},
      {"five parts skipped, the rest sent",
       {"11:22:33:44:55:66", "11:22:33:44:55", "aa:bb:cc:dd:ee:ff"},
       true,
       {packetFor("112233445566"), packetFor("aabbccddeeff")}},
      {"all skipped is still true", {"11:22:33:44:55"}, true, {}},
      {"bad part stops with false after what was sent",
       {"11:22:33:44:55:66", "zz:22:33:44:55:66", "aa:bb:cc:dd:ee:ff"},
       false,
       {packetFor("112233445566")}},
      {"part above one byte", {"100:22:33:44:55:66"}, false, {}},
      {"empty list", {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wake(c.macs), c.result);
    const auto expected = expectedPerPort(c.sent);
    EXPECT_EQ(drain(port9, 9), expected);
    EXPECT_EQ(drain(port7, 7), expected);
  }
}

}  // namespace
