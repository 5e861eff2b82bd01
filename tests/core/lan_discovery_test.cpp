// LanDiscovery on its own, inside the test program's private network namespace:
// datagrams come from a plain UDP socket over loopback, the clock is injected.

#include <QHostAddress>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "base/json.h"
#include "app/core/lan/lan_discovery.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using test::waitUntil;

// The fixed starting point of the injected clock makes lastSeen comparisons exact; tests move time
// only by assigning to clock.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(10, 0));

// The name key is always written here, so datagrams without a name or with a malformed one are
// given as raw bytes instead.
QByteArray announcement(const std::string& id, const std::string& name) {
  Json datagram = Json::object();
  datagram["app"] = "kelo";
  datagram["id"] = id;
  datagram["name"] = name;
  return QByteArray::fromStdString(toJsonText(datagram));
}

// Returns IDs in the order lan.peers() keeps them; the order assertions depend on this.
QStringList ids(const LanDiscovery& lan) {
  QStringList list;
  for (const auto& peer : lan.peers()) list.append(peer.id);
  return list;
}

// Counts only QTimer children of owner that are running; stopped timers do not count.
int activeTimers(const QObject& owner) {
  int count = 0;
  for (const QTimer* timer : owner.findChildren<QTimer*>()) count += timer->isActive() ? 1 : 0;
  return count;
}

// A discovery with a clock that moves only when told, and a sender on loopback.
class LanDiscoveryTest : public ::testing::Test {
 protected:
  // The clock lambda reads the member clock, which is declared before lan and so is already set
  // when lan is built. The spy comes after lan in member order, so it attaches to an existing
  // object.
  LanDiscoveryTest() : lan(LanDiscovery::Options{[this] { return clock; }}), changes(&lan, &LanDiscovery::changed) {}

  void listen() {
    test::runTask(lan.startListening());
    ASSERT_TRUE(lan.isListening());
  }

  // This returns at once; handling happens later on the event loop, so callers must wait for the
  // result.
  void send(const QByteArray& bytes) {
    sender.writeDatagram(bytes, QHostAddress::LocalHost, LanDiscovery::kPort);
  }

  // Sends bytes and then a well-formed announcement from a sentinel ID, and waits
  // for the sentinel: by then the bytes have been handled too.
  void sendAndSettle(const QByteArray& bytes) {
    send(bytes);
    // Each call gets a fresh nine-digit ID ("999999900", then "999999901"), so the wait below
    // cannot be satisfied by a sentinel from an earlier call.
    const QString sentinel = QStringLiteral("9999999%1").arg(sentinels++, 2, 10, QLatin1Char('0'));
    send(announcement(sstr(sentinel), "sentinel"));
    ASSERT_TRUE(waitUntil([&] { return ids(lan).contains(sentinel); }));
  }

  // Removes any ID with the sentinel prefix, so the tests' real IDs avoid starting with "9999999".
  QStringList idsWithoutSentinels() const {
    QStringList list = ids(lan);
    list.removeIf([](const QString& id) { return id.startsWith(QLatin1String("9999999")); });
    return list;
  }

  QDateTime clock = kStart;
  LanDiscovery lan;
  QSignalSpy changes;
  QUdpSocket sender;
  int sentinels = 0;
};

// One raw datagram and what the discovery must do with it.
struct DatagramCase {
  const char* what;
  QByteArray bytes;
  std::optional<QString> name;  // the name the peer "123456789" gets; nullopt: dropped
};

class LanDatagramTest : public LanDiscoveryTest, public ::testing::WithParamInterface<DatagramCase> {};

// A sentinel always follows the case's bytes, so a dropped datagram leaves one changed() (the
// sentinel's), while an accepted one leaves two and, having arrived first, heads the list.
TEST_P(LanDatagramTest, AcceptsOnlyWellFormedAnnouncements) {
  listen();
  sendAndSettle(GetParam().bytes);
  const auto peers = lan.peers();
  if (!GetParam().name) {
    EXPECT_EQ(idsWithoutSentinels(), QStringList());
    EXPECT_EQ(changes.size(), 1);  // the sentinel alone
    return;
  }
  ASSERT_EQ(ids(lan).first(), QStringLiteral("123456789"));
  EXPECT_EQ(peers.first().name, *GetParam().name);
  // The clock never moved, so lastSeen must be the starting time itself.
  EXPECT_EQ(peers.first().lastSeen, kStart);
  EXPECT_EQ(changes.size(), 2);
}

