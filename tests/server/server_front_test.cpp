// The pieces in front of the routing: address keys, connection caps, the
// event loop that outlives a failing handler, collapsed warnings.
#include <sys/resource.h>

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
  EXPECT_EQ(open(table, "a"), 0u);  // its own cap
  const auto b1 = open(table, "b");
  EXPECT_NE(b1, 0u);
  EXPECT_EQ(table.total(), 4u);
  EXPECT_TRUE(closed.empty());
  // Every slot is taken. a1 was busy a moment ago, so a2 is a's idlest.
  t += std::chrono::seconds(1);
  table.touch(a1, t);
  struct Case {
    const char* address;
    bool admitted;
    std::vector<ConnectionTable::Id> closedSoFar;
  } cases[] = {
      {"c", true, {a2}},          // a new address takes a slot of the one holding most (a: 3)
      {"d", true, {a2, a3}},      // again a (2 against b's and c's 1)
      {"d", false, {a2, a3}},     // d holds as many as anyone now: no more for it
      {"a", false, {a2, a3}},     // nor for a, which holds one like the rest
      {"e", true, {a2, a3, b1}},  // a newcomer still gets in: a, b, c, d tie, and b's is the idlest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(open(table, c.address) != 0, c.admitted);
    EXPECT_EQ(table.total(), 4u);
    EXPECT_EQ(closed, c.closedSoFar);
  }
  EXPECT_EQ(closed.size(), 3u);
  EXPECT_EQ(table.evictions(), 3u);
  // An evicted connection counts itself out when it ends: nothing more happens.
  for (auto id : closed) table.release(id);
  EXPECT_EQ(table.total(), 4u);
  EXPECT_EQ(table.connectionsOf("b"), 0u);
  table.release(a1);
  EXPECT_EQ(table.total(), 3u);
  EXPECT_EQ(table.connectionsOf("a"), 0u);
}

TEST_F(ConnectionTableTest, BodiesHeldPerAddressAreBounded) {
  ConnectionTable table({/*maxTotal=*/10, /*maxPerAddress=*/10, /*maxHeldBytesPerAddress=*/1000});
  const auto a1 = open(table, "a"), a2 = open(table, "a"), a3 = open(table, "a");
  const auto b1 = open(table, "b");
  EXPECT_TRUE(table.hold(a1, 600));
  EXPECT_TRUE(table.hold(a2, 400));
  EXPECT_FALSE(table.hold(a3, 1));      // a's budget is spent
  EXPECT_TRUE(table.hold(b1, 1000));    // b's is its own
  EXPECT_FALSE(table.hold(a3, 1001));   // never more than the budget
  EXPECT_EQ(table.heldBy("a"), 1000u);
  table.letGo(a1);
  EXPECT_TRUE(table.hold(a3, 600));
  // A connection's next body replaces what it held; a closed one gives its bytes back.
  EXPECT_TRUE(table.hold(a2, 100));
  EXPECT_EQ(table.heldBy("a"), 700u);
  table.release(a3);
  EXPECT_EQ(table.heldBy("a"), 100u);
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
