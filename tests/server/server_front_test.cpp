// The pieces in front of the routing: address keys, connection caps, the
// event loop that outlives a failing handler, collapsed warnings.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "server/client_address.h"
#include "server/connection_counts.h"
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

TEST(ConnectionCountsTest, CapsInAllAndPerAddress) {
  ConnectionCounts counts;
  counts.maxTotal = 3;
  counts.maxPerAddress = 2;
  EXPECT_TRUE(counts.admit("a"));
  EXPECT_TRUE(counts.admit("a"));
  EXPECT_FALSE(counts.admit("a"));
  EXPECT_TRUE(counts.admit("b"));
  EXPECT_FALSE(counts.admit("c"));
  counts.release("a");
  EXPECT_TRUE(counts.admit("c"));
  counts.release("b");
  EXPECT_EQ(counts.total, 2u);
  EXPECT_EQ(counts.perAddress.count("b"), 0u);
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