// A missing or null name falls back to the ID. A wrong app (compared case-sensitively), an ID that
// is not text, a name of another type, any invalid UTF-8 and anything other than a JSON object all
// drop the whole datagram. Extra keys and key order are ignored.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, LanDatagramTest,
    ::testing::Values(
        DatagramCase{"named", R"({"app":"kelo","id":"123456789","name":"Ofis"})", QStringLiteral("Ofis")},
        DatagramCase{"unicode name", R"({"app":"kelo","id":"123456789","name":"Ayşe'nin Mac'i"})", QStringLiteral("Ayşe'nin Mac'i")},
        DatagramCase{"no name", R"({"app":"kelo","id":"123456789"})", QStringLiteral("123456789")},
        DatagramCase{"null name", R"({"app":"kelo","id":"123456789","name":null})", QStringLiteral("123456789")},
        DatagramCase{"extra keys, other order", R"({"v":2,"name":"Ev","id":"123456789","app":"kelo"})", QStringLiteral("Ev")},
        DatagramCase{"another application", R"({"app":"other","id":"123456789","name":"x"})", std::nullopt},
        DatagramCase{"app differs in case", R"({"app":"Kelo","id":"123456789"})", std::nullopt},
        DatagramCase{"app missing", R"({"id":"123456789","name":"x"})", std::nullopt},
        DatagramCase{"app not a text", R"({"app":1,"id":"123456789"})", std::nullopt},
        DatagramCase{"id a number", R"({"app":"kelo","id":123456789,"name":"x"})", std::nullopt},
        DatagramCase{"id missing", R"({"app":"kelo","name":"x"})", std::nullopt},
        DatagramCase{"id null", R"({"app":"kelo","id":null})", std::nullopt},
        DatagramCase{"name a number", R"({"app":"kelo","id":"123456789","name":7})", std::nullopt},
        DatagramCase{"name a list", R"({"app":"kelo","id":"123456789","name":["x"]})", std::nullopt},
        DatagramCase{"invalid UTF-8 in a text", QByteArray(R"({"app":"kelo","id":"123456789","name":"a)") + '\xff' + "\"}", std::nullopt},
        DatagramCase{"overlong UTF-8", QByteArray(R"({"app":"kelo","id":"123456789","name":")") + "\xc0\xaf" + "\"}", std::nullopt},
        DatagramCase{"UTF-8 encoded surrogate", QByteArray(R"({"app":"kelo","id":"123456789","name":")") + "\xed\xa0\x80" + "\"}", std::nullopt},
        DatagramCase{"not JSON", "kelo 123456789", std::nullopt},
        DatagramCase{"truncated JSON", R"({"app":"kelo","id":"1234)", std::nullopt},
        DatagramCase{"JSON list", R"([{"app":"kelo","id":"123456789"}])", std::nullopt},
        DatagramCase{"JSON text", R"("kelo")", std::nullopt},
        DatagramCase{"empty", QByteArray(), std::nullopt}),
    [](const auto& info) {
      std::string name;
      // Test names allow only letters, digits and underscores, so "app differs in case" becomes
      // "app_differs_in_case". The cast to unsigned char keeps std::isalnum defined for bytes
      // above 0x7F.
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A re-announcing peer is updated in place: its name and lastSeen change, it stays first, and no
// changed() is emitted. That leaves 5: two new peers plus three distinct sentinels.
TEST_F(LanDiscoveryTest, KnownPeerKeepsItsPlaceAndTakesNewNameWithoutNotifying) {
  listen();
  sendAndSettle(announcement("111111111", "Bir"));
  sendAndSettle(announcement("222222222", "Iki"));
  clock = clock.addSecs(1);
  sendAndSettle(announcement("111111111", "Bir yeni"));
  EXPECT_EQ(idsWithoutSentinels(), (QStringList{"111111111", "222222222"}));
  EXPECT_EQ(lan.peers().first().name, QStringLiteral("Bir yeni"));
  EXPECT_EQ(lan.peers().first().lastSeen, kStart.addSecs(1));
  EXPECT_EQ(changes.size(), 5);  // two peers and three sentinels
}

struct PruneCase {
  qint64 silentMs;
  bool kept;
};

class LanPruneTest : public LanDiscoveryTest, public ::testing::WithParamInterface<PruneCase> {};

// Clearing the spy after arrival isolates prune's notification; the second pruneNow checks that a
// removed peer is not reported again.
TEST_P(LanPruneTest, DropsPeersSilentForMoreThanEightSeconds) {
  listen();
  send(announcement("111111111", "Bir"));
  ASSERT_TRUE(waitUntil([&] { return lan.peers().size() == 1; }));
  changes.clear();
  clock = clock.addMSecs(GetParam().silentMs);
  lan.pruneNow();
  EXPECT_EQ(lan.peers().size(), GetParam().kept ? 1 : 0);
  EXPECT_EQ(changes.size(), GetParam().kept ? 0 : 1);
  lan.pruneNow();
  EXPECT_EQ(changes.size(), GetParam().kept ? 0 : 1) << "a pruned peer is reported once";
}

// The boundary cases show that removal needs silence strictly above 8000 ms: 8000 keeps the peer
// and 8001 drops it.
INSTANTIATE_TEST_SUITE_P(Ages, LanPruneTest,
                         ::testing::Values(PruneCase{0, true}, PruneCase{7999, true}, PruneCase{8000, true},
                                           PruneCase{8001, false}, PruneCase{60000, false}));

// At +10 s, "111111111" has been silent for 10 s and is pruned, while "222222222", refreshed at +5
// s, has been silent for 5 s and stays. When heard again, the pruned peer is appended rather than
// restored to its old place.
TEST_F(LanDiscoveryTest, PrunedPeerHeardAgainComesLast) {
  listen();
  send(announcement("111111111", "Bir"));
  send(announcement("222222222", "Iki"));
  ASSERT_TRUE(waitUntil([&] { return lan.peers().size() == 2; }));
  clock = clock.addSecs(5);
  send(announcement("222222222", "Iki"));
  ASSERT_TRUE(waitUntil([&] { return lan.peers().last().lastSeen == clock; }));
  clock = clock.addSecs(5);
  lan.pruneNow();
  ASSERT_EQ(ids(lan), QStringList{"222222222"});
  send(announcement("111111111", "Bir"));
  ASSERT_TRUE(waitUntil([&] { return lan.peers().size() == 2; }));
  EXPECT_EQ(ids(lan), (QStringList{"222222222", "111111111"}));
  EXPECT_EQ(changes.size(), 4);  // two new, one pruned, one new again
}

// No pruneNow call here: the wait spins the event loop until the prune timer fires and sees the 9
// s silence. That gives two changed(): the arrival and the removal.
TEST_F(LanDiscoveryTest, PruneTimerDropsSilentPeersByItself) {
  listen();
  send(announcement("111111111", "Bir"));
  ASSERT_TRUE(waitUntil([&] { return lan.peers().size() == 1; }));
  clock = clock.addSecs(9);
  EXPECT_TRUE(waitUntil([&] { return lan.peers().isEmpty(); })) << "the 3 s timer runs the prune step";
  EXPECT_EQ(changes.size(), 2);
}

TEST_F(LanDiscoveryTest, TickWithoutAnIdNeitherListensNorSends) {
  QString id;
  // The ID provider is read at each tick, not at announce, so setting id later takes effect
  // without announcing again.
  lan.announce([&] { return id; }, QStringLiteral("Ofis"));
  lan.announceNow();
  lan.announceNow();
  EXPECT_FALSE(lan.isListening());
  id = QStringLiteral("123456789");
  lan.announceNow();
  EXPECT_TRUE(lan.isListening()) << "a tick with an ID binds the socket first";
}

// A timer replaced by the second announce may wait for deferred deletion, so those events are
// flushed before the children are counted.
TEST_F(LanDiscoveryTest, SecondAnnounceLeavesOneTimer) {
  lan.announce([] { return QString(); }, QStringLiteral("Bir"));
  lan.announce([] { return QString(); }, QStringLiteral("Iki"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto timers = lan.findChildren<QTimer*>();
  ASSERT_EQ(timers.size(), 1);
  EXPECT_TRUE(timers.first()->isActive());
  EXPECT_EQ(timers.first()->interval(), LanDiscovery::kAnnounceIntervalMs);
}

TEST_F(LanDiscoveryTest, ListeningStartsPruningOnce) {
  listen();
  // Listening a second time must not start a second prune timer.
  test::runTask(lan.startListening());
  EXPECT_EQ(activeTimers(lan), 1);
  EXPECT_EQ(lan.findChildren<QTimer*>().first()->interval(), LanDiscovery::kPruneIntervalMs);
}

TEST_F(LanDiscoveryTest, DisposeStopsBothTimersAndHearsNothingMore) {
  listen();
  lan.announce([] { return QString(); }, QStringLiteral("Ofis"));
  // One timer comes from listening (prune) and the other from announce.
  ASSERT_EQ(activeTimers(lan), 2);
  lan.dispose();
  EXPECT_EQ(activeTimers(lan), 0);
  EXPECT_FALSE(lan.isListening());

  // Nothing brings it back, and a datagram now reaches only a live discovery.
  test::runTask(lan.startListening());
  // An ID plus a tick binds the socket on a live discovery, as in
  // TickWithoutAnIdNeitherListensNorSends; after dispose it must not.
  lan.announce([] { return QStringLiteral("123456789"); }, QStringLiteral("Ofis"));
  lan.announceNow();
  EXPECT_FALSE(lan.isListening());
  EXPECT_EQ(activeTimers(lan), 0);
  // A second discovery with default options binds the same port and receives the announcement,
  // while the disposed one records nothing and emits nothing.
  LanDiscovery other;
  test::runTask(other.startListening());
  send(announcement("111111111", "Bir"));
  ASSERT_TRUE(waitUntil([&] { return other.peers().size() == 1; }));
  EXPECT_TRUE(lan.peers().isEmpty());
  EXPECT_EQ(changes.size(), 0);
}

TEST_F(LanDiscoveryTest, ListenerMayDisposeFromChanged) {
  listen();
  // The first announcement emits changed(), and this handler disposes at once, so the second
  // announcement is never added and only one changed() is seen.
  QObject::connect(&lan, &LanDiscovery::changed, [&] { lan.dispose(); });
  send(announcement("111111111", "Bir"));
  send(announcement("222222222", "Iki"));
  ASSERT_TRUE(waitUntil([&] { return lan.isDisposed(); }));
  // Flushes deferred deletions scheduled by dispose so that peers() is read after they have run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ids(lan), QStringList{"111111111"});
  EXPECT_EQ(changes.size(), 1);
}

// Logs the messages of the discovery's category while it lives.
class LanLog {
 public:
  LanLog() {
    // Turns on debug output for the discovery's category, since its messages are otherwise
    // filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("kelo.core.lan.debug=true"));
    messages().clear();
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture and
    // writes to the static list instead; messages from other categories are not stored.
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
      if (QLatin1String(context.category) == QLatin1String("kelo.core.lan")) messages().append(text);
    });
  }
  // Restores the handler that was active before and resets the filter rules, so later tests log as
  // usual.
  ~LanLog() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  // This is a function-local static so that the captureless handler can reach the list; each
  // LanLog clears it when constructed.
  static QStringList& messages() {
    static QStringList list;
    return list;
  }

 private:
  QtMessageHandler previous_;
};

TEST_F(LanDiscoveryTest, FailedBindIsLoggedAndRetriedByTheNextTick) {
  LanLog log;
  auto blocker = std::make_unique<QUdpSocket>();
  // DontShareAddress holds the port exclusively, so the discovery's own bind must fail.
  ASSERT_TRUE(blocker->bind(QHostAddress::AnyIPv4, LanDiscovery::kPort, QAbstractSocket::DontShareAddress));

  test::runTask(lan.startListening());
  EXPECT_FALSE(lan.isListening());
  // The prune timer starts only once a socket is bound.
  EXPECT_EQ(activeTimers(lan), 0) << "no pruning without a socket";
  ASSERT_EQ(LanLog::messages().size(), 1);
  EXPECT_TRUE(LanLog::messages().first().startsWith(QStringLiteral("LAN keşfi başlatılamadı: "))) << qPrintable(LanLog::messages().first());

  blocker.reset();
  // With the port freed, a tick that has an ID retries the bind, and the socket then receives
  // announcements.
  lan.announce([] { return QStringLiteral("123456789"); }, QStringLiteral("Ofis"));
  lan.announceNow();
  EXPECT_TRUE(lan.isListening());
  send(announcement("111111111", "Bir"));
  EXPECT_TRUE(waitUntil([&] { return lan.peers().size() == 1; }));
}

}  // namespace
}  // namespace kelo
