// The pieces in front of the routing: address keys, connection caps, the
// event loop that outlives a failing handler, collapsed warnings.
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "server/client_address.h"
#include "server/connection_table.h"
#include "server/descriptor_limit.h"
#include "server/https_site.h"
#include "server/request_body.h"
#include "server/sign_in_page.h"
#include "server/event_loop.h"
#include "server/server_log.h"

namespace kelo::server::test {
namespace {

TEST(ClientAddressTest, OneKeyPerSubscriber) {
  struct Case {
    const char* address;
    const char* key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(addressKey(boost::asio::ip::make_address(c.address)), c.key);
  }
}

class ConnectionTableTest : public ::testing::Test {
 protected:
  using TimePoint = ConnectionTable::TimePoint;
  TimePoint t = TimePoint{} + std::chrono::hours(1);
  std::vector<ConnectionTable::Id> closed;

  // Admits a connection from address a second after the last one; 0 when refused.
  ConnectionTable::Id open(ConnectionTable& table, const std::string& address) {
    t += std::chrono::seconds(1);
    auto id = std::make_shared<ConnectionTable::Id>(0);
    *id = table.admit(address, t, [this, id] { closed.push_back(*id); });
    return *id;
  }
};

TEST_F(ConnectionTableTest, CapPerAddressAndFairSharesWhenFull) {
  ConnectionTable table({/*maxTotal=*/4, /*maxPerAddress=*/3, /*maxHeldBytesPerAddress=*/1000});
  const auto a1 = open(table, "a"), a2 = open(table, "a"), a3 = open(table, "a");
  EXPECT_NE(a3, 0u);
  // At its own cap the address's idlest stranger makes room: its clients share its slots.
  const auto a4 = open(table, "a");
  EXPECT_NE(a4, 0u);
  EXPECT_EQ(closed, (std::vector<ConnectionTable::Id>{a1}));
  EXPECT_EQ(table.connectionsOf("a"), 3u);
  EXPECT_EQ(table.evictionsAtCap(), 1u);
  const auto b1 = open(table, "b");
  EXPECT_NE(b1, 0u);
  EXPECT_EQ(table.total(), 4u);
  // Every slot is taken. a2 was busy a moment ago, so a3 is a's idlest.
  t += std::chrono::seconds(1);
  table.touch(a2, t);
  struct Case {
    const char* address;
    bool admitted;
    std::vector<ConnectionTable::Id> closedSoFar;
  } cases[] = {
      {"c", true, {a1, a3}},          // a new address takes a slot of the one holding most (a: 3)
      {"d", true, {a1, a3, a4}},      // again a (2 against b's and c's 1)
      {"d", false, {a1, a3, a4}},     // d holds as many as anyone now: no more for it
      {"a", false, {a1, a3, a4}},     // nor for a, which holds one like the rest
      {"e", true, {a1, a3, a4, b1}},  // a newcomer still gets in: a, b, c, d tie, and b's is the idlest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(open(table, c.address) != 0, c.admitted);
    EXPECT_EQ(table.total(), 4u);
    EXPECT_EQ(closed, c.closedSoFar);
  }
  EXPECT_EQ(table.evictions(), 3u);
  // An evicted connection counts itself out when it ends: nothing more happens.
  for (auto id : closed) table.release(id);
  EXPECT_EQ(table.total(), 4u);
  EXPECT_EQ(table.connectionsOf("b"), 0u);
  table.release(a2);
  EXPECT_EQ(table.total(), 3u);
  EXPECT_EQ(table.connectionsOf("a"), 0u);
}

TEST_F(ConnectionTableTest, StrangersGiveWayToConnectionsWithStanding) {
  // An office whose three hosts poll over one address, and two addresses of
  // strangers: every slot is taken.
  ConnectionTable table({/*maxTotal=*/7, /*maxPerAddress=*/10, /*maxHeldBytesPerAddress=*/1000});
  std::map<ConnectionTable::Id, std::string> owner;
  auto from = [&](const std::string& address) {
    const auto id = open(table, address);
    if (id) owner[id] = address;
    return id;
  };
  std::vector<ConnectionTable::Id> hosts;
  for (int i = 0; i < 3; ++i) {
    hosts.push_back(from("office"));
    table.vouch(hosts.back(), "host" + std::to_string(i));
  }
  for (const char* address : {"x", "x", "x", "y"}) table.touch(from(address), t += std::chrono::seconds(1));
  EXPECT_EQ(table.total(), 7u);
  struct Case {
    const char* address;
    const char* gaveWay;  // whose connection was closed; null: the newcomer was refused
  } cases[] = {
      // The office's hosts come back on new connections, strangers' until they
      // poll: they take strangers' slots, as long as the office holds fewer
      // strangers for its 3 with standing (weighed against 1 + 3) than the others.
      {"office", "x"},
      {"office", "x"},
      {"office", "x"},
      {"office", "y"},   // 3 of 4 against y's 1 of 1
      {"office", nullptr},  // nobody else holds a stranger, and the office holds the most already
      {"x", "office"},      // a new address still gets in, at the cost of the office's newest strangers
      {"x", nullptr},       // x holds 1 of 1 now, more than the office's 3 of 4
      {"z", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::size_t before = closed.size();
    const bool admitted = from(c.address) != 0;
    EXPECT_EQ(admitted, c.gaveWay != nullptr);
    EXPECT_EQ(table.total(), 7u);
    ASSERT_EQ(closed.size(), before + (admitted ? 1 : 0));
    if (admitted) {
      EXPECT_EQ(owner[closed.back()], c.gaveWay);
    }
  }
  // None of the hosts' connections was closed for a stranger.
  for (auto id : hosts) EXPECT_EQ(std::count(closed.begin(), closed.end(), id), 0);
}

TEST_F(ConnectionTableTest, OneClientGivesStandingToOneConnection) {
  ConnectionTable table({/*maxTotal=*/4, /*maxPerAddress=*/4, /*maxHeldBytesPerAddress=*/1000});
  // One client polls over four connections of its address; only the last keeps standing.
  std::vector<ConnectionTable::Id> mine;
  for (int i = 0; i < 4; ++i) {
    mine.push_back(open(table, "a"));
    table.vouch(mine.back(), "client");
  }
  EXPECT_EQ(table.strangersOf("a"), 3u);
  // At the address's cap a newcomer closes the idlest of the other three, never the one with standing.
  for (int i = 0; i < 3; ++i) EXPECT_NE(open(table, "a"), 0u);
  EXPECT_EQ(closed, (std::vector<ConnectionTable::Id>{mine[0], mine[1], mine[2]}));
  EXPECT_NE(open(table, "a"), 0u);
  EXPECT_EQ(closed.size(), 4u);
  EXPECT_NE(closed.back(), mine[3]);
  // A request for nobody with standing makes it a stranger again.
  table.vouch(mine[3], {});
  EXPECT_EQ(table.strangersOf("a"), 4u);
}

TEST_F(ConnectionTableTest, BodiesHeldPerAddressAreBounded) {
  ConnectionTable table({/*maxTotal=*/10, /*maxPerAddress=*/10, /*maxHeldBytesPerAddress=*/1000});
  const auto a1 = open(table, "a"), a2 = open(table, "a"), a3 = open(table, "a");
  const auto b1 = open(table, "b");
  EXPECT_TRUE(table.hold(a1, 600, t));
  EXPECT_TRUE(table.hold(a2, 400, t));
  EXPECT_TRUE(table.hold(b1, 1000, t));   // b's budget is its own
  EXPECT_FALSE(table.hold(a3, 1001, t));  // never more than the budget
  EXPECT_EQ(table.heldBy("a"), 1000u);
  table.letGo(a1);
  EXPECT_TRUE(table.hold(a3, 600, t));
  // A connection's next body replaces what it held; a closed one gives its bytes back.
  EXPECT_TRUE(table.hold(a2, 100, t));
  EXPECT_EQ(table.heldBy("a"), 700u);
  table.release(a3);
  EXPECT_EQ(table.heldBy("a"), 100u);
  EXPECT_TRUE(closed.empty());
}

TEST_F(ConnectionTableTest, BodiesHeldLongestGiveWay) {
  ConnectionTable table({/*maxTotal=*/10, /*maxPerAddress=*/10, /*maxHeldBytesPerAddress=*/1000});
  std::vector<ConnectionTable::Id> slow;
  for (int i = 0; i < 4; ++i) slow.push_back(open(table, "a"));
  const auto poll = open(table, "a"), other = open(table, "b");
  // Four slow senders hold the address's whole budget, the first the longest.
  for (auto id : slow) EXPECT_TRUE(table.hold(id, 250, t += std::chrono::seconds(1)));
  EXPECT_TRUE(table.hold(other, 1000, t));
  struct Case {
    std::size_t bytes;
    std::vector<ConnectionTable::Id> closedSoFar;
    std::size_t heldAfter;
  } cases[] = {
      {100, {slow[0]}, 850},                                  // the one held longest makes room
      {400, {slow[0], slow[1]}, 900},                         // its own 100 is replaced, not added
      {1000, {slow[0], slow[1], slow[2], slow[3]}, 1000},     // as many as it takes, in that order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_TRUE(table.hold(poll, c.bytes, t += std::chrono::seconds(1)));
    EXPECT_EQ(closed, c.closedSoFar);
    EXPECT_EQ(table.heldBy("a"), c.heldAfter);
  }
  EXPECT_EQ(table.evictionsForBodies(), 4u);
  EXPECT_EQ(table.heldBy("b"), 1000u);  // another address's bodies are never touched
}

TEST(DescriptorLimitTest, RaisedToWhatTheSystemAllows) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::size_t raised = raiseDescriptorLimit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(raised, after.rlim_cur);
  EXPECT_EQ(after.rlim_cur, after.rlim_max);
  EXPECT_GE(after.rlim_max, before.rlim_max);
}

TEST(BodyLimitTest, EachPathTakesWhatItsRequestsNeed) {
  struct Case {
    const char* path;
    std::size_t atLeast, atMost;
  } cases[] = {
      // A poll carrying an offer with its candidates is a few KiB; well under a MiB either way.
      {"/signal.php", 32 * 1024, 128 * 1024},
      {"/kelo/api.php", 32 * 1024, 128 * 1024},
      // Three short fields.
      {"/giris", 2 * 1024, 8 * 1024},
      {"/legal/gizlilik.html", 0, 8 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_GE(HttpsSite::bodyLimit(c.path), c.atLeast);
    EXPECT_LE(HttpsSite::bodyLimit(c.path), c.atMost);
  }
  EXPECT_EQ(HttpsSite::bodyLimit("/signal.php"), RequestBody::kMaxBytes);
  EXPECT_EQ(HttpsSite::bodyLimit("/giris"), SignInPage::kMaxFormBytes);
}

TEST(EventLoopTest, AThrowingHandlerEndsOnlyItself) {
  boost::asio::io_context io;
  std::vector<std::string> lines;
  ServerLog::setSink([&](const std::string& line) { lines.push_back(line); });
  bool ranAfter = false;
  boost::asio::post(io, [] { throw std::length_error("field value too large"); });
  boost::asio::post(io, [&] { ranAfter = true; });
  runEventLoop(io);
  ServerLog::setSink({});
  EXPECT_TRUE(ranAfter);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("field value too large"), std::string::npos);
}

TEST(RepeatedWarningsTest, OneLineAMinuteWithTheCount) {
  std::vector<std::string> lines;
  ServerLog::setSink([&](const std::string& line) { lines.push_back(line); });
  RepeatedWarnings warnings;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 5; ++i) warnings.warn("refused", t0 + std::chrono::seconds(i));
  warnings.warn("other", t0);
  warnings.flush(t0 + std::chrono::seconds(59));
  EXPECT_EQ(lines, (std::vector<std::string>{"warn refused", "warn other"}));
  warnings.flush(t0 + std::chrono::seconds(60));
  EXPECT_EQ(lines.back(), "warn refused (4 more times in the minute before)");
  EXPECT_EQ(lines.size(), 3u);  // "other" had no repeats to tell
  warnings.warn("refused", t0 + std::chrono::seconds(61));
  EXPECT_EQ(lines.back(), "warn refused");
  ServerLog::setSink({});
}

}  // namespace
}  // namespace kelo::server::test
